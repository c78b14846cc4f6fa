// A song's audio as a music player gets it: checked against its signature, tagged when asked (read
// back with libFLAC), a damaged file failed but kept, and a tagged file kept by a later run's 304.
#include "common/failure_text.h"
#include "demo-service/tone_flac.h"
#include "velmora/engine/song_worker.h"
#include "velmora/engine_fixture.h"

#include <FLAC/metadata.h>

#include <filesystem>
#include <map>
#include <string>

namespace {

namespace fs = std::filesystem;

// Every comment of the FLAC file by name; empty when it has none or is no FLAC file.
std::multimap<std::string, std::string> commentsOf(const fs::path& path) {
    std::multimap<std::string, std::string> found;
    FLAC__StreamMetadata* tags = nullptr;
    if (!FLAC__metadata_get_tags(path.c_str(), &tags))
        return found;
    const FLAC__StreamMetadata_VorbisComment& block = tags->data.vorbis_comment;
    for (FLAC__uint32 k = 0; k < block.num_comments; ++k) {
        const std::string entry(reinterpret_cast<const char*>(block.comments[k].entry),
                                block.comments[k].length);
        found.emplace(entry.substr(0, entry.find('=')), entry.substr(entry.find('=') + 1));
    }
    FLAC__metadata_object_delete(tags);
    return found;
}

std::string comment(const std::multimap<std::string, std::string>& comments, const std::string& name) {
    const auto found = comments.find(name);
    return found == comments.end() ? "(none)" : found->second;
}

class AudioFinishTest : public EngineTest {
  protected:
    // Runs the worker of every row on this thread, as the engine's threads would.
    void workAll() {
        if (!catalogue)
            catalogue = std::make_unique<Catalogue>(engine->musicFolder());
        const SongJob job{list(), engine->options(), *catalogue, engine->musicFolder(), {}};
        for (int row = 0; row < list().rowCount(); ++row)
            songWorker(job, row);
    }
    void tags(bool on) { engine->options().writeTags.store(on); }
    // The song's audio file: in a folder of its own when lyrics are asked for.
    fs::path audioOf(const std::string& name) {
        const fs::path place =
            engine->options().downloadLyrics.load() ? fs::path(music) / name : fs::path(music);
        return place / (name + ".flac");
    }

    std::unique_ptr<Catalogue> catalogue;
    const std::string tone = encodeToneFlac({440.0, 550.0}, 0.3);
};

TEST_F(AudioFinishTest, TagsCarryTheServicesNamesAndLyricsInEveryCharacter) {
    const struct {
        std::string name, artist, lyrics; // UTF-8 as served; no lyrics: no lyrics link
    } songs[] = {
        {"사랑해 🎵", "안녕 Band 🎸", "[00:00.00]사랑해요 🎶\n[00:00.50]晴天\n"},
        {"春日序曲", "演示乐队 €", "[00:00.00]春风吹过山岗\n"},
        {"无词曲", "Demo Trio", ""},
    };
    for (int k = 0; k < 3; ++k) {
        const bool lyrics = !songs[k].lyrics.empty();
        service.addSong(k + 1, {.name = songs[k].name,
                                .artist = songs[k].artist,
                                .audio = tone,
                                .lyrics = songs[k].lyrics,
                                .hasLyricsLink = lyrics});
    }
    importSongs({1, 2, 3});
    options(false, true);
    tags(true);
    workAll();
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(list().state(k), RowState::Succeeded) << songs[k].name;
        EXPECT_EQ(list().audioCheck(k), AudioCheck::Verified) << songs[k].name;
        const auto comments = commentsOf(audioOf(songs[k].name));
        EXPECT_EQ(comment(comments, "TITLE"), songs[k].name);
        EXPECT_EQ(comment(comments, "ARTIST"), songs[k].artist);
        EXPECT_EQ(comment(comments, "LYRICS"), songs[k].lyrics.empty() ? "(none)" : songs[k].lyrics);
        EXPECT_EQ(comments.count("TITLE"), 1u);
    }
    EXPECT_EQ(list().toolTip(0), audioCheckText(AudioCheck::Verified));
}

