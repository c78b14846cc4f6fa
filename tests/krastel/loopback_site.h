// A web site on a loopback port for Krastel's tests: song pages, the notice page, slow pages.
#pragma once

#include <httplib.h>

#include <chrono>
#include <string>
#include <thread>

class LoopbackSite {
  public:
    LoopbackSite() {
        port_ = server_.bind_to_any_port("127.0.0.1");
        // The socket listens from here on; connections wait in its backlog until the loop runs.
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // stop() only ends a loop that has begun.
        while (!server_.is_running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ~LoopbackSite() { stop(); }
    LoopbackSite(const LoopbackSite&) = delete;
    LoopbackSite& operator=(const LoopbackSite&) = delete;

    httplib::Server& server() { return server_; }
    // host:port, as MUSIC_SITE takes it.
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
    std::string url(const std::string& path) const { return "http://" + host() + path; }

    // Stops answering: afterwards nothing listens on the port.
    void stop() {
        if (thread_.joinable()) {
            server_.stop();
            thread_.join();
        }
    }

  private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};
