// `krastel --scan` end to end: the real program against a loopback site, with no display and no Qt
// platform in its environment.
#include "common/sites.h"
#include "fixtures/loopback_server.h"
#include "fixtures/temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <string>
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

    // Runs the program; sends the signal once `signalAfter` has passed, when given.
    Ended krastel(const std::vector<std::string>& arguments, std::optional<int> signal = std::nullopt) {
        const std::string out = folder.file("stdout");
        const std::string err = folder.file("stderr");
        const auto start = std::chrono::steady_clock::now();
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
        if (signal) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            ::kill(child, *signal);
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
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        ended.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        ended.out = readFileBytes(folder.file("stdout"));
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
    for (const std::string& address : {site.url("/missing"), std::string("ftp://127.0.0.1/x")}) {
        SCOPED_TRACE(address);
        const Ended ended = krastel({"--scan", address, "-o", folder.file("links.txt")});
        EXPECT_EQ(ended.status, 1);
        EXPECT_TRUE(ended.err.starts_with("无法读取页面：")) << ended.err;
        EXPECT_EQ(readFileBytes(folder.file("links.txt")), "old\r\n");
    }
    const Ended unwritable = krastel({"--scan", site.url("/album"), "-o", folder.file("no/such/folder.txt")});
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_TRUE(unwritable.err.starts_with("共匹配到：2\n保存失败：")) << unwritable.err;
}

TEST_F(KrastelCommandTest, UsageErrorsEndWithStatusTwo) {
    const std::string url = site.url("/album");
    const std::vector<std::vector<std::string>> cases{
        {"--scan"},     {"-o", "x.txt"},       {"--scan", url, "--bogus"},     {"--scan", url, "extra"},
        {"--scan", ""}, {"--scan", url, "-o"}, {"--scan", url, "--scan", url},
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

TEST_F(KrastelCommandTest, ASignalStopsTheScanWithinASecond) {
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        const Ended ended = krastel({"--scan", site.url("/held"), "-o", folder.file("links.txt")}, signal);
        EXPECT_EQ(ended.status, 130);
        EXPECT_LT(ended.took, std::chrono::milliseconds(300 + 1500));
        EXPECT_TRUE(ended.err.starts_with("已停止")) << ended.err;
        EXPECT_FALSE(std::filesystem::exists(folder.file("links.txt")));
    }
}

} // namespace
