// `velmora --links` end to end: the real program against the fake music service, with no display and
// no Qt platform in its environment, read through a pipe or a pseudo-terminal as a user would.
#include "demo-service/tone_flac.h"
#include "fixtures/forward_proxy.h"
#include "fixtures/temp_folder.h"
#include "velmora/engine/run_limits.h"
#include "velmora/fake_music_service.h"

#include <FLAC/metadata.h>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <pty.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Ended {
    int status = -1; // exit status; -1 when it did not exit by itself
    std::string out;
    std::string err;
    std::chrono::milliseconds took{};
};

std::string audioBytes(int seed, std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 31 + static_cast<std::size_t>(seed) * 7) & 0xFF);
    return bytes;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

class VelmoraCommandTest : public ::testing::Test {
  protected:
    void SetUp() override {
        service.reset();
        service.addSong(
            1, {.name = "歌🎵", .artist = "Ünï", .audio = audioBytes(1, 70000), .lyrics = "[00:01]la"});
        service.addSong(2, {.name = "Two", .artist = "B", .audio = audioBytes(2, 5000), .lyrics = "two"});
        fs::create_directory(music);
    }

    void childEnvironment() {
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            ::unsetenv(name);
    }

    std::vector<char*> argv(const std::vector<std::string>& arguments) {
        std::vector<char*> result{const_cast<char*>(VELMORA_PROGRAM)};
        for (const std::string& argument : arguments)
            result.push_back(const_cast<char*>(argument.c_str()));
        result.push_back(nullptr);
        return result;
    }

