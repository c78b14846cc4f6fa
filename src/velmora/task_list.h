// The task list as the import, the dispatcher and the workers see it: rows of five text cells and
// the options of the console strip, each read at the moment of use.
#pragma once

#include "platform/bytes.h"
#include "velmora/row_failure.h"

enum class Column { Id = 0, Link = 1, SongName = 2, ArtistName = 3, State = 4 };
inline constexpr int kColumnCount = 5;

// Every operation may be called from any thread; each one completes before it returns.
class TaskList {
  public:
    virtual ~TaskList() = default;

    virtual int rowCount() = 0;
    // The cell's text; the empty text for a row that does not exist.
    virtual Text cell(int row, Column column) = 0;
    // Writing to a row that does not exist does nothing.
    virtual void setCell(int row, Column column, const Text& text) = 0;

    virtual void clearRows() = 0;
    virtual void appendRow(const Text& id, const Text& link) = 0;

    virtual bool saveTextLyricsTicked() = 0; // 选择框_str歌词
    virtual bool downloadLyricsTicked() = 0; // 选择框_下载歌词
    virtual Text threadCountText() = 0;      // 编辑框_线程

    // How far the row's audio transfer is: bytes so far and the announced total (-1: none announced).
    // Called often while a transfer runs; a list that shows no progress ignores it.
    virtual void setProgress(int row, long long received, long long total) {
        (void)row, (void)received, (void)total;
    }
    // Why the row ended as failed; RowFailure::None clears an earlier reason (a retried row).
    virtual void setFailure(int row, RowFailure failure) { (void)row, (void)failure; }
};
