#include "fixtures/http_bounds.h"
#include "storage/files.h"
#include "velmora/engine/row_note.h"
#include "velmora/engine/song_worker.h"
#include "velmora/engine_fixture.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Files = std::vector<std::string>;

class SongWorkerTest : public EngineTest {
  protected:
    // One try per song: what a try does is seen here, trying again is seen in the retry tests.
    void SetUp() override {
        EngineTest::SetUp();
        engine->options().retries.store(0);
    }
    // Runs the worker of the next row on this thread, as a worker thread of the engine would.
    void work() {
        if (!catalogue)
            catalogue = std::make_unique<Catalogue>(engine->musicFolder());
        const SongJob job{list(), engine->options(), *catalogue,         engine->musicFolder(),
                          {},     nullptr,           hooks().pauseLength};
        songWorker(job, workRow++);
    }
    int workRow = 0;
    std::unique_ptr<Catalogue> catalogue;
    fs::path musicPath() const { return fs::path(music); }
    std::vector<Text> expectStates(std::initializer_list<const char*> utf8) {
        std::vector<Text> texts;
        for (const char* text : utf8)
            texts.push_back(gbk(text));
        return texts;
    }
};

TEST_F(SongWorkerTest, SavesLyricsCopyAndAudioInTheSongFolder) {
    const std::string audio = audioBytes(1, 300000);
    service.addSong(7, {.name = "晴天",
                        .artist = "周杰伦",
                        .audio = audio,
                        .lyrics = "[00:01]%E6%99%B4%E5%A4%A9 天\r\n[00:02]100%"});
    importSongs({7});
    options(true, true);
    work();

    EXPECT_EQ(stateHistory(0),
              expectStates({"准备解析!", "歌词下载完成保存中！!", "音乐全速下载中！!", "下载音乐成功!"}));
    EXPECT_EQ(cell(0, Column::SongName), gbk("晴天"));
    EXPECT_EQ(cell(0, Column::ArtistName), gbk("周杰伦"));
    EXPECT_EQ(filesBelow(musicPath()), (Files{"晴天/晴天.flac", "晴天/晴天歌词.lrc", "晴天/晴天歌词.txt"}));
    EXPECT_EQ(readFileBytes(musicPath() / "晴天/晴天.flac"), audio);
    const Text lyrics = gbk("[00:01]晴天 天\r\n[00:02]100%");
    EXPECT_EQ(readFileBytes(musicPath() / "晴天/晴天歌词.lrc"), lyrics);
    EXPECT_EQ(readFileBytes(musicPath() / "晴天/晴天歌词.txt"), lyrics);
}

TEST_F(SongWorkerTest, LyricsOptionsDecideFolderAndFiles) {
    const struct {
        bool saveText, downloadLyrics;
        Files files;
    } cases[] = {
        {false, false, {"A.flac"}},
        {true, false, {"A.flac"}},
        {false, true, {"A/A.flac", "A/A歌词.lrc"}},
    };
    for (const auto& c : cases) {
        fs::remove_all(musicPath());
        fs::create_directory(musicPath());
        catalogue.reset();
        list().clearRows();
        workRow = 0;
        service.addSong(1, {.name = "A", .artist = "B", .audio = "fLaC", .lyrics = "la"});
        importSongs({1});
        options(c.saveText, c.downloadLyrics);
        work();
        EXPECT_EQ(filesBelow(musicPath()), c.files) << c.saveText << c.downloadLyrics;
        EXPECT_EQ(cell(0, Column::State), gbk("下载音乐成功!"));
    }
    EXPECT_EQ(stateHistory(0).back(), gbk("下载音乐成功!"));
}

