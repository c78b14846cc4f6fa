#include "velmora/download_run.h"

#include <chrono>
#include <thread>
#include <utility>

RunServices defaultRunServices(MessageBoxFunction messageBox) {
    RunServices services;
    services.startThread = [](std::function<void(int)> entry) { return startThread(std::move(entry)); };
    services.sleepMilliseconds = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    services.drainWait = [](int ms) { pumpWait(ms); };
    services.messageBox = std::move(messageBox);
    services.endDispatcher = [] {
        if (const auto own = currentThreadHandle())
            killThread(own);
    };
    return services;
}
