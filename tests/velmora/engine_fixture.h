// A download engine over a task model against the fake service, with the pauses shortened a
// hundredfold and every State write and run end recorded.
#pragma once

#include "fixtures/temp_folder.h"
#include "text/codepages.h"
#include "velmora/engine/download_engine.h"
#include "velmora/engine/velmora_texts.h"
#include "velmora/fake_music_service.h"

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
    void SetUp() override {
        service.reset();
        std::filesystem::create_directory(music);
        engine = std::make_unique<DownloadEngine>(music, hooks());
        // The engine itself, not the pointer: a test may destroy it during a run.
        list().setStateObserver([this, observed = engine.get()](int row, RowState state) {
            std::lock_guard lock(mutex);
            maxRunning = std::max(maxRunning, observed->runningWorkers());
            states[row].push_back(stateText(state));
            if (state == RowState::ThreadReady)
                readyOrder.push_back(row);
        });
    }

    void TearDown() override {
        if (engine)
            engine->wait();
    }

    EngineHooks hooks() {
        EngineHooks h;
        h.pauseLength = [](int ms) { return std::chrono::nanoseconds(std::chrono::microseconds(ms * 10)); };
        h.runEnded = [this](const RunEnd& end) {
            std::lock_guard lock(mutex);
            runEnds.push_back(end);
        };
        h.refuseThread = [this](int attempt) { return failStart && failStart(attempt); };
        return h;
    }

    TaskModel& list() { return engine->model(); }
    Text cell(int row, Column column) { return list().cell(row, column); }
    Reason failure(int row) { return list().failure(row).reason; }

    void threads(int count) { engine->options().threadCount.store(count); }
    void options(bool saveText, bool downloadLyrics) {
        engine->options().saveTextLyrics.store(saveText);
        engine->options().downloadLyrics.store(downloadLyrics);
    }

    // Replaces the rows with the songs' pages, in order.
    void importSongs(const std::vector<int>& numbers) {
        std::vector<LinkLine> lines;
        for (std::size_t k = 0; k < numbers.size(); ++k)
            lines.push_back({static_cast<int>(k + 1), service.songPage(numbers[k])});
        list().replaceRows(std::move(lines));
    }
    void importLinks(const std::vector<Text>& links) {
        std::vector<LinkLine> lines;
        for (std::size_t k = 0; k < links.size(); ++k)
            lines.push_back({static_cast<int>(k + 1), links[k]});
        list().replaceRows(std::move(lines));
    }

    // A new engine over the same Music folder: the program started again (options as new).
    void restart() { engine = std::make_unique<DownloadEngine>(music, hooks()); }
    void runSongs(const std::vector<int>& numbers) {
        importSongs(numbers);
        downloadAndWait();
    }

    // Presses Download and waits until the run has ended and its threads are joined.
    void downloadAndWait() {
        ASSERT_EQ(engine->start(), StartResult::Started);
        engine->wait();
    }

    std::vector<Text> stateHistory(int row) {
        std::lock_guard lock(mutex);
        return states[row];
    }
    std::size_t runEndCount() {
        std::lock_guard lock(mutex);
        return runEnds.size();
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
    std::unique_ptr<DownloadEngine> engine;

    std::mutex mutex;
    std::map<int, std::vector<Text>> states;
    std::vector<int> readyOrder;
    std::vector<RunEnd> runEnds;
    int maxRunning = 0;
    std::function<bool(int attempt)> failStart;
};
