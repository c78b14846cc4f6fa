// Threads are detached std::threads; ending one from outside is cooperative, since nothing on Linux
// ends a thread safely from another one.
#include "common/threads.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <system_error>

struct ThreadRecord {
    std::atomic<bool> endRequested{false};
};

namespace {

// Thrown by killThread on the calling thread and caught where startThread began it.
struct ThreadExit {};

thread_local ThreadHandle currentRecord;

// Each thread's own pump: it ends with the thread, so no later thread can reach the captures of a
// pump whose thread has gone (thread ids are handed out again as soon as a thread ends).
thread_local std::function<void(int)> eventPump;

void endIfRequested() {
    if (currentRecord && currentRecord->endRequested.load()) {
        throw ThreadExit{};
    }
}

} // namespace

ThreadHandle startThread(std::function<void(int)> entry, int parameter, std::thread::id* threadId) {
    auto record = std::make_shared<ThreadRecord>();
    try {
        std::thread thread([record, entry = std::move(entry), parameter] {
            currentRecord = record;
            try {
                entry(parameter);
            } catch (const ThreadExit&) {
                // killThread of its own handle: the thread ends here.
            } catch (...) {
                // Nothing may leave a thread; the routines report their failures themselves.
            }
            currentRecord.reset();
        });
        if (threadId != nullptr) {
            *threadId = thread.get_id();
        }
        thread.detach();
    } catch (const std::system_error&) {
        return nullptr;
    }
    return record;
}

bool pumpWait(int interval, int unit) {
    double perUnit = 1;
    switch (unit) {
    case 0:
        perUnit = 1;
        break;
    case 1:
        perUnit = 1000;
        break;
    case 2:
        perUnit = 60000;
        break;
    case 3:
        perUnit = 3600000;
        break;
    default:
        perUnit = unit;
        break;
    }
    const double total = std::clamp(static_cast<double>(interval) * perUnit, 0.0, 1e12);
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<long long>(total));
    const std::function<void(int)> pump = eventPump;
    for (;;) {
        endIfRequested();
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        const int slice = static_cast<int>(std::min<long long>(std::max<long long>(left, 1), 50));
        if (pump) {
            pump(slice);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(slice));
        }
    }
}

void killThread(const ThreadHandle& handle) {
    if (!handle) {
        return;
    }
    if (handle == currentRecord) {
        throw ThreadExit{};
    }
    handle->endRequested.store(true);
}

ThreadHandle currentThreadHandle() {
    return currentRecord;
}

void registerEventPump(std::function<void(int)> pump) {
    eventPump = std::move(pump);
}
