#include "velmora/engine/audio_finish.h"

#include "text/codepages.h"

#include <utility>

namespace {

AudioCheck checkOf(platform::FlacCheck found) {
    switch (found) {
    case platform::FlacCheck::Verified:
        return AudioCheck::Verified;
    case platform::FlacCheck::NoSignature:
        return AudioCheck::NoSignature;
    case platform::FlacCheck::NotFlac:
        return AudioCheck::NotFlac;
    case platform::FlacCheck::Failed:
        break;
    }
    return AudioCheck::Failed;
}

} // namespace

platform::FlacTags songTags(const Text& songName, const Text& artistName, const Text* lyrics) {
    platform::FlacTags tags{gb18030ToUtf8(songName), gb18030ToUtf8(artistName), std::nullopt};
    if (lyrics)
        tags.lyrics = gb18030ToUtf8(*lyrics);
    return tags;
}

platform::DownloadFinish audioFinisher(std::optional<platform::FlacTags> tags, AudioCheck& check) {
    return [tags = std::move(tags), &check](platform::AtomicFile& file, bool) {
        platform::FinishVerdict verdict;
        check = checkOf(platform::checkFlac(file));
        if (check == AudioCheck::Failed) {
            // Kept, so that the user can listen to what the server sent; the row says it is damaged.
            verdict.failure = platform::failureOf(platform::Reason::AudioDamaged);
            verdict.keep = true;
            verdict.damaged = true;
        } else if (tags && check != AudioCheck::NotFlac) {
            if (const platform::Result<void> written = platform::writeFlacTags(file, *tags); !written)
                verdict.failure = written.error();
        }
        return verdict;
    };
}
