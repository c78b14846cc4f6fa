#include "velmora/engine/row_note.h"

#include "text/codepages.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

// A note says what happened to a song that was saved, with its cause where there is one; scripts get
// a code that never changes.
TEST(RowNote, SaysWhatHappenedWithItsCause) {
    const struct {
        Note note;
        const char* text;
        const char* code;
    } cases[] = {
        {noteOf(NoteKind::LyricsNotSaved, statusFailure(404)),
         "歌词没有下载成功（地址不存在 (404)），已有的歌词文件保持不变", "lyrics_not_saved"},
        {noteOf(NoteKind::LyricsNotSaved), "歌词没有下载成功，已有的歌词文件保持不变", "lyrics_not_saved"},
        {noteOf(NoteKind::LyricsAbsent), "服务上这首歌没有歌词", "lyrics_absent"},
        {noteOf(NoteKind::NotRecorded, failureOf(Reason::CatalogueBusy)), "音乐文件夹的记录正忙",
         "not_recorded"},
        {noteOf(NoteKind::NotRecorded, writeFailure(ENOSPC)), "无法写入文件：磁盘空间不足", "not_recorded"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(noteText(c.note), gbkFromUtf8(c.text)) << c.text;
        EXPECT_EQ(noteCode(c.note), c.code) << c.text;
    }
}

} // namespace
