// Krastel's window program: one window and one scan at a time. The krastel launcher starts it for
// anything but a scan from the command line, which it still runs when started by itself.
#include "common/command_options.h"
#include "gui/chinese_translations.h"
#include "gui/command_line.h"
#include "gui/network_settings.h"
#include "krastel/cli/scan_command.h"
#include "krastel/window/krastel_window.h"
#include "storage/files.h"
#include "system/window_program.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    sys::useLauncherFolder("krastel");
    handleCommandLine(argc, argv, "krastel",
                      "Krastel, the link extractor: scans one page of the music service and saves the "
                      "address of every song it links to, one per line.",
                      scanCommandOptions());
    // The saved proxy first: --proxy and --no-proxy are read over it.
    applySavedProxy();
    if (wantsScanCommand(argc, argv))
        return runScanCommand(argc, argv, storage::programFolder());
    // Before QApplication: without a display it would abort, with one it would drop the typo unseen.
    if (const std::optional<std::string> error = windowArgumentsError(argc, argv))
        return usageError("krastel", *error, kScanUsage);
    QApplication application(argc, argv);
    installChineseQtTranslations(application);
    KrastelWindow window;
    window.runStartup();
    window.show();
    // Closing the window stops a running scan and waits for its thread, so nothing outlives main.
    return QApplication::exec();
}
