/*
 * Gives a saved song's note as code page 936 text for people and as a fixed code for scripts, both
 * chosen by NoteKind.
 */
#include "velmora/engine/row_note.h"

#include "common/failure_text.h"
#include "text/codepages.h"

#include <iterator>

Text noteText(const Note& note) {
    switch (note.kind) {
    case NoteKind::LyricsNotSaved: {
        const Text cause = failureText(note.cause);
        // The cause appears in full-width parentheses only when failureText gives something for
        // it.
        return gbkFromUtf8("歌词没有下载成功") +
               (cause.empty() ? Text() : gbkFromUtf8("（") + cause + gbkFromUtf8("）")) +
               gbkFromUtf8("，已有的歌词文件保持不变");
    }
    case NoteKind::LyricsAbsent:
        return gbkFromUtf8("服务上这首歌没有歌词");
    case NoteKind::NotRecorded:
        return failureText(note.cause);
    }
    return Text();
}

std::string noteCode(const Note& note) {
    constexpr const char* kCodes[] = {"lyrics_not_saved", "lyrics_absent", "not_recorded"}; // by NoteKind
    const auto kind = static_cast<std::size_t>(note.kind);
    // The codes follow NoteKind's order, and a kind past them reads as not_recorded.
    return kind < std::size(kCodes) ? kCodes[kind] : "not_recorded";
}