TEST_F(SongWorkerTest, SongNumberComesAfterTheLastPrefix) {
    service.addSong(123456, {.name = "S", .audio = "fLaC"});
    const std::string prefix = "http://" + service.hostPort() + "/song/";
    const struct {
        Text link;
        std::string number;
        const char* state;
    } cases[] = {
        {prefix + "123456?from=x", "123456", "下载音乐成功!"},
        {prefix + "1" + prefix + "123456", "123456", "下载音乐成功!"},
        // No song number, or one no 32-bit song number holds: no such song, and nothing is asked.
        {"", "", "解析失败!"},
        // Not an http or https address: refused as such, as Krastel refuses it.
        {service.hostPort() + "/song/123456", "", "解析失败!"},
        {"mailto:x@y/song/123456", "", "解析失败!"},
        {"http://elsewhere.invalid/song/123456", "", "解析失败!"},
        {prefix + "abc", "", "解析失败!"},
        {prefix + "2147483648", "", "解析失败!"},
        {prefix + "99999999999999999999", "", "解析失败!"},
        {prefix + "2147483647", "2147483647", "解析失败!"},
    };
    options(false, false);
    for (const auto& c : cases) {
        list().clearRows();
        workRow = 0;
        importLinks({c.link});
        const std::size_t asked = service.songLinkBodies().size();
        work();
        if (c.number.empty()) {
            EXPECT_EQ(service.songLinkBodies().size(), asked) << c.link;
            EXPECT_EQ(list().failure(0).reason,
                      c.link.find("://") == Text::npos ? Reason::Address : Reason::NoSuchSong)
                << c.link;
        } else {
            EXPECT_EQ(service.songLinkBodies().back().substr(0, 8 + c.number.size() + 1),
                      "songIds=" + c.number + "&")
                << c.link;
        }
        EXPECT_EQ(cell(0, Column::State), gbk(c.state)) << c.link;
    }
}

TEST_F(SongWorkerTest, ParseFailureWritesNoFiles) {
    importSongs({404});
    options(true, true);
    work();
    EXPECT_EQ(stateHistory(0), expectStates({"准备解析!", "解析失败!"}));
    EXPECT_EQ(cell(0, Column::SongName), "");
    EXPECT_TRUE(filesBelow(musicPath()).empty());
}

// A lyrics reply that is not a whole success with at least one byte writes nothing: good lyrics an
// earlier run saved stay, the audio goes on, and the row says the lyrics could not be fetched.
TEST_F(SongWorkerTest, LyricsThatCannotBeFetchedKeepTheGoodOnes) {
    // The row's note names why, when the transfer of the lyrics saw why (a status 0: no such reply).
    const struct {
        const char* name;
        FakeMusicService::Song song;
        long lyricsStatus;
    } cases[] = {
        {"E",
         {.name = "E", .audio = "fLaC", .lyrics = "<html>404 not found</html>", .lyricsStatus = 404},
         404},
        {"F", {.name = "F", .audio = "fLaC", .lyrics = "unused", .hasLyricsLink = false}, 0},
        {"G", {.name = "G", .audio = "fLaC", .lyrics = "<html>oops</html>", .lyricsStatus = 500}, 500},
        {"H", {.name = "H", .audio = "fLaC", .lyrics = "", .lyricsStatus = 200}, 0},
        {"I", {.name = "I", .audio = "fLaC", .lyrics = "", .lyricsStatus = 204}, 0},
    };
    std::vector<int> numbers;
    for (const auto& c : cases) {
        const int number = 1 + static_cast<int>(numbers.size());
        service.addSong(number, c.song);
        numbers.push_back(number);
        fs::create_directories(musicPath() / c.name);
        std::ofstream(musicPath() / c.name / (std::string(c.name) + "歌词.lrc"), std::ios::binary) << "good";
    }
    importSongs(numbers);
    options(true, true);
    for (std::size_t row = 0; row < numbers.size(); ++row)
        work();
    for (std::size_t row = 0; row < numbers.size(); ++row) {
        const std::string name = cases[row].name;
        const int r = static_cast<int>(row);
        EXPECT_EQ(readFileBytes(musicPath() / name / (name + "歌词.lrc")), "good") << name;
        EXPECT_FALSE(fs::exists(musicPath() / name / (name + "歌词.txt"))) << name;
        EXPECT_EQ(readFileBytes(musicPath() / name / (name + ".flac")), "fLaC") << name;
        EXPECT_EQ(cell(r, Column::State), gbk("下载音乐成功!")) << name;
        // The song was saved: what is said of its lyrics is a note, never a failure. A song the
        // service lists without lyrics lost nothing, and its note says so, not that they failed.
        EXPECT_FALSE(list().failure(r).failed()) << name;
        const std::vector<Note> notes = list().notes(r);
        ASSERT_EQ(notes.size(), 1u) << name;
        const bool absent = !cases[row].song.hasLyricsLink;
        EXPECT_EQ(notes[0].kind, absent ? NoteKind::LyricsAbsent : NoteKind::LyricsNotSaved) << name;
        EXPECT_EQ(notes[0].cause.reason, cases[row].lyricsStatus ? Reason::Status : Reason::None) << name;
        EXPECT_EQ(notes[0].cause.status, cases[row].lyricsStatus) << name;
    }
    EXPECT_EQ(list().toolTip(0), gbk("歌词没有下载成功（地址不存在 (404)），已有的歌词文件保持不变") + "\n" +
                                     audioCheckText(AudioCheck::NotFlac));
    EXPECT_EQ(list().toolTip(1), gbk("服务上这首歌没有歌词") + "\n" + audioCheckText(AudioCheck::NotFlac));
}

