// A stand-in for the music service on a loopback port: the song-link interface, lyrics and audio
// files, and the notice page. MUSIC_SITE points every fixed host at it; the programs read that once,
// so one service serves a whole test process (reset() between tests).
#pragma once

#include "demo-service/json_string.h"
#include "fixtures/loopback_server.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class FakeMusicService {
  public:
    // One failing reply, served in place of the real one; a song's faults are used up in order.
    struct Fault {
        int status = 0;              // a reply with this status and no body
        std::string retryAfter = {}; // sent as Retry-After
        bool cut = false;            // the audio's head and half its body, then the connection closes
        bool stall = false;          // the audio's head and half its body, then silence
        bool dropped = false;        // the request is read and the connection closed without a word
    };
    struct Song {
        std::string name = {};   // UTF-8; sent with \u escapes as the service does
        std::string artist = {}; // UTF-8
        std::string audio = {};  // the FLAC file's bytes
        std::string lyrics = {}; // UTF-8, may hold %XX escapes
        int lyricsStatus = 200;
        int audioStatus = 200;
        bool hasLyricsLink = true;
        std::string rawReply = {}; // when set, sent instead of the formed reply
        std::string etag = {};     // when set, the audio carries it and a matching If-None-Match gets 304
        std::string rawHttp = {};  // when set, the song-link reply's bytes as they go out (head and all)
        bool holdReply = false;    // the song-link reply sends its head and a little, then goes silent
        std::vector<Fault> linkFaults = {};  // the song-link replies before the real one
        std::vector<Fault> audioFaults = {}; // the audio replies before the real one
    };

    FakeMusicService() {
        setenv("MUSIC_SITE", server_.hostPort().c_str(), 1);
        server_.on("POST", "/data/music/songlink",
                   [this](const loopback::Request& r) { return songLink(r); });
        server_.fallback([this](const loopback::Request& r) { return file(r); });
    }

    // The one service of this process.
    static FakeMusicService& instance() {
        static FakeMusicService service;
        return service;
    }

    void reset() {
        std::lock_guard lock(mutex_);
        songs_.clear();
        songLinkBodies_.clear();
        notice_.clear();
        audioPause_ = std::chrono::milliseconds(0);
        holdAudio_ = false;
        inFlight_ = 0;
        maxInFlight_ = 0;
        audioRequests_ = 0;
        notModified_ = 0;
        rangeReplies_ = 0;
    }

    void addSong(int number, Song song) {
        std::lock_guard lock(mutex_);
        songs_[number] = std::move(song);
    }
    void setNoticePage(std::string page) {
        std::lock_guard lock(mutex_);
        notice_ = std::move(page);
    }
    // Each audio request is held this long before it is answered (to make workers overlap).
    void setAudioPause(std::chrono::milliseconds pause) {
        std::lock_guard lock(mutex_);
        audioPause_ = pause;
    }
    // Audio requests get a part of the body and then nothing more.
    void holdAudio(bool hold) {
        std::lock_guard lock(mutex_);
        holdAudio_ = hold;
    }

    std::string hostPort() const { return server_.hostPort(); }
    std::string songPage(int number) const {
        return "http://" + hostPort() + "/song/" + std::to_string(number);
    }
    std::vector<std::string> songLinkBodies() const {
        std::lock_guard lock(mutex_);
        return songLinkBodies_;
    }
    std::vector<loopback::Request> songLinkRequests() const {
        std::vector<loopback::Request> posts;
        for (const auto& request : server_.requests())
            if (request.path() == "/data/music/songlink")
                posts.push_back(request);
        return posts;
    }
    int audioRequests() const { return audioRequests_.load(); }
    // Audio requests answered 304: the file on disk is the one served.
    int notModifiedReplies() const { return notModified_.load(); }
    // Audio requests answered with the rest of a file (206).
    int rangeReplies() const { return rangeReplies_.load(); }
    int maxConcurrentAudio() const { return maxInFlight_.load(); }

    std::string replyFor(int number, const Song& song) const {
        const std::string base = "http://" + hostPort();
        std::string entry =
            "{\"songId\":" + std::to_string(number) + ",\"songName\":" + jsonString(song.name, true) +
            ",\"artistName\":" + jsonString(song.artist, true) +
            ",\"songLink\":" + jsonString(base + "/audio/" + std::to_string(number) + ".flac", true);
        if (song.hasLyricsLink)
            entry += ",\"lrcLink\":" + jsonString(base + "/lrc/" + std::to_string(number) + ".lrc", true);
        entry += "}";
        return "{\"errorCode\":22000,\"data\":{\"xcode\":\"x\",\"songList\":[" + entry + "]}}";
    }

  private:
    loopback::Reply songLink(const loopback::Request& request) {
        std::lock_guard lock(mutex_);
        songLinkBodies_.push_back(request.body);
        const auto start = request.body.find("songIds=");
        const int number = start == std::string::npos ? 0 : std::atoi(request.body.c_str() + start + 8);
        const auto found = songs_.find(number);
        if (found == songs_.end())
            return loopback::Reply::ok("{\"errorCode\":22005,\"data\":{\"songList\":[]}}", "text/html");
        Song& song = found->second;
        if (!song.linkFaults.empty()) {
            const Fault fault = song.linkFaults.front();
            song.linkFaults.erase(song.linkFaults.begin());
            return faultReply(fault, {});
        }
        if (!song.rawHttp.empty())
            return loopback::Reply::rawBytes(song.rawHttp);
        if (song.holdReply)
            return loopback::Reply::rawBytes("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n{\"data\"",
                                             loopback::Then::Hold);
        return loopback::Reply::ok(song.rawReply.empty() ? replyFor(number, song) : song.rawReply,
                                   "text/html;charset=utf-8");
    }

    loopback::Reply file(const loopback::Request& request) {
        const std::string path = request.path();
        if (path == "/") {
            std::lock_guard lock(mutex_);
            return loopback::Reply::ok(notice_);
        }
        const bool audio = path.rfind("/audio/", 0) == 0;
        const bool lyrics = path.rfind("/lrc/", 0) == 0;
        if (!audio && !lyrics)
            return loopback::Reply::withStatus(404, "Not Found", "no such page");
        const int number = std::atoi(path.c_str() + (audio ? 7 : 5));
        Song song;
        std::chrono::milliseconds pause{0};
        bool hold = false;
        std::optional<Fault> fault;
        {
            std::lock_guard lock(mutex_);
            const auto found = songs_.find(number);
            if (found == songs_.end())
                return loopback::Reply::withStatus(404, "Not Found", "no such file");
            if (audio && !found->second.audioFaults.empty()) {
                fault = found->second.audioFaults.front();
                found->second.audioFaults.erase(found->second.audioFaults.begin());
            }
            song = found->second;
            pause = audioPause_;
            hold = holdAudio_;
        }
        if (fault) {
            ++audioRequests_;
            return faultReply(*fault, song);
        }
        if (lyrics) {
            loopback::Reply reply = loopback::Reply::ok(song.lyrics, "text/plain");
            reply.status = song.lyricsStatus;
            reply.reason = song.lyricsStatus >= 400 ? "Error" : "OK";
            return reply;
        }
        ++audioRequests_;
        const int now = ++inFlight_;
        int seen = maxInFlight_.load();
        while (now > seen && !maxInFlight_.compare_exchange_weak(seen, now)) {
        }
        std::this_thread::sleep_for(pause);
        --inFlight_;
        if (hold) {
            const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: audio/flac\r\nContent-Length: " +
                                     std::to_string(song.audio.size() + 1000000) + "\r\n\r\n";
            return loopback::Reply::rawBytes(head + song.audio, loopback::Then::Hold);
        }
        if (!song.etag.empty()) {
            for (const loopback::Header& header : request.headers)
                if (header.name == "If-None-Match" && header.value == song.etag) {
                    ++notModified_;
                    loopback::Reply same = loopback::Reply::withStatus(304, "Not Modified");
                    same.headers.push_back({"ETag", song.etag});
                    return same;
                }
        }
        // The rest of a file whose ETag the request names, as a server that keeps its files serves it.
        const std::string range = request.header("Range");
        if (!song.etag.empty() && range.rfind("bytes=", 0) == 0 && request.header("If-Range") == song.etag) {
            const std::size_t from = std::strtoull(range.c_str() + 6, nullptr, 10);
            if (from < song.audio.size()) {
                loopback::Reply rest = loopback::Reply::ok(song.audio.substr(from), "audio/flac");
                rest.status = 206;
                rest.reason = "Partial Content";
                rest.headers.push_back({"ETag", song.etag});
                rest.headers.push_back({"Content-Range", "bytes " + std::to_string(from) + "-" +
                                                             std::to_string(song.audio.size() - 1) + "/" +
                                                             std::to_string(song.audio.size())});
                ++rangeReplies_;
                return rest;
            }
        }
        loopback::Reply reply = loopback::Reply::ok(song.audio, "audio/flac");
        if (!song.etag.empty())
            reply.headers.push_back({"ETag", song.etag});
        reply.status = song.audioStatus;
        reply.reason = song.audioStatus >= 400 ? "Error" : "OK";
        return reply;
    }

    static loopback::Reply faultReply(const Fault& fault, const Song& song) {
        if (fault.dropped)
            return loopback::Reply::rawBytes({}, loopback::Then::Close);
        if (fault.cut || fault.stall) {
            std::string head = "HTTP/1.1 200 OK\r\nContent-Type: audio/flac\r\nContent-Length: " +
                               std::to_string(song.audio.size()) + "\r\n";
            if (!song.etag.empty())
                head += "ETag: " + song.etag + "\r\n";
            return loopback::Reply::rawBytes(head + "\r\n" + song.audio.substr(0, song.audio.size() / 2),
                                             fault.stall ? loopback::Then::Hold : loopback::Then::Close);
        }
        loopback::Reply reply = loopback::Reply::withStatus(fault.status, "Failed");
        if (!fault.retryAfter.empty())
            reply.headers.push_back({"Retry-After", fault.retryAfter});
        return reply;
    }

    loopback::Server server_;
    mutable std::mutex mutex_;
    std::map<int, Song> songs_;
    std::vector<std::string> songLinkBodies_;
    std::string notice_;
    std::chrono::milliseconds audioPause_{0};
    bool holdAudio_ = false;
    std::atomic<int> audioRequests_{0};
    std::atomic<int> notModified_{0};
    std::atomic<int> rangeReplies_{0};
    std::atomic<int> inFlight_{0};
    std::atomic<int> maxInFlight_{0};
};
