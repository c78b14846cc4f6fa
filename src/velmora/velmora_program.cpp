#include "velmora/velmora_program.h"

#include "velmora/velmora_window.h"

#include <QApplication>

#include <cstdlib>

void runVelmoraProgram(QApplication& app, VelmoraWindow& window) {
    // Also during start-up: a refused update prompt closes the window before the event loop runs.
    QObject::connect(&window, &VelmoraWindow::closed, &window, [] { std::_Exit(EXIT_SUCCESS); });
    window.runStartup();
    window.show();
    app.exec();
    std::_Exit(EXIT_SUCCESS);
}
