#include "gui/command_line.h"

#include "common/command_options.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QString>
#include <QStringList>

namespace {

void answerHelpOrVersion(int argc, char** argv, const char* programName, const char* description,
                         const std::vector<HelpOption>& options) {
    // A core application of its own: a widgets application would need a display just to print help.
    int count = argc;
    QCoreApplication application(count, argv);
    QCoreApplication::setApplicationName(QString::fromUtf8(programName));
    QCoreApplication::setApplicationVersion(QStringLiteral(VK_VERSION));
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromUtf8(description));
    parser.addHelpOption();
    parser.addVersionOption();
    for (const HelpOption& option : options) {
        QStringList names;
        for (const std::string& name : option.names)
            names << QString::fromStdString(name);
        parser.addOption(QCommandLineOption(names, QString::fromUtf8(option.description),
                                            QString::fromUtf8(option.valueName)));
    }
    // Other options are left alone: the widgets application takes its own (-platform, -reverse, ...),
    // which must not read as bundles of one-letter options such as -v.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.parse(QCoreApplication::arguments());
    if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all")))
        parser.showHelp(0);
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();
}

} // namespace

void handleCommandLine(int argc, char** argv, const char* programName, const char* description,
                       const std::vector<HelpOption>& options) {
    if (mayAskForHelpOrVersion(argc, argv))
        answerHelpOrVersion(argc, argv, programName, description, options);
    // Lets the desktop match the program's windows to its installed entry and icon.
    QString program = QString::fromUtf8(programName);
    program[0] = program[0].toUpper();
    QGuiApplication::setDesktopFileName(QStringLiteral("net.velmora.") + program);
}
