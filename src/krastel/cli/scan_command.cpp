/*
 * Runs a scan from the command line: reads and applies options, fetches the page's links with a
 * stop token that signals can trip, then writes the link file or standard output. Messages go to
 * stderr as terminal text, each failure followed by a reason_code line, and the result is one of
 * the kScan exit statuses.
 */
#include "krastel/cli/scan_command.h"

#include "common/command_options.h"
#include "common/failure_code.h"
#include "common/failure_text.h"
#include "common/network_options.h"
#include "common/stop_signal.h"
#include "krastel/engine/scan_page.h"
#include "storage/files.h"
#include "text/codepages.h"

#include <cerrno>
#include <cstdio>
#include <optional>
#include <stop_token>
#include <string_view>

namespace {

constexpr std::string_view kProgram = "krastel";

// Texts of the engine, in code page 936 with CR LF breaks, as a terminal reads them.
void printLine(const Text& text) {
    std::fprintf(stderr, "%s\n", terminalText(text).c_str());
}

// The failure's stable code on a line of its own, for scripts: the message above it is for people.
void printCode(const Failure& failure) {
    std::fprintf(stderr, "reason_code: %s\n", failureCode(failure).c_str());
}

// A short write or a failed flush becomes a write failure carrying errno.
Result<void> writeToStandardOutput(std::string_view bytes) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() || std::fflush(stdout) != 0)
        return writeFailure(errno);
    return {};
}

} // namespace

const std::vector<HelpOption>& scanCommandOptions() {
    // Built on first use and kept: the scan's two options followed by the network options for
    // --scan.
    static const std::vector<HelpOption> options = [] {
        std::vector<HelpOption> table{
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
        for (HelpOption& option : networkCommandOptions("--scan"))
            table.push_back(std::move(option));
        return table;
    }();
    return options;
}

bool wantsScanCommand(int argc, char** argv) {
    return namesAnOption(argc, argv, scanCommandOptions());
}

int runScanCommand(int argc, char** argv, const Text& programFolder) {
    // First of all, and until the process ends: a signal at any moment asks for a stop, never kills.
    const StopOnSignal stop;
    const std::variant<CommandOptions, std::string> read =
        readCommandOptions(argc, argv, scanCommandOptions());
    // Unreadable options end with status 2 before anything is fetched.
    if (const std::string* reason = std::get_if<std::string>(&read))
        return usageError(kProgram, *reason, kScanUsage);
    const CommandOptions& arguments = std::get<CommandOptions>(read);
    const std::optional<std::string> given = arguments.value("scan");
    const std::optional<std::string> output = arguments.value("output");
    if (!given)
        return usageError(kProgram, "missing --scan ADDRESS", kScanUsage);
    // A network option that cannot be applied is a usage error too, reported before any request.
    if (const std::optional<std::string> reason = applyNetworkOptions(arguments))
        return usageError(kProgram, *reason, kScanUsage);

    // "-" selects standard output; without --output the default path derived from programFolder is
    // used.
    const bool toStandardOutput = output == "-";
    const Text savePath = toStandardOutput ? Text("-")
                          : output         ? storage::fromNativePath(*output)
                                           : defaultSavePath(programFolder);
    // An empty address is what an empty link box is in the window.
    const Text address = gb18030FromUtf8(*given);
    // The window's prompt is printed and the status is 2, with no request made.
    if (address.empty()) {
        printLine(gbkFromUtf8("输入链接"));
        return kScanUsage;
    }

    const PageLinks page = readPageLinks(address, stop.token());
    // The stop is checked before the outcome, so an interrupted read reports 130 even if it also
    // failed.
    if (stop.signalled()) {
        printLine(failureText(failureOf(Reason::Stopped)));
        printCode(failureOf(Reason::Stopped));
        return kScanStopped;
    }
    if (page.outcome.failure.failed()) {
        // Nothing is written when the read failed, so an existing file at the save path stays as
        // it was.
        printLine(scanMessage(page, savePath, {}).text);
        printCode(page.outcome.failure);
        return kScanFailed;
    }
    const Result<void> saved = toStandardOutput ? writeToStandardOutput(page.links.fileText)
                                                : writeLinkFile(savePath, page.links.fileText);
    printLine(scanMessage(page, savePath, saved).text);
    // The message goes out either way; the code line follows it only when saving failed.
    if (!saved)
        printCode(saved.error());
    return saved ? kScanSaved : kScanFailed;
}
