// A download run over the in-memory task list against the fake service, with the pauses shortened a
// hundredfold and every prompt, shell open and State write recorded.
#pragma once

#include "common/shell_open.h"
#include "fixtures/memory_task_list.h"
#include "fixtures/temp_folder.h"
#include "text/codepages.h"
#include "velmora/dispatcher.h"
#include "velmora/fake_music_service.h"
#include "velmora/velmora_texts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

inline Text gbk(const std::string& utf8) {
    return gbkFromUtf8(utf8);
}

class EngineTest : public ::testing::Test {
  protected:
    struct Prompt {
        Text title, heading, body;
        int a, b, c;
    };

    void SetUp() override {
        service.reset();
        std::filesystem::create_directory(music);
        list.setWriteObserver([this](int row, Column column, const Text& text) {
            std::lock_guard lock(mutex);
            maxRunning = std::max(maxRunning, run->runningWorkers.load());
            if (column == Column::State)
                states[row].push_back(text);
            if (text == velmora_text::threadReady())
                readyOrder.push_back(row);
        });
        setShellOpener([this](const Text& target) {
            std::lock_guard lock(mutex);
            opened.push_back(target);
        });
        run = std::make_unique<DownloadRun>(list, music, services());
    }

    void TearDown() override {
        waitForThreads();
        setShellOpener(nullptr);
        list.setWriteObserver(nullptr);
    }

    RunServices services() {
        RunServices s = defaultRunServices(
            [this](const Text& title, const Text& heading, const Text& body, int a, int b, int c) {
                std::lock_guard lock(mutex);
                prompts.push_back({title, heading, body, a, b, c});
                return answer;
            });
        s.pauseLength = [](int ms) { return std::chrono::nanoseconds(std::chrono::microseconds(ms * 10)); };
        s.startThread = [this](std::function<void(int)> entry) -> ThreadHandle {
            const int attempt = starts++;
            if (failStart && failStart(attempt))
                return nullptr;
            {
                std::lock_guard lock(threadMutex);
                ++liveThreads;
            }
            // The guard ends with the thread, however it ends (killThread unwinds through here).
            auto counted = [this, entry = std::move(entry)](int parameter) {
                LiveThread guard(*this);
                entry(parameter);
            };
            ThreadHandle handle = startThread(std::move(counted));
            if (!handle) {
                std::lock_guard lock(threadMutex);
                --liveThreads;
            }
            return handle;
        };
        return s;
    }

    // Adds rows for the songs, in order.
    void importSongs(const std::vector<int>& numbers) {
        for (std::size_t k = 0; k < numbers.size(); ++k)
            list.appendRow(std::to_string(k + 1), service.songPage(numbers[k]));
    }

    // Presses Download and waits until the dispatcher and every worker have ended their threads.
    void downloadAndWait() {
        ASSERT_EQ(startDownload(*run), StartResult::Started);
        waitForThreads();
    }
    void waitForThreads() {
        std::unique_lock lock(threadMutex);
        ASSERT_TRUE(threadsEnded.wait_for(lock, std::chrono::seconds(60), [this] {
            return liveThreads == 0;
        })) << "the run did not end";
    }

    std::vector<Text> stateHistory(int row) {
        std::lock_guard lock(mutex);
        return states[row];
    }

    static std::string audioBytes(int seed, std::size_t size) {
        std::string bytes = "fLaC";
        unsigned value = static_cast<unsigned>(seed) * 2654435761u + 1;
        while (bytes.size() < size) {
            value = value * 1103515245u + 12345u;
            bytes.push_back(static_cast<char>(value >> 16));
        }
        return bytes;
    }

    FakeMusicService& service = FakeMusicService::instance();
    TempFolder folder;
    const Text music = folder.path() + "/Music";
    MemoryTaskList list;
    std::unique_ptr<DownloadRun> run;

    std::mutex mutex;
    std::vector<Prompt> prompts;
    std::vector<Text> opened;
    std::map<int, std::vector<Text>> states;
    std::vector<int> readyOrder;
    int maxRunning = 0;
    int answer = 0;
    std::atomic<int> starts{0};
    std::function<bool(int attempt)> failStart;

  private:
    struct LiveThread {
        explicit LiveThread(EngineTest& test) : owner(test) {}
        ~LiveThread() {
            std::lock_guard lock(owner.threadMutex);
            --owner.liveThreads;
            owner.threadsEnded.notify_all();
        }
        EngineTest& owner;
    };
    std::mutex threadMutex;
    std::condition_variable threadsEnded;
    int liveThreads = 0;
};