TEST_F(AudioFinishTest, EveryRowSaysWhatTheCheckFoundAndOnlyDamageFailsIt) {
    std::string unsignedTone = tone;
    std::fill(unsignedTone.begin() + 26, unsignedTone.begin() + 42, '\0');
    std::string damaged = tone;
    damaged[damaged.size() / 2] ^= 0x5A;
    const struct {
        const char* name;
        std::string audio;
        RowState state;
        AudioCheck check;
        bool tagged;
    } cases[] = {
        {"good", tone, RowState::Succeeded, AudioCheck::Verified, true},
        {"unsigned", unsignedTone, RowState::Succeeded, AudioCheck::NoSignature, true},
        {"wave", "RIFF" + std::string(3000, 'w'), RowState::Succeeded, AudioCheck::NotFlac, false},
        {"damaged", damaged, RowState::Failed, AudioCheck::Failed, false},
    };
    for (int k = 0; k < 4; ++k)
        service.addSong(k + 1, {.name = cases[k].name, .audio = cases[k].audio, .etag = "\"v1\""});
    importSongs({1, 2, 3, 4});
    options(false, false);
    tags(true);
    workAll();
    for (int k = 0; k < 4; ++k) {
        const auto& c = cases[k];
        EXPECT_EQ(list().state(k), c.state) << c.name;
        EXPECT_EQ(list().audioCheck(k), c.check) << c.name;
        const std::string onDisk = readFileBytes(audioOf(c.name));
        EXPECT_EQ(onDisk == c.audio, !c.tagged) << c.name << ": kept as served unless tagged";
        EXPECT_EQ(commentsOf(audioOf(c.name)).count("TITLE"), c.tagged ? 1u : 0u) << c.name;
    }
    EXPECT_EQ(failure(3), Reason::AudioDamaged);
    EXPECT_EQ(failureText(list().failure(3)), gbk("音频校验失败"));
    EXPECT_EQ(list().toolTip(3), gbk("音频校验失败") + "\n" + audioCheckText(AudioCheck::Failed));
    EXPECT_EQ(list().toolTip(2), audioCheckText(AudioCheck::NotFlac));

    // A later run fetches the damaged song whole again: it was never recorded as done.
    const int before = service.audioRequests();
    workAll();
    EXPECT_EQ(service.notModifiedReplies(), 3);
    EXPECT_EQ(service.audioRequests(), before + 4);
    EXPECT_EQ(list().state(3), RowState::Failed);
    EXPECT_EQ(list().audioCheck(0), AudioCheck::NotChecked);

    // A row that fails before its audio says nothing of an earlier run's check.
    service.addSong(4, {.name = "damaged", .rawReply = "{\"errorCode\":22005,\"data\":{\"songList\":[]}}"});
    ASSERT_EQ(list().audioCheck(3), AudioCheck::Failed);
    workAll();
    EXPECT_EQ(list().state(3), RowState::ParseFailed);
    EXPECT_EQ(list().audioCheck(3), AudioCheck::NotChecked);
}

TEST_F(AudioFinishTest, ATaggedFileIsKeptOnNotModifiedAndTaggedAgainWhenFetchedAgain) {
    service.addSong(
        1, {.name = "晴天", .artist = "林晓", .audio = tone, .lyrics = "[00:00.00]la\n", .etag = "\"v1\""});
    importSongs({1});
    options(false, true);
    tags(true);
    workAll();
    ASSERT_EQ(list().state(0), RowState::Succeeded);
    const std::string tagged = readFileBytes(audioOf("晴天"));
    ASSERT_NE(tagged, tone);

    workAll();
    EXPECT_EQ(list().state(0), RowState::UpToDate);
    EXPECT_EQ(service.notModifiedReplies(), 1);
    EXPECT_EQ(readFileBytes(audioOf("晴天")), tagged);

    // The service has a new version: it comes whole and is tagged like the first.
    const std::string next = encodeToneFlac({660.0}, 0.3);
    service.addSong(
        1, {.name = "晴天", .artist = "林晓", .audio = next, .lyrics = "[00:00.00]la\n", .etag = "\"v2\""});
    workAll();
    EXPECT_EQ(list().state(0), RowState::Succeeded);
    EXPECT_EQ(comment(commentsOf(audioOf("晴天")), "TITLE"), "晴天");
    EXPECT_EQ(comment(commentsOf(audioOf("晴天")), "LYRICS"), "[00:00.00]la\n");
    workAll();
    EXPECT_EQ(list().state(0), RowState::UpToDate);
    EXPECT_EQ(service.notModifiedReplies(), 2);

    // Without tags the audio is the one served, byte for byte.
    tags(false);
    fs::remove(audioOf("晴天"));
    workAll();
    EXPECT_EQ(readFileBytes(audioOf("晴天")), next);
}

} // namespace