// A server that goes silent is the same failure wherever it happens: the song-link reply or the audio.
TEST_F(SongWorkerTest, ASilentServerGivesOneReasonForTheQueryAndTheAudio) {
    const ScopedHttpBounds bounds([](net::HttpBounds& b) {
        b.rateFloorBytesPerSecond = 1000;
        b.rateWindowSeconds = 1;
    });
    service.addSong(1, {.name = "Query", .holdReply = true});
    service.addSong(2, {.name = "Audio", .audio = "fLaC"});
    service.holdAudio(true);
    importSongs({1, 2});
    options(false, false);
    work();
    work();
    EXPECT_EQ(failure(0), Reason::TooSlow);
    EXPECT_EQ(list().failure(0), list().failure(1));
    EXPECT_EQ(list().toolTip(0), list().toolTip(1));
}

TEST_F(SongWorkerTest, FailedAudioLeavesNoFile) {
    // A 404, and a success reply without a single byte of audio (204 or an empty 200): no song either.
    service.addSong(1, {.name = "Gone", .audio = "<html>missing</html>", .audioStatus = 404});
    service.addSong(2, {.name = "Empty", .audio = "", .audioStatus = 200});
    service.addSong(3, {.name = "NoContent", .audio = "", .audioStatus = 204});
    importSongs({1, 2, 3});
    options(false, false);
    for (int row = 0; row < 3; ++row) {
        work();
        EXPECT_EQ(stateHistory(row), expectStates({"准备解析!", "音乐全速下载中！!", "下载音乐失败!"}))
            << row;
    }
    EXPECT_EQ(failure(1), Reason::Incomplete);
    EXPECT_TRUE(filesBelow(fs::path(folder.path())).empty());
}

TEST_F(SongWorkerTest, HostileSongNamesStayInsideTheMusicFolder) {
    std::string longName;
    for (int i = 0; i < 300; ++i)
        longName += "中";
    std::string cutName; // 81 characters: 243 bytes, leaving room for "歌词.lrc"
    for (int i = 0; i < 81; ++i)
        cutName += "中";
    const struct {
        std::string name; // UTF-8, as the service gives it
        std::string stored;
    } cases[] = {
        {"../x", "．.／x"},
        {"a/b", "a／b"},
        {"..", "5"},
        {"", "5"},
        {"what?", "what？"},
        {"say \"hi\"", "say ＂hi＂"},
        {"C:\\evil", "C：＼evil"},
        {longName, cutName},
    };
    options(true, true);
    for (const auto& c : cases) {
        fs::remove_all(folder.path());
        fs::create_directories(musicPath());
        catalogue.reset(); // a new Music folder, with a catalogue of its own
        list().clearRows();
        workRow = 0;
        service.addSong(5, {.name = c.name, .audio = "fLaC-" + c.name, .lyrics = "words"});
        importSongs({5});
        work();
        const std::string& s = c.stored;
        EXPECT_EQ(filesBelow(fs::path(folder.path())),
                  (Files{"Music/" + s + "/" + s + ".flac", "Music/" + s + "/" + s + "歌词.lrc",
                         "Music/" + s + "/" + s + "歌词.txt"}))
            << c.name;
        EXPECT_EQ(readFileBytes(musicPath() / s / (s + ".flac")), "fLaC-" + c.name);
        EXPECT_EQ(gb18030ToUtf8(cell(0, Column::SongName)), c.name) << "the cell shows the name as served";
        EXPECT_EQ(cell(0, Column::State), gbk("下载音乐成功!")) << c.name;
    }
}

