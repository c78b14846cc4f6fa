// Velmora, the batch downloader: one window, one dispatcher per Download, one worker per song; or the
// same batch from the command line.
#include "common/command_options.h"
#include "gui/chinese_translations.h"
#include "gui/command_line.h"
#include "gui/network_settings.h"
#include "platform/files.h"
#include "platform/http_transport.h"
#include "velmora/cli/download_command.h"
#include "velmora/window/velmora_program.h"
#include "velmora/window/velmora_window.h"

#include <QApplication>

int main(int argc, char** argv) {
    handleCommandLine(argc, argv, "velmora",
                      "Velmora, the batch downloader: imports a file of song page addresses and downloads "
                      "each song's audio and lyrics into its Music folder.",
                      downloadCommandOptions());
    platform::initHttp();
    // The saved proxy first: --proxy and --no-proxy are read over it.
    applySavedProxy();
    if (wantsDownloadCommand(argc, argv))
        return runDownloadCommand(argc, argv, platform::programFolder());
    // Before QApplication: without a display it would abort, with one it would drop the typo unseen.
    if (const std::optional<std::string> error = windowArgumentsError(argc, argv))
        return usageError("velmora", *error, kBatchUsage);
    QApplication app(argc, argv);
    installChineseQtTranslations(app);
    VelmoraWindow window;
    return runVelmoraProgram(app, window);
}
