// A task list held in memory, for runs without a window (tests, benchmarks).
#pragma once

#include "velmora/task_list.h"

#include <array>
#include <functional>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

class MemoryTaskList : public TaskList {
  public:
    using Row = std::array<Text, kColumnCount>;
    // Sees every cell write, under the list's lock, after the write.
    using WriteObserver = std::function<void(int row, Column column, const Text& text)>;

    int rowCount() override;
    Text cell(int row, Column column) override;
    void setCell(int row, Column column, const Text& text) override;
    void clearRows() override;
    void appendRow(const Text& id, const Text& link) override;
    bool saveTextLyricsTicked() override;
    bool downloadLyricsTicked() override;
    Text threadCountText() override;
    void setProgress(int row, long long received, long long total) override;
    void setFailure(int row, RowFailure failure) override;

    // What the list was last told about a row.
    RowFailure failure(int row);
    std::pair<long long, long long> progress(int row); // received, total; {0, -1} before any

    void setOptions(bool saveTextLyrics, bool downloadLyrics);
    void setThreadCountText(const Text& text);
    void setWriteObserver(WriteObserver observer);
    std::vector<Row> rows();

  private:
    std::mutex mutex_;
    std::vector<Row> rows_;
    std::map<int, RowFailure> failures_;
    std::map<int, std::pair<long long, long long>> progress_;
    bool saveTextLyrics_ = false;
    bool downloadLyrics_ = true;
    Text threadCount_ = "4";
    WriteObserver observer_;
};
