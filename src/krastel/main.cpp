// Krastel, the link extractor. A scan from the command line runs here and loads no Qt, so it starts
// at once; the window, --help and --version belong to the window program this process becomes.
#include "common/command_options.h"
#include "common/saved_settings.h"
#include "krastel/cli/scan_command.h"
#include "storage/files.h"
#include "system/window_program.h"

#include <cstdio>
#include <string>

int main(int argc, char* argv[]) {
    if (wantsScanCommand(argc, argv) && !mayAskForHelpOrVersion(argc, argv)) {
        // The proxy saved in the window first: --proxy and --no-proxy are read over it.
        applyProxySetting(savedProxySetting());
        return runScanCommand(argc, argv, storage::programFolder());
    }
    const std::string reason = sys::startWindowProgram(storage::programFolder(), "krastel-window", argv);
    std::fprintf(stderr, "krastel: %s\n", reason.c_str());
    return kScanFailed;
}
