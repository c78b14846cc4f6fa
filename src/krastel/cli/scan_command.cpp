#include "krastel/cli/scan_command.h"

#include "common/failure_text.h"
#include "common/stop_signal.h"
#include "krastel/engine/scan_page.h"
#include "platform/files.h"
#include "text/codepages.h"

#include <cerrno>
#include <cstdio>
#include <optional>
#include <stop_token>
#include <string_view>

namespace {

constexpr std::string_view kProgram = "krastel";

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

platform::Result<void> writeToStandardOutput(std::string_view bytes) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() || std::fflush(stdout) != 0)
        return platform::writeFailure(errno);
    return {};
}

} // namespace

const std::vector<HelpOption>& scanCommandOptions() {
    static const std::vector<HelpOption> options{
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
        printLine(failureText(platform::failureOf(platform::Reason::Stopped)));
        return kScanStopped;
    }
    if (page.outcome.failure.failed()) {
        printLine(scanMessage(page, savePath, {}).text);
        return kScanFailed;
    }
    const platform::Result<void> saved = toStandardOutput ? writeToStandardOutput(page.links.fileText)
                                                          : writeLinkFile(savePath, page.links.fileText);
    printLine(scanMessage(page, savePath, saved).text);
    return saved ? kScanSaved : kScanFailed;
}
