// Krastel, the link extractor: one window, one scan thread per click.
#include "gui/chinese_translations.h"
#include "gui/command_line.h"
#include "krastel/krastel_window.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[]) {
    handleCommandLine(argc, argv, "krastel",
                      "Krastel, the link extractor: scans one page of the music service and saves the "
                      "address of every song it links to, one per line.");
    QApplication application(argc, argv);
    installChineseQtTranslations(application);
    KrastelWindow window;
    window.runStartup();
    window.show();
    const int code = QApplication::exec();
    // Scan threads may still be running: the process ends at once instead of unwinding under them.
    std::fflush(nullptr);
    std::_Exit(code);
}
