/*
 * Turns the engine's song texts into FLAC tags and builds the download's finishing step, which
 * records the FLAC check's finding and, depending on it, marks the file damaged or writes the
 * tags.
 */
#include "velmora/engine/audio_finish.h"

#include "text/codepages.h"

#include <utility>

namespace {

AudioCheck checkOf(audio::FlacCheck found) {
    switch (found) {
    case audio::FlacCheck::Verified:
        return AudioCheck::Verified;
    case audio::FlacCheck::NoSignature:
        return AudioCheck::NoSignature;
    case audio::FlacCheck::NotFlac:
        return AudioCheck::NotFlac;
    case audio::FlacCheck::Failed:
        // Failed, and any value outside the enum, becomes AudioCheck::Failed.
        break;
    }
    return AudioCheck::Failed;
}

} // namespace

audio::FlacTags songTags(const Text& songName, const Text& artistName, const Text* lyrics) {
    audio::FlacTags tags{gb18030ToUtf8(songName), gb18030ToUtf8(artistName), std::nullopt};
    if (lyrics)
        tags.lyrics = gb18030ToUtf8(*lyrics);
    return tags;
}

net::DownloadFinish audioFinisher(std::optional<audio::FlacTags> tags, AudioCheck& check) {
    // tags move into the closure but check is captured by reference, so the caller's variable
    // receives the finding; the bool parameter is unused.
    return [tags = std::move(tags), &check](storage::AtomicFile& file, bool) {
        net::FinishVerdict verdict;
        check = checkOf(audio::checkFlac(file));
        if (check == AudioCheck::Failed) {
            // Kept, so that the user can listen to what the server sent; the row says it is damaged.
            verdict.failure = failureOf(Reason::AudioDamaged);
            verdict.keep = true;
            verdict.damaged = true;
        } else if (tags && check != AudioCheck::NotFlac) {
            // Verified and NoSignature files get tags; a write error becomes the verdict's
            // failure.
            if (const Result<void> written = audio::writeFlacTags(file, *tags); !written)
                verdict.failure = written.error();
        }
        return verdict;
    };
}
