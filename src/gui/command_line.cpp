#include "gui/command_line.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QString>

void handleCommandLine(int argc, char** argv, const char* programName, const char* description) {
    // A core application of its own: a widgets application would need a display just to print help.
    int count = argc;
    QCoreApplication application(count, argv);
    QCoreApplication::setApplicationName(QString::fromUtf8(programName));
    QCoreApplication::setApplicationVersion(QStringLiteral(VK_VERSION));
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromUtf8(description));
    parser.addHelpOption();
    parser.addVersionOption();
    // Other options are left alone: the widgets application takes its own (-platform, -reverse, ...),
    // which must not read as bundles of one-letter options such as -v.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.parse(QCoreApplication::arguments());
    if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all")))
        parser.showHelp(0);
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();
    // Lets the desktop match the program's windows to its installed entry and icon.
    QString program = QString::fromUtf8(programName);
    program[0] = program[0].toUpper();
    QGuiApplication::setDesktopFileName(QStringLiteral("net.velmora.") + program);
}
