#include "krastel/cli/scan_command.h"

#include "krastel/engine/scan_page.h"
#include "platform/files.h"
#include "text/codepages.h"

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <stop_token>
#include <string_view>
#include <thread>
#include <unistd.h>

namespace {

constexpr std::string_view kProgram = "krastel";

// The write end of the pipe the signal handler reports on; -1 outside a scan.
volatile std::sig_atomic_t signalPipe = -1;

extern "C" void onStopSignal(int signal) {
    const int fd = signalPipe;
    if (fd >= 0) {
        const auto byte = static_cast<unsigned char>(signal);
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
}

// While it lives, SIGINT and SIGTERM ask the scan to stop instead of ending the process. The handler
// only writes a byte; a thread of its own turns it into the stop request, which is no work for a
// signal handler.
class StopOnSignal {
  public:
    StopOnSignal() {
        if (::pipe2(fds_, O_CLOEXEC) != 0) {
            fds_[0] = fds_[1] = -1;
            return;
        }
        signalPipe = fds_[1];
        struct sigaction action {};
        action.sa_handler = onStopSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGINT, &action, &oldInt_);
        ::sigaction(SIGTERM, &action, &oldTerm_);
        watcher_ = std::thread([this] {
            unsigned char byte = 0;
            while (::read(fds_[0], &byte, 1) == 1 && byte != 0)
                source_.request_stop();
        });
    }
    ~StopOnSignal() {
        if (fds_[1] < 0)
            return;
        ::sigaction(SIGINT, &oldInt_, nullptr);
        ::sigaction(SIGTERM, &oldTerm_, nullptr);
        signalPipe = -1;
        const unsigned char done = 0;
        [[maybe_unused]] const ssize_t written = ::write(fds_[1], &done, 1);
        watcher_.join();
        ::close(fds_[0]);
        ::close(fds_[1]);
    }
    StopOnSignal(const StopOnSignal&) = delete;
    StopOnSignal& operator=(const StopOnSignal&) = delete;

    std::stop_token token() const { return source_.get_token(); }
    bool signalled() const { return source_.stop_requested(); }

  private:
    int fds_[2] = {-1, -1};
    struct sigaction oldInt_ {};
    struct sigaction oldTerm_ {};
    std::stop_source source_;
    std::thread watcher_;
};

struct ScanArguments {
    std::optional<std::string> address;
    std::optional<std::string> output;
};

// The option an argument names and its value when written in the same argument ("--scan=URL").
struct Named {
    std::string_view option; // "scan", "output", or empty for none of ours
    std::optional<std::string_view> value;
};

Named named(std::string_view argument) {
    if (argument == "-o")
        return {"output", std::nullopt};
    if (argument.starts_with("-o") && argument.size() > 2 && argument[2] != '-')
        return {"output", argument.substr(2)};
    for (std::string_view option : {std::string_view("scan"), std::string_view("output")}) {
        if (!argument.starts_with("--") || !argument.substr(2).starts_with(option))
            continue;
        const std::string_view rest = argument.substr(2 + option.size());
        if (rest.empty())
            return {option, std::nullopt};
        if (rest[0] == '=')
            return {option, rest.substr(1)};
    }
    return {};
}

int usageError(const std::string& reason) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", kProgram.data(), reason.c_str(),
                 kProgram.data());
    return kScanUsage;
}

// Texts of the engine, in code page 936 with CR LF breaks, as a terminal reads them.
void printLine(const Text& text) {
    std::string utf8 = gb18030ToUtf8(text);
    for (std::size_t at = 0; (at = utf8.find("\r\n", at)) != std::string::npos;)
        utf8.erase(at, 1);
    std::fprintf(stderr, "%s\n", utf8.c_str());
}

bool writeToStandardOutput(std::string_view bytes) {
    return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() && std::fflush(stdout) == 0;
}

} // namespace

const std::vector<ScanCommandOption>& scanCommandOptions() {
    static const std::vector<ScanCommandOption> options{
        {{"scan"},
         "ADDRESS",
         "Scan the page at ADDRESS without opening the window and save the address of every song it "
         "links to, one per line. Exit status: 0 saved, 1 the page could not be read or the file not "
         "written (an existing file is kept), 2 usage error, 130 stopped by SIGINT or SIGTERM."},
        {{"o", "output"},
         "FILE",
         "With --scan: write the link file to FILE instead of the window's default save path; '-' writes "
         "it to standard output."},
    };
    return options;
}

bool wantsScanCommand(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--")
            break;
        if (!named(argument).option.empty())
            return true;
    }
    return false;
}

int runScanCommand(int argc, char** argv, const Text& programFolder) {
    ScanArguments arguments;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        const Named option = named(argument);
        if (option.option.empty()) {
            if (argument.starts_with("-") && argument != "-")
                return usageError("unknown option '" + std::string(argument) + "'");
            return usageError("unexpected argument '" + std::string(argument) + "'");
        }
        std::string value;
        if (option.value) {
            value = *option.value;
        } else if (i + 1 < argc) {
            value = argv[++i];
        } else {
            return usageError("option '" + std::string(argument) + "' needs a value");
        }
        std::optional<std::string>& slot = option.option == "scan" ? arguments.address : arguments.output;
        if (slot)
            return usageError("option '" + std::string(argument) + "' given twice");
        slot = std::move(value);
    }
    if (!arguments.address)
        return usageError("missing --scan ADDRESS");

    const bool toStandardOutput = arguments.output == "-";
    const Text savePath = toStandardOutput   ? Text("-")
                          : arguments.output ? platform::fromNativePath(*arguments.output)
                                             : defaultSavePath(programFolder);
    // An empty address is what an empty link box is in the window.
    const Text address = gb18030FromUtf8(*arguments.address);
    if (address.empty()) {
        printLine(gbkFromUtf8("输入链接"));
        return kScanUsage;
    }

    PageLinks page;
    bool stopped = false;
    {
        const StopOnSignal stop;
        page = readPageLinks(address, stop.token());
        stopped = stop.signalled();
    }
    if (stopped) {
        printLine(pageFailureText({platform::TransferFailure::Stopped, 0, false}));
        return kScanStopped;
    }
    const bool read = page.outcome.failure == platform::TransferFailure::None;
    bool saved = false;
    if (read) {
        saved = toStandardOutput ? writeToStandardOutput(page.links.fileText)
                                 : writeLinkFile(savePath, page.links.fileText);
    }
    printLine(scanMessage(page, savePath, saved).text);
    return saved ? kScanSaved : kScanFailed;
}
