#include "velmora/engine/row_note.h"

#include "common/failure_text.h"
#include "text/codepages.h"

Text noteText(const Note& note) {
    switch (note.kind) {
    case NoteKind::LyricsNotSaved: {
        const Text cause = failureText(note.cause);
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
    switch (note.kind) {
    case NoteKind::LyricsNotSaved:
        return "lyrics_not_saved";
    case NoteKind::LyricsAbsent:
        return "lyrics_absent";
    case NoteKind::NotRecorded:
        return "not_recorded";
    }
    return "not_recorded";
}
