// `krastel --scan` end to end: the real program against a loopback site, with no display and no Qt
// platform in its environment.
#include "common/sites.h"
#include "fixtures/forward_proxy.h"
#include "fixtures/loopback_server.h"
#include "fixtures/temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct Ended {
    int status = -1; // exit status; -1 when it did not exit by itself
    std::string out;
    std::string err;
    std::chrono::milliseconds took{};
};

class KrastelCommandTest : public ::testing::Test {
  protected:
    KrastelCommandTest() {
        site.on("GET", "/album", [](const loopback::Request&) {
            return loopback::Reply::ok("<li><a href=\"/song/31\" target=\"_blank\">\xB8\xE8</a>\r\n"
                                       "<li><A HREF=\"/song/7\" TARGET=x><a href=\"/song/8\" target=x>\n");
        });
        site.on("GET", "/held", [](const loopback::Request&) { return loopback::Reply::silence(); });
    }

    // Runs the program; sends the signal, when given, once the site has seen the scan's request (the
    // scan is under way however slowly the program started). `took` then counts from the signal.
    Ended krastel(const std::vector<std::string>& arguments, std::optional<int> signal = std::nullopt,
                  std::string out = {}) {
        if (out.empty())
            out = folder.file("stdout");
        const std::string err = folder.file("stderr");
        const auto start = std::chrono::steady_clock::now();
        const std::size_t seen = site.requestCount();
        const pid_t child = ::fork();
        if (child == 0) {
            std::vector<char*> argv{const_cast<char*>(KRASTEL_PROGRAM)};
            for (const std::string& argument : arguments)
                argv.push_back(const_cast<char*>(argument.c_str()));
            argv.push_back(nullptr);
            for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
                ::unsetenv(name);
            const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(outFd, 1);
            ::dup2(errFd, 2);
            ::execv(KRASTEL_PROGRAM, argv.data());
            ::_exit(127);
        }
        auto from = start;
        if (signal) {
            if (site.waitForRequests(seen + 1, std::chrono::seconds(30))) {
                from = std::chrono::steady_clock::now();
                ::kill(child, *signal);
            }
        }
        int status = 0;
        for (int waited = 0; ::waitpid(child, &status, WNOHANG) == 0; ++waited) {
            if (waited == 3000) { // 30 s: a program that hangs fails instead of holding the test
                ::kill(child, SIGKILL);
                ::waitpid(child, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        Ended ended;
        ended.took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - from);
        ended.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        ended.out = out == folder.file("stdout") ? readFileBytes(out) : std::string();
        ended.err = readFileBytes(folder.file("stderr"));
        return ended;
    }

    std::string links(std::initializer_list<const char*> numbers) const {
        std::string text;
        for (const char* number : numbers)
            text += songPagePrefix() + number + "\r\n";
        return text;
    }

    loopback::Server site;
    TempFolder folder;
};

TEST_F(KrastelCommandTest, WritesTheLinkFileAndReportsTheCount) {
    const std::string path = folder.file("链接.txt");
    folder.write("链接.txt", "old\r\n");
    const Ended ended = krastel({"--scan", site.url("/album"), "--output", path});
    EXPECT_EQ(ended.status, 0) << ended.err;
    EXPECT_EQ(readFileBytes(folder.file("链接.txt")), links({"31", "7"}));
    EXPECT_EQ(ended.out, "");
    EXPECT_TRUE(ended.err.starts_with("共匹配到：2\n已经保存到：" + path + "\n")) << ended.err;

    const Ended toStandardOutput = krastel({"--scan=" + site.url("/album"), "-o", "-"});
    EXPECT_EQ(toStandardOutput.status, 0) << toStandardOutput.err;
    EXPECT_EQ(toStandardOutput.out, links({"31", "7"}));
    EXPECT_TRUE(toStandardOutput.err.starts_with("共匹配到：2\n")) << toStandardOutput.err;
}

TEST_F(KrastelCommandTest, APageThatCannotBeReadKeepsTheOldFile) {
    folder.write("links.txt", "old\r\n");
    // The message is for people; its last line gives scripts the reason's code.
    const struct {
        std::string address;
        std::string code;
    } unreadable[] = {{site.url("/missing"), "http_404"}, {"ftp://127.0.0.1/x", "not_web_address"}};
    for (const auto& c : unreadable) {
        SCOPED_TRACE(c.address);
        const Ended ended = krastel({"--scan", c.address, "-o", folder.file("links.txt")});
        EXPECT_EQ(ended.status, 1);
        EXPECT_TRUE(ended.err.starts_with("无法读取页面：")) << ended.err;
        EXPECT_TRUE(ended.err.ends_with("\nreason_code: " + c.code + "\n")) << ended.err;
        EXPECT_EQ(readFileBytes(folder.file("links.txt")), "old\r\n");
    }
    const Ended unwritable = krastel({"--scan", site.url("/album"), "-o", folder.file("no/such/folder.txt")});
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_TRUE(unwritable.err.starts_with("共匹配到：2\n保存失败：")) << unwritable.err;
}

// Both programs hold an address to one rule: http or https and a host. Anything else is said to be
// no address, without a connection or a name lookup being tried, and the old file stays.
TEST_F(KrastelCommandTest, WhatIsNoWebAddressIsSaidToBeNone) {
    folder.write("links.txt", "old\r\n");
    const std::size_t requests = site.requestCount();
    for (const std::string& address : {std::string("hello"), std::string("mailto:x@y"),
                                       std::string("javascript:alert(1)"), site.hostPort() + "/album"}) {
        SCOPED_TRACE(address);
        const Ended ended = krastel({"--scan", address, "-o", folder.file("links.txt")});
        EXPECT_EQ(ended.status, 1);
        EXPECT_TRUE(ended.err.starts_with("无法读取页面：不是 http 或 https 地址\n")) << ended.err;
        EXPECT_EQ(readFileBytes(folder.file("links.txt")), "old\r\n");
    }
    EXPECT_EQ(site.requestCount(), requests);
}

// The link file only ever replaces a regular file or takes a new name: a device, a pipe or a folder
// in its place is refused with its reason and stays what it was.
TEST_F(KrastelCommandTest, ATargetThatIsNoRegularFileIsRefusedAndKept) {
    const std::string pipe = folder.file("pipe");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::filesystem::create_directory(folder.file("sub"));
    const struct {
        std::string target;
        std::string reason;
        std::filesystem::file_type type;
    } cases[] = {
        {"/dev/full", "磁盘空间不足", std::filesystem::file_type::character},
        {"/dev/null", "目标不是普通文件", std::filesystem::file_type::character},
        {pipe, "目标不是普通文件", std::filesystem::file_type::fifo},
        {folder.file("sub"), "目标是一个文件夹", std::filesystem::file_type::directory},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        const Ended ended = krastel({"--scan", site.url("/album"), "-o", c.target});
        EXPECT_EQ(ended.status, 1);
        EXPECT_TRUE(ended.err.starts_with("共匹配到：2\n保存失败：" + c.target)) << ended.err;
        EXPECT_NE(ended.err.find(c.reason), std::string::npos) << ended.err;
        EXPECT_EQ(std::filesystem::symlink_status(c.target).type(), c.type);
    }
    // Standard output that is full says so too.
    const Ended full = krastel({"--scan", site.url("/album"), "-o", "-"}, std::nullopt, "/dev/full");
    EXPECT_EQ(full.status, 1);
    EXPECT_NE(full.err.find("磁盘空间不足"), std::string::npos) << full.err;
    EXPECT_TRUE(full.err.ends_with("\nreason_code: write_enospc\n")) << full.err;
}

TEST_F(KrastelCommandTest, UsageErrorsEndWithStatusTwo) {
    const std::string url = site.url("/album");
    const std::vector<std::vector<std::string>> cases{
        {"--scan"},
        {"-o", "x.txt"},
        {"--scan", url, "--bogus"},
        {"--scan", url, "extra"},
        {"--scan", ""},
        {"--scan", url, "-o"},
        {"--scan", url, "--scan", url},
        {"--scan", url, "--proxy", "127.0.0.1:1", "--no-proxy"},
        {"--scan", url, "--proxy", "a b"},
        {"--scan", url, "--limit-rate", "fast"},
        // Not the command line's, so the window's, which takes no address and no other option.
        {"--scna", url},
        {url},
        {"-style"},
    };
    for (const auto& arguments : cases) {
        SCOPED_TRACE(::testing::PrintToString(arguments));
        const Ended ended = krastel(arguments);
        EXPECT_EQ(ended.status, 2);
        EXPECT_FALSE(ended.err.empty());
        EXPECT_EQ(ended.out, "");
    }
    const Ended help = krastel({"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* option : {"--scan <ADDRESS>", "-o, --output <FILE>", "--version", "--help"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
}

// A proxy named only in the environment carries the scan; the saved setting goes before it, the
// options before both, and a proxy that refuses is said to be the proxy, not the site.
TEST_F(KrastelCommandTest, TheScanGoesThroughTheProxyItIsGiven) {
    loopback::ForwardProxy proxy;
    const std::string refused = "127.0.0.1:1";
    TempFolder config;
    const loopback::ScopedEnvironment clean({{"http_proxy", nullptr},
                                             {"all_proxy", nullptr},
                                             {"ALL_PROXY", nullptr},
                                             {"no_proxy", nullptr},
                                             {"NO_PROXY", nullptr},
                                             {"XDG_CONFIG_HOME", config.path().c_str()}});
    const auto saveProxy = [&](const std::string& address) {
        std::filesystem::create_directories(config.file("Velmora"));
        config.write("Velmora/Velmora.ini", "[network]\nproxy=" + address + "\n");
    };
    const struct {
        const char* name;
        const char* environment;
        const char* saved;
        std::vector<std::string> options;
        bool throughProxy;
        int status;
    } cases[] = {
        {"the environment's", "proxy", nullptr, {}, true, 0},
        {"--no-proxy over the environment", "refused", nullptr, {"--no-proxy"}, false, 0},
        {"the setting over the environment", "refused", "proxy", {}, true, 0},
        {"--no-proxy over the setting", nullptr, "refused", {"--no-proxy"}, false, 0},
        {"--proxy over the setting", nullptr, "refused", {"--proxy", proxy.hostPort()}, true, 0},
        {"a proxy that refuses", nullptr, nullptr, {"--proxy", refused}, false, 1},
    };
    const auto address = [&](const char* which) {
        return std::string(which) == "proxy" ? proxy.url() : "http://" + refused;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string named = c.environment ? address(c.environment) : "";
        const loopback::ScopedEnvironment environment(std::vector<std::pair<const char*, const char*>>{
            {"http_proxy", c.environment ? named.c_str() : nullptr}});
        saveProxy(c.saved ? address(c.saved) : "");
        const std::size_t before = proxy.requestCount();
        std::vector<std::string> arguments{"--scan", site.url("/album"), "-o", "-"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const Ended ended = krastel(arguments);
        EXPECT_EQ(ended.status, c.status) << ended.err;
        EXPECT_EQ(proxy.requestCount() - before, c.throughProxy ? 1u : 0u);
        if (c.status == 0)
            EXPECT_EQ(ended.out, links({"31", "7"}));
        else
            EXPECT_TRUE(ended.err.starts_with("无法读取页面：代理服务器")) << ended.err;
    }
}

// The stop is asked of the transfer, which ends within about a second; the bound below leaves a loaded
// machine room, since the status and the untouched file are what tell a stop from a kill.
TEST_F(KrastelCommandTest, ASignalStopsTheScan) {
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        const Ended ended = krastel({"--scan", site.url("/held"), "-o", folder.file("links.txt")}, signal);
        EXPECT_EQ(ended.status, 130);
        EXPECT_LT(ended.took, std::chrono::seconds(10));
        EXPECT_TRUE(ended.err.starts_with("已停止")) << ended.err;
        EXPECT_FALSE(std::filesystem::exists(folder.file("links.txt")));
    }
}

} // namespace
