// Velmora, the batch downloader. A batch from the command line runs here and loads no Qt, so it starts
// at once; the window, --help and --version belong to the window program this process becomes.
#include "common/command_options.h"
#include "common/saved_settings.h"
#include "net/http_transport.h"
#include "storage/files.h"
#include "system/window_program.h"
#include "velmora/cli/download_command.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (wantsDownloadCommand(argc, argv) && !mayAskForHelpOrVersion(argc, argv)) {
        net::initHttp();
        // The proxy saved in the window first: --proxy and --no-proxy are read over it.
        applyProxySetting(savedProxySetting());
        return runDownloadCommand(argc, argv, storage::programFolder());
    }
    const std::string reason = sys::startWindowProgram(storage::programFolder(), "velmora-window", argv);
    std::fprintf(stderr, "velmora: %s\n", reason.c_str());
    return 1;
}
