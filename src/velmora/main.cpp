#include "gui/chinese_translations.h"
#include "platform/http_transport.h"
#include "velmora/velmora_program.h"
#include "velmora/velmora_window.h"

#include <QApplication>

int main(int argc, char** argv) {
    platform::initHttp();
    QApplication app(argc, argv);
    installChineseQtTranslations(app);
    VelmoraWindow window;
    runVelmoraProgram(app, window);
}