    // Waits for the child; a program that hangs is killed after 30 s and fails the test.
    static int reap(pid_t child) {
        int status = 0;
        for (int waited = 0; ::waitpid(child, &status, WNOHANG) == 0; ++waited) {
            if (waited == 3000) {
                ::kill(child, SIGKILL);
                ::waitpid(child, &status, 0);
                break;
            }
            std::this_thread::sleep_for(10ms);
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Runs the program with stdout and stderr in files; `during` runs while it does and may signal it.
    Ended velmora(const std::vector<std::string>& arguments,
                  const std::function<void(pid_t)>& during = nullptr, std::string out = {}) {
        if (out.empty())
            out = folder.file("stdout");
        const std::string err = folder.file("stderr");
        std::vector<char*> args = argv(arguments);
        const auto start = std::chrono::steady_clock::now();
        const pid_t child = ::fork();
        if (child == 0) {
            childEnvironment();
            const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(outFd, 1);
            ::dup2(errFd, 2);
            ::execv(VELMORA_PROGRAM, args.data());
            ::_exit(127);
        }
        if (during)
            during(child);
        Ended ended;
        ended.status = reap(child);
        ended.took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        ended.out = out == folder.file("stdout") ? readFileBytes(out) : std::string();
        ended.err = readFileBytes(err);
        return ended;
    }

    // Runs the program on a pseudo-terminal (stdout and stderr both), as from an interactive shell.
    Ended onTerminal(const std::vector<std::string>& arguments) {
        std::vector<char*> args = argv(arguments);
        int terminal = -1;
        const pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
        if (child == 0) {
            childEnvironment();
            ::execv(VELMORA_PROGRAM, args.data());
            ::_exit(127);
        }
        Ended ended;
        char buffer[4096];
        for (ssize_t n; (n = ::read(terminal, buffer, sizeof buffer)) > 0;)
            ended.out.append(buffer, static_cast<std::size_t>(n));
        ::close(terminal);
        ended.status = reap(child);
        return ended;
    }

    std::string linkFile(const std::vector<int>& numbers) {
        std::string text;
        for (const int number : numbers)
            text += service.songPage(number) + "\r\n";
        folder.write("links.txt", text);
        return folder.file("links.txt");
    }

    // Polls for up to 10 s.
    static bool eventually(const std::function<bool()>& condition) {
        for (int i = 0; i < 1000; ++i) {
            if (condition())
                return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    FakeMusicService& service = FakeMusicService::instance();
    TempFolder folder;
    const std::string music = folder.file("Music");
};

TEST_F(VelmoraCommandTest, DownloadsEverySongAndSaysSoLineByLine) {
    const Ended ended =
        velmora({"--links", linkFile({1, 2}), "--text-lyrics", "--music", music, "--threads=2"});
    EXPECT_EQ(ended.status, 0) << ended.err;
    EXPECT_EQ(readFileBytes(music + "/歌🎵/歌🎵.flac"), audioBytes(1, 70000));
    EXPECT_EQ(readFileBytes(music + "/歌🎵/歌🎵歌词.lrc"), "[00:01]la");
    EXPECT_EQ(readFileBytes(music + "/歌🎵/歌🎵歌词.txt"), "[00:01]la");
    EXPECT_EQ(readFileBytes(music + "/Two/Two.flac"), audioBytes(2, 5000));
    // Not a terminal: the finished songs and nothing else on stdout, in whichever order they ended.
    std::vector<std::string> out = lines(ended.out);
    std::sort(out.begin(), out.end());
    EXPECT_EQ(out, (std::vector<std::string>{"1\t歌🎵\tÜnï\t下载音乐成功!", "2\tTwo\tB\t下载音乐成功!"}))
        << ended.out;
    EXPECT_EQ(ended.out.find('\r'), std::string::npos);
    // The disclaimer once, then the summary.
    const std::string disclaimer = "本软件仅为学习讨论，不可进行商业用途，与作者无关";
    EXPECT_NE(ended.err.find(disclaimer), std::string::npos) << ended.err;
    EXPECT_EQ(ended.err.find(disclaimer), ended.err.rfind(disclaimer));
    EXPECT_NE(ended.err.find("完成 2/2"), std::string::npos) << ended.err;

    // Without --lyrics the audio goes straight into the Music folder and no lyrics are fetched.
    const Ended plain = velmora({"--links", linkFile({2}), "--music", music});
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(readFileBytes(music + "/Two.flac"), audioBytes(2, 5000));
}

// A batch behind a proxy that only the environment names goes through it whole, under a rate limit too;
// a proxy that refuses fails each song with the proxy's own reason.
TEST_F(VelmoraCommandTest, TheBatchGoesThroughTheProxyTheEnvironmentNames) {
    loopback::ForwardProxy proxy;
    TempFolder config;
    const loopback::ScopedEnvironment environment({{"http_proxy", proxy.url().c_str()},
                                                   {"all_proxy", nullptr},
                                                   {"ALL_PROXY", nullptr},
                                                   {"no_proxy", nullptr},
                                                   {"NO_PROXY", nullptr},
                                                   {"XDG_CONFIG_HOME", config.path().c_str()}});
    const Ended ended =
        velmora({"--links", linkFile({1, 2}), "--lyrics", "--music", music, "--limit-rate", "4M"});
    EXPECT_EQ(ended.status, 0) << ended.err;
    EXPECT_EQ(readFileBytes(music + "/歌🎵/歌🎵.flac"), audioBytes(1, 70000));
    EXPECT_EQ(readFileBytes(music + "/歌🎵/歌🎵歌词.lrc"), "[00:01]la");
    EXPECT_EQ(readFileBytes(music + "/Two/Two.flac"), audioBytes(2, 5000));
    EXPECT_GE(proxy.requestCount(), 6u); // each song's link, lyrics and audio at least

    const std::string other = folder.file("Other");
    fs::create_directory(other);
    const Ended refused =
        velmora({"--links", linkFile({2}), "--music", other, "--json", "--proxy", "127.0.0.1:1"});
    EXPECT_EQ(refused.status, 1) << refused.err;
    int failed = 0;
    for (const std::string& line : lines(refused.out)) {
        const nlohmann::json object = nlohmann::json::parse(line, nullptr, false);
        if (!object.is_discarded() && object["type"] == "song") {
            ++failed;
            EXPECT_EQ(object["reason"], "代理服务器无法连接") << line;
            EXPECT_EQ(object["reason_code"], "proxy_unreachable") << line;
        }
    }
    EXPECT_EQ(failed, 1) << refused.out;
}

// A song the service is too busy for, twice, arrives by itself; the summaries count the tries again.
TEST_F(VelmoraCommandTest, ABusyServiceIsTriedAgainWithoutTheUser) {
    const FakeMusicService::Fault busy{.status = 429, .retryAfter = "0"};
    service.addSong(
        2, {.name = "Two", .artist = "B", .audio = audioBytes(2, 5000), .audioFaults = {busy, busy}});
    const Ended json = velmora({"--links", linkFile({2}), "--music", music, "--json", "--retries", "2"});
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(readFileBytes(music + "/Two.flac"), audioBytes(2, 5000));
    const nlohmann::json summary = nlohmann::json::parse(lines(json.out).back(), nullptr, false);
    EXPECT_EQ(summary["retries"], 2) << json.out;
    EXPECT_EQ(summary["done"], 1);

    service.addSong(2, {.name = "Two", .artist = "B", .audio = audioBytes(2, 5000), .audioFaults = {busy}});
    const Ended plain = velmora({"--links", linkFile({2}), "--music", music, "--retries=1"});
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_NE(plain.err.find("重试 1"), std::string::npos) << plain.err;
}

// A song saved well with something to say of it carries a note, never a reason: scripts read the note's
// code, people its text, and the song counts as done.
TEST_F(VelmoraCommandTest, ANoteIsNoFailure) {
    service.addSong(3, {.name = "Three", .artist = "C", .audio = audioBytes(3, 500), .hasLyricsLink = false});
    const Ended json = velmora({"--links", linkFile({3}), "--lyrics", "--music", music, "--json"});
    EXPECT_EQ(json.status, 0) << json.err;
    const nlohmann::json song = nlohmann::json::parse(lines(json.out).front(), nullptr, false);
    EXPECT_EQ(song["reason"], "") << json.out;
    EXPECT_EQ(song["reason_code"], "");
    EXPECT_EQ(song["notes"], nlohmann::json{"服务上这首歌没有歌词"});
    EXPECT_EQ(song["note_codes"], nlohmann::json{"lyrics_absent"});

    const Ended plain = velmora({"--links", linkFile({3}), "--lyrics", "--music", folder.file("Plain")});
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.out, "1\tThree\tC\t下载音乐成功!\t服务上这首歌没有歌词\tlyrics_absent\n");
}

TEST_F(VelmoraCommandTest, JsonLinesParseAndAFailedSongEndsWithStatusOne) {
    const Ended ended = velmora({"--links", linkFile({1, 404, 2}), "--lyrics", "--music", music, "--json"});
    EXPECT_EQ(ended.status, 1) << ended.err;
    std::map<int, nlohmann::json> songs;
    nlohmann::json summary;
    for (const std::string& line : lines(ended.out)) {
        const nlohmann::json object = nlohmann::json::parse(line, nullptr, false);
        ASSERT_FALSE(object.is_discarded()) << line;
        if (object["type"] == "song")
            songs[object["id"].get<int>()] = object;
        else
            summary = object;
    }
    ASSERT_EQ(songs.size(), 3u) << ended.out;
    const nlohmann::json& first = songs[1];
    EXPECT_EQ(first["link"], service.songPage(1));
    EXPECT_EQ(first["song_number"], 1);
    EXPECT_EQ(first["name"], "歌🎵");
    EXPECT_EQ(first["artist"], "Ünï");
    EXPECT_EQ(first["state"], "下载音乐成功!");
    EXPECT_EQ(first["reason"], "");
    EXPECT_EQ(first["reason_code"], "");
    EXPECT_EQ(first["note_codes"], nlohmann::json::array());
    EXPECT_EQ(first["detail"], "");
    EXPECT_EQ(first["files"], (nlohmann::json{music + "/歌🎵/歌🎵.flac", music + "/歌🎵/歌🎵歌词.lrc"}));
    EXPECT_EQ(first["bytes"], 70000 + 9);
    EXPECT_EQ(first["audio"], "not_flac");
    EXPECT_EQ(songs[2]["song_number"], 404);
    EXPECT_EQ(songs[2]["audio"], "not_checked");
    EXPECT_EQ(songs[2]["reason"], "服务上没有这首歌");
    EXPECT_EQ(songs[2]["reason_code"], "no_such_song");
    EXPECT_EQ(songs[2]["files"], nlohmann::json::array());
    EXPECT_EQ(summary["type"], "summary");
    EXPECT_EQ(summary["total"], 3);
    EXPECT_EQ(summary["done"], 2);
    EXPECT_EQ(summary["failed"], 1);
    EXPECT_EQ(summary["exit_status"], 1);
    EXPECT_EQ(summary["bytes"], 70000 + 9 + 5000 + 3);
    EXPECT_EQ(summary["retries"], 0);
    // The summary's keys keep their order; what came later follows them.
    const nlohmann::ordered_json ordered = nlohmann::ordered_json::parse(lines(ended.out).back());
    std::vector<std::string> keys;
    for (const auto& item : ordered.items())
        keys.push_back(item.key());
    EXPECT_EQ(keys,
              (std::vector<std::string>{"type", "total", "done", "failed", "stopped", "not_started", "bytes",
                                        "seconds", "music_folder", "catalogue", "exit_status", "retries"}));

    // A song that fails now lists only what this run left of it, never an earlier run's files.
    service.addSong(
        2, {.name = "Two", .artist = "B", .audio = audioBytes(2, 5000), .lyrics = "two", .audioStatus = 503});
    const Ended failedNow = velmora({"--links", linkFile({2}), "--music", music, "--json", "--retries", "0"});
    EXPECT_EQ(failedNow.status, 1) << failedNow.err;
    const nlohmann::json failedSong = nlohmann::json::parse(lines(failedNow.out).front(), nullptr, false);
    EXPECT_EQ(failedSong["state"], "下载音乐失败!") << failedNow.out;
    EXPECT_EQ(failedSong["files"], nlohmann::json::array()) << failedNow.out;
    EXPECT_EQ(failedSong["bytes"], 0);
    EXPECT_EQ(nlohmann::json::parse(lines(failedNow.out).back())["catalogue"], "opened");

    // A catalogue that is not ours is set aside and said once, on standard error and in the summary.
    fs::remove(music + "/.velmora-catalogue.sqlite-wal");
    fs::remove(music + "/.velmora-catalogue.sqlite-shm");
    std::ofstream(music + "/.velmora-catalogue.sqlite") << "not a catalogue";
    const Ended setAside = velmora({"--links", linkFile({1}), "--music", music, "--json"});
    EXPECT_EQ(setAside.status, 0) << setAside.err;
    EXPECT_NE(setAside.err.find("已改名保存为：.velmora-catalogue.sqlite.damaged-"), std::string::npos)
        << setAside.err;
    EXPECT_NE(setAside.err.find("已根据歌曲文件重建："), std::string::npos) << setAside.err;
    EXPECT_EQ(nlohmann::json::parse(lines(setAside.out).back())["catalogue"], "set_aside");

    // --quiet: the failure alone.
    const Ended quiet = velmora({"--links", linkFile({1, 404}), "--music", music, "--quiet"});
    EXPECT_EQ(quiet.status, 1);
    EXPECT_EQ(lines(quiet.out).size(), 1u) << quiet.out;
    EXPECT_TRUE(quiet.out.starts_with("2\t\t\t")) << quiet.out;
    EXPECT_EQ(quiet.err, "");
}

// --tags: a FLAC file carries the song's names and lyrics; a damaged one fails and is kept as served.
TEST_F(VelmoraCommandTest, TagsGoIntoVerifiedFlacFilesAndDamageFailsTheSong) {
    const std::string tone = encodeToneFlac({440.0, 660.0}, 0.3);
    std::string damaged = tone;
    damaged[damaged.size() / 2] ^= 0x5A;
    service.addSong(3, {.name = "晴天 사랑", .artist = "林晓 🎤", .audio = tone, .lyrics = "[00:01]晴天"});
    service.addSong(4, {.name = "破损", .artist = "乐队", .audio = damaged, .lyrics = "la"});
    const Ended ended =
        velmora({"--links", linkFile({3, 4}), "--lyrics", "--tags", "--music", music, "--json"});
    EXPECT_EQ(ended.status, 1) << ended.err;
    std::map<int, nlohmann::json> songs;
    for (const std::string& line : lines(ended.out))
        if (const nlohmann::json object = nlohmann::json::parse(line, nullptr, false);
            object["type"] == "song")
            songs[object["id"].get<int>()] = object;
    EXPECT_EQ(songs[1]["audio"], "verified") << ended.out;
    EXPECT_EQ(songs[2]["audio"], "failed") << ended.out;
    EXPECT_EQ(songs[2]["reason"], "音频校验失败");
    EXPECT_EQ(readFileBytes(music + "/破损/破损.flac"), damaged);

    FLAC__StreamMetadata* tags = nullptr;
    ASSERT_TRUE(FLAC__metadata_get_tags((music + "/晴天 사랑/晴天 사랑.flac").c_str(), &tags));
    std::vector<std::string> comments;
    for (FLAC__uint32 k = 0; k < tags->data.vorbis_comment.num_comments; ++k)
        comments.emplace_back(reinterpret_cast<const char*>(tags->data.vorbis_comment.comments[k].entry),
                              tags->data.vorbis_comment.comments[k].length);
    FLAC__metadata_object_delete(tags);
    EXPECT_EQ(comments, (std::vector<std::string>{"TITLE=晴天 사랑", "ARTIST=林晓 🎤", "LYRICS=[00:01]晴天"}));
}

TEST_F(VelmoraCommandTest, UsageAndInputErrorsEndWithStatusTwo) {
    const std::string links = linkFile({1});
    folder.write("binary.txt", std::string("http://x/song/1\0\r\n", 18));
    struct Case {
        std::vector<std::string> arguments;
        std::string reason; // a part of stderr
    };
    const std::vector<Case> cases{
        {{"--links"}, "needs a value"},
        {{"--threads", "2"}, "missing --links"},
        {{"--links", links, "--bogus"}, "unknown option"},
        {{"--links", links, "extra"}, "unexpected argument"},
        {{"--links", links, "--json=yes"}, "takes no value"},
        {{"--links", links, "--links", links}, "given twice"},
        {{"--links", links, "--threads", "many"}, "whole number"},
        {{"--links", folder.file("missing.txt")}, "链接文件没有导入\n" + folder.file("missing.txt") + "\n"},
        {{"--links", folder.file("binary.txt")}, "文件含有零字节"},
        {{"--links", links, "--music", links}, "Music folder"},
        // Anything that is not the command line's goes to the window, which takes no file and no
        // other option: a typo is a usage error with or without a display, never a window or an abort.
        {{"--link", links}, "unknown option '--link'"},
        {{"--bogus"}, "unknown option '--bogus'"},
        {{links}, "unexpected argument"},
        {{"-platform"}, "needs a value"},
        {{"--links", links, "--threads", "99999999999999"}, "takes 1 to 64"},
        {{"--links", links, "--retries", "often"}, "takes 0 to 10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        const Ended ended = velmora(c.arguments);
        EXPECT_EQ(ended.status, 2);
        EXPECT_NE(ended.err.find(c.reason), std::string::npos) << ended.err;
        EXPECT_EQ(ended.out, "");
    }
    EXPECT_EQ(service.audioRequests(), 0);

    // A file without a single address is not imported, and nothing is made for it.
    for (const std::string& content : {std::string(), std::string("  \r\n\t\r\n"), std::string(4096, '\n')}) {
        folder.write("none.txt", content);
        const Ended ended = velmora({"--links", folder.file("none.txt"), "--music", folder.file("New")});
        EXPECT_EQ(ended.status, 2) << content.size();
        EXPECT_NE(ended.err.find("没有一行像网址"), std::string::npos) << ended.err;
        EXPECT_FALSE(fs::exists(folder.file("New")));
    }

    const Ended help = velmora({"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* option : {"--links <FILE>", "--threads <N>", "--lyrics", "--text-lyrics", "--tags",
                               "--music <DIR>", "--json", "--quiet", "--retries <N>", "--help", "--version"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
}

// The counts the window's boxes take: the fewest and the most run, one past either is refused.
TEST_F(VelmoraCommandTest, ThreadAndRetryCountsHaveTheWindowsBounds) {
    const std::string links = linkFile({2});
    struct Case {
        std::string option;
        int count;
        std::string refusal; // a part of stderr; empty: the run goes
    };
    const std::vector<Case> cases{
        {"--threads", kThreadLimit.fewest - 1, "线程数至少为 1"},
        {"--threads", kThreadLimit.fewest, ""},
        {"--threads", kThreadLimit.most, ""},
        {"--threads", kThreadLimit.most + 1, "takes 1 to 64"},
        {"--retries", kRetryLimit.fewest - 1, "takes 0 to 10"},
        {"--retries", kRetryLimit.fewest, ""},
        {"--retries", kRetryLimit.most, ""},
        {"--retries", kRetryLimit.most + 1, "takes 0 to 10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option + " " + std::to_string(c.count));
        const Ended ended = velmora({"--links", links, "--music", music, c.option, std::to_string(c.count)});
        if (c.refusal.empty()) {
            EXPECT_EQ(ended.status, 0) << ended.err;
        } else {
            EXPECT_EQ(ended.status, 2);
            EXPECT_NE(ended.err.find(c.refusal), std::string::npos) << ended.err;
        }
    }
    // --help says the same bounds and the defaults, wherever it breaks its lines.
    std::string help;
    for (const char ch : velmora({"--help"}).out) {
        const bool blank = ch == ' ' || ch == '\n';
        if (!blank || (!help.empty() && help.back() != ' '))
            help += blank ? ' ' : ch;
    }
    EXPECT_NE(help.find("1 to 64 (default 4)"), std::string::npos) << help;
    EXPECT_NE(help.find("0 to 10 (default 3)"), std::string::npos) << help;
}

TEST_F(VelmoraCommandTest, ASignalStopsTheRunKeepingPartialFilesForTheNext) {
    const std::string links = linkFile({1});
    const std::string part = music + "/歌🎵.flac.part";
    service.holdAudio(true);
    // SIGINT twice (an impatient user) and SIGTERM: the same stop, nothing lost either way.
    for (const std::vector<int>& signals : {std::vector<int>{SIGINT, SIGINT}, std::vector<int>{SIGTERM}}) {
        SCOPED_TRACE(signals.front());
        std::chrono::steady_clock::time_point signalled;
        const int requests = service.audioRequests();
        const Ended ended = velmora({"--links", links, "--music", music}, [&](pid_t child) {
            // Signalled once this run's audio transfer is under way.
            ASSERT_TRUE(eventually([&] { return service.audioRequests() > requests; }));
            std::this_thread::sleep_for(100ms);
            signalled = std::chrono::steady_clock::now();
            for (const int signal : signals) {
                ::kill(child, signal);
                std::this_thread::sleep_for(50ms);
            }
        });
        EXPECT_EQ(ended.status, 130) << ended.err;
        EXPECT_LT(std::chrono::steady_clock::now() - signalled, 2s);
        EXPECT_EQ(ended.out, "1\t歌🎵\tÜnï\t已停止\t" + std::string("已停止") + "\tstopped\n");
        EXPECT_NE(ended.err.find("已停止 0/1"), std::string::npos) << ended.err;
        EXPECT_TRUE(fs::exists(part));
        EXPECT_FALSE(fs::exists(music + "/歌🎵.flac"));
    }
    service.holdAudio(false);
    const Ended again = velmora({"--links", links, "--music", music});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(readFileBytes(music + "/歌🎵.flac"), audioBytes(1, 70000));
    EXPECT_FALSE(fs::exists(part));
}

// Output that cannot be written is no success: the songs are saved, but the command says the output
// was lost and ends with 1 instead of 0.
TEST_F(VelmoraCommandTest, LostOutputEndsWithStatusOneAndSaysSo) {
    for (const bool json : {false, true}) {
        std::vector<std::string> arguments{"--links", linkFile({2}), "--music", music};
        if (json)
            arguments.push_back("--json");
        const Ended ended = velmora(arguments, nullptr, "/dev/full");
        EXPECT_EQ(ended.status, 1) << ended.err;
        EXPECT_NE(ended.err.find("标准输出无法写入，输出已丢失：磁盘空间不足"), std::string::npos)
            << ended.err;
        EXPECT_EQ(readFileBytes(music + "/Two.flac"), audioBytes(2, 5000));
    }
}

// Whatever a song's name holds shows on a terminal as visible text: escapes, bells and direction
// overrides arrive escaped, never acting on it; a JSON line keeps them JSON-escaped.
TEST_F(VelmoraCommandTest, ControlCharactersOfTheServiceAreShownEscaped) {
    service.addSong(3, {.name = "a\x1b]0;title\x07"
                                "b\x1b[2J",
                        .artist = "\u202Eevil\x7f",
                        .audio = "fLaC"});
    const Ended plain = velmora({"--links", linkFile({3}), "--music", music});
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.out, "1\ta\\e]0;title\\x07b\\e[2J\t\\u202Eevil\\x7F\t下载音乐成功!\n");

    const Ended json = velmora({"--links", linkFile({3}), "--music", music, "--json"});
    EXPECT_EQ(json.status, 0) << json.err;
    for (const char raw : {'\x1b', '\x07', '\x7f'})
        EXPECT_EQ(json.out.find(raw), std::string::npos) << json.out;
    EXPECT_EQ(json.out.find("\u202E"), std::string::npos) << json.out;
    const nlohmann::json song = nlohmann::json::parse(lines(json.out).front());
    EXPECT_EQ(song["name"], "a\x1b]0;title\x07"
                            "b\x1b[2J");
    EXPECT_EQ(song["artist"], "\u202Eevil\x7f");
}

TEST_F(VelmoraCommandTest, ATerminalGetsALiveStatusLineBelowTheSongs) {
    service.setAudioPause(700ms);
    const Ended ended = onTerminal({"--links", linkFile({1, 2}), "--music", music, "--threads", "1"});
    EXPECT_EQ(ended.status, 0) << ended.out;
    // Redrawn in place while the songs run, cleared before each song's line and before the summary.
    EXPECT_NE(ended.out.find("\r\x1b[K进度 0/2"), std::string::npos) << ended.out;
    EXPECT_NE(ended.out.find("\r\x1b[K1\t歌🎵\tÜnï\t下载音乐成功!"), std::string::npos) << ended.out;
    EXPECT_NE(ended.out.find("剩余 "), std::string::npos);
    // The summary has a line of its own: after the status line was cleared, or after the last song's
    // line when that line already took the status line away.
    const std::size_t summary = ended.out.rfind("完成 2/2");
    ASSERT_NE(summary, std::string::npos) << ended.out;
    const std::string beforeSummary = ended.out.substr(0, summary);
    EXPECT_TRUE(beforeSummary.ends_with("\n") || beforeSummary.ends_with("\r\x1b[K")) << ended.out;
    EXPECT_EQ(ended.out.find("进度", summary), std::string::npos) << ended.out;
    // Once a song has ended the time left is known, and each drawing says it once.
    EXPECT_NE(ended.out.find("进度 1/2"), std::string::npos) << ended.out;
    for (std::size_t at = 0; (at = ended.out.find("\r\x1b[K", at)) != std::string::npos; at += 4) {
        const std::string drawing = ended.out.substr(at + 4, ended.out.find("\r\x1b[K", at + 4) - at - 4);
        const std::size_t first = drawing.find("剩余");
        EXPECT_TRUE(first == std::string::npos || drawing.find("剩余", first + 1) == std::string::npos)
            << drawing;
    }
}

} // namespace