// Names and lyrics reach the task list and the disk with every character; what code page 936 can hold
// is stored in its bytes as ever, the rest in GB18030's.
TEST_F(SongWorkerTest, KeepsEveryCharacterOfNamesAndLyrics) {
    const struct {
        std::string name;   // UTF-8, as the service gives it
        std::string stored; // the song's folder and file names on disk
        std::string lyrics; // as served
        Bytes saved;        // the lyrics file
    } cases[] = {
        {"晴天", "晴天", "[00:01]晴天", "[00:01]\xC7\xE7\xCC\xEC"},
        {"안녕하세요", "안녕하세요", "사랑해요",
         "\x83\x31\xE8\x37\x82\x39\xFB\x36\x83\x36\x86\x37\x83\x33\x83\x39"},
        {"감사합니다", "감사합니다", "", ""}, // as long as the other Korean name: a folder of its own
        {"さくらｻｸﾗ", "さくらｻｸﾗ", "さくら ｻｸﾗ",
         "\xA4\xB5\xA4\xAF\xA4\xE9 \x84\x31\x98\x33\x84\x31\x98\x30\x84\x31\x9B\x31"},
        {"🎵", "🎵", "%F0%9F%8E%B5 la", "\x94\x39\xC1\x39 la"},
        {"𠮷野家の歌", "𠮷野家の歌", "𠮷野家の歌", "\x95\x34\xB2\x35\xD2\xB0\xBC\xD2\xA4\xCE\xB8\xE8"},
        {"€5", "€5", "€5",
         "\x80"
         "5"},
        {"", "17", "la", "la"},
        {".hidden", "．hidden", "la", "la"},
        {"晴天 안녕 🎵 €", "晴天 안녕 🎵 €", "晴天 안녕 🎵 €",
         "\xC7\xE7\xCC\xEC \x83\x32\xE0\x37\x82\x38\xDA\x30 \x94\x39\xC1\x39 \x80"},
    };
    std::vector<int> numbers;
    for (const auto& c : cases) {
        const int number = 10 + static_cast<int>(numbers.size());
        service.addSong(number,
                        {.name = c.name, .artist = c.name, .audio = "fLaC-" + c.name, .lyrics = c.lyrics});
        numbers.push_back(number);
    }
    importSongs(numbers);
    options(true, true);
    for (std::size_t row = 0; row < numbers.size(); ++row)
        work();

    Files expected;
    for (std::size_t row = 0; row < numbers.size(); ++row) {
        const auto& c = cases[row];
        const int r = static_cast<int>(row);
        const Text name = EngineTest::cell(r, Column::SongName);
        EXPECT_EQ(gb18030ToUtf8(name), c.name);
        EXPECT_EQ(gb18030ToUtf8(cell(r, Column::ArtistName)), c.name);
        if (gbkToUtf8(gbk(c.name)) == c.name) {
            EXPECT_EQ(name, gbk(c.name)) << "a code page 936 name keeps its bytes";
        }
        EXPECT_EQ(cell(r, Column::State), gbk("下载音乐成功!")) << c.name;
        const fs::path song = musicPath() / c.stored;
        EXPECT_EQ(readFileBytes(song / (c.stored + ".flac")), "fLaC-" + c.name);
        expected.push_back(c.stored + "/" + c.stored + ".flac");
        if (c.lyrics.empty())
            continue; // no lyrics to keep: no lyrics file
        EXPECT_EQ(readFileBytes(song / (c.stored + "歌词.lrc")), c.saved) << c.name;
        EXPECT_EQ(readFileBytes(song / (c.stored + "歌词.txt")), c.saved) << c.name;
        for (const char* suffix : {"歌词.lrc", "歌词.txt"})
            expected.push_back(c.stored + "/" + c.stored + suffix);
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(filesBelow(musicPath()), expected);
}

// The program folder can be named in any script: the Music folder below it and every song's files work.
TEST_F(SongWorkerTest, RunsFromAProgramFolderNamedInKoreanAndEmoji) {
    const std::string programFolder = folder.path() + "/음악 프로그램 🎵";
    fs::create_directory(programFolder);
    const Text musicFolder = gb18030FromUtf8(programFolder + "/Music");
    ASSERT_TRUE(storage::createFolder(musicFolder));
    engine = std::make_unique<DownloadEngine>(musicFolder, hooks());
    service.addSong(3, {.name = "안녕 🎵", .audio = "fLaC", .lyrics = "사랑"});
    importSongs({3});
    options(true, true);
    downloadAndWait();

    EXPECT_EQ(cell(0, Column::State), gbk("下载音乐成功!"));
    EXPECT_EQ(
        filesBelow(fs::path(programFolder)),
        (Files{"Music/안녕 🎵/안녕 🎵.flac", "Music/안녕 🎵/안녕 🎵歌词.lrc", "Music/안녕 🎵/안녕 🎵歌词.txt"}));
    EXPECT_EQ(gb18030ToUtf8(asText(readFileBytes(fs::path(programFolder) / "Music/안녕 🎵/안녕 🎵歌词.lrc"))),
              "사랑");
}

} // namespace
