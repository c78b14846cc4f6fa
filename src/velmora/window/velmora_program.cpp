#include "velmora/window/velmora_program.h"

#include "velmora/window/velmora_window.h"

#include <QApplication>

int runVelmoraProgram(QApplication& app, VelmoraWindow& window) {
    // Also during start-up: a refused update prompt closes the window before the event loop runs.
    bool closed = false;
    QObject::connect(&window, &VelmoraWindow::closed, &app, [&closed, &app] {
        closed = true;
        app.quit();
    });
    window.runStartup();
    // The update prompt's refusal closes the window through a queued call: let it arrive first.
    QCoreApplication::processEvents();
    if (closed)
        return 0;
    window.show();
    return app.exec();
}
