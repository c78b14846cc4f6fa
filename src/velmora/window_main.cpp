// Velmora's window program: one window, one dispatcher per Download, one worker per song. The velmora
// launcher starts it for anything but a batch from the command line, which it still runs when started
// by itself.
#include "common/command_options.h"
#include "gui/chinese_translations.h"
#include "gui/command_line.h"
#include "gui/network_settings.h"
#include "net/http_transport.h"
#include "storage/files.h"
#include "system/memory_use.h"
#include "system/window_program.h"
#include "velmora/cli/download_command.h"
#include "velmora/window/velmora_program.h"
#include "velmora/window/velmora_window.h"

#include <QApplication>

int main(int argc, char** argv) {
    sys::useLauncherFolder("velmora");
    // A click on a column of a million rows sorts them anew: its buffers should not be fresh memory.
    sys::keepFreedMemoryForReuse();
    handleCommandLine(argc, argv, "velmora",
                      "Velmora, the batch downloader: imports a file of song page addresses and downloads "
                      "each song's audio and lyrics into its Music folder.",
                      downloadCommandOptions());
    net::initHttp();
    // The saved proxy first: --proxy and --no-proxy are read over it.
    applySavedProxy();
    if (wantsDownloadCommand(argc, argv))
        return runDownloadCommand(argc, argv, storage::programFolder());
    // Before QApplication: without a display it would abort, with one it would drop the typo unseen.
    if (const std::optional<std::string> error = windowArgumentsError(argc, argv))
        return usageError("velmora", *error, kBatchUsage);
    QApplication app(argc, argv);
    installChineseQtTranslations(app);
    VelmoraWindow window;
    return runVelmoraProgram(app, window);
}
