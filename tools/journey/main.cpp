// journey [--program-folder DIR] [--album ADDRESS] [--threads N] [--screenshots DIR]
//         [--screenshot-prefix TEXT] [--timeout SECONDS]
// Runs Krastel's scan and Velmora's import and download through the real windows, answering every
// message box, prints each task row and saves a screenshot of each window. Needs MUSIC_SITE.
#include "journey.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace {

void print(const QString& line) {
    std::fputs(line.toUtf8().append('\n').constData(), stdout);
    std::fflush(stdout);
}

// A new folder that outlives the run, for what the user is to look at afterwards.
QString keptTemporaryFolder(const QString& pattern) {
    QTemporaryDir folder(QDir::temp().filePath(pattern));
    folder.setAutoRemove(false);
    return folder.isValid() ? folder.path() : QString();
}

// The offscreen platform warns about every window hint it ignores; the journey's output stays readable.
void dropPlatformHintWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtWarningMsg && message.startsWith(QLatin1String("This plugin does not support"))) {
        return;
    }
    std::fputs(qFormatLogMessage(type, context, message).toLocal8Bit().append('\n').constData(), stderr);
}

} // namespace

int main(int argc, char** argv) {
    // Without a display the windows are drawn offscreen; screenshots work either way.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsEmpty("DISPLAY") ? "offscreen" : "xcb");
    }
    qInstallMessageHandler(dropPlatformHintWarnings);
    QApplication application(argc, argv);
    // The windows keep their settings in a folder of the journey's own, never in the user's.
    const QTemporaryDir settingsFolder;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsFolder.path());

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Krastel's scan and Velmora's download, driven through their windows."));
    parser.addHelpOption();
    const QCommandLineOption folderOption(
        QStringLiteral("program-folder"),
        QStringLiteral("Both programs' folder: the link file and Music land here."), QStringLiteral("dir"));
    const QCommandLineOption albumOption(QStringLiteral("album"), QStringLiteral("The page Krastel scans."),
                                         QStringLiteral("address"));
    const QCommandLineOption threadsOption(QStringLiteral("threads"),
                                           QStringLiteral("Velmora's thread count."), QStringLiteral("n"),
                                           QStringLiteral("3"));
    const QCommandLineOption screenshotsOption(QStringLiteral("screenshots"),
                                               QStringLiteral("Folder for the window screenshots."),
                                               QStringLiteral("dir"));
    const QCommandLineOption prefixOption(QStringLiteral("screenshot-prefix"),
                                          QStringLiteral("Put before each screenshot's file name."),
                                          QStringLiteral("text"));
    const QCommandLineOption timeoutOption(QStringLiteral("timeout"),
                                           QStringLiteral("Seconds for the whole journey."),
                                           QStringLiteral("seconds"), QStringLiteral("45"));
    parser.addOptions(
        {folderOption, albumOption, threadsOption, screenshotsOption, prefixOption, timeoutOption});
    parser.process(application);

    const QString site = qEnvironmentVariable("MUSIC_SITE");
    if (site.isEmpty()) {
        print(QStringLiteral("journey: set MUSIC_SITE to the demo service's host:port"));
        return 2;
    }
    JourneyOptions options;
    options.programFolder = parser.isSet(folderOption)
                                ? parser.value(folderOption)
                                : keptTemporaryFolder(QStringLiteral("journey-programs-XXXXXX"));
    options.albumAddress =
        parser.isSet(albumOption) ? parser.value(albumOption) : QStringLiteral("http://%1/album/1").arg(site);
    options.threads = parser.value(threadsOption).toInt();
    options.screenshotFolder = parser.isSet(screenshotsOption)
                                   ? parser.value(screenshotsOption)
                                   : keptTemporaryFolder(QStringLiteral("journey-screenshots-XXXXXX"));
    options.screenshotPrefix = parser.value(prefixOption);
    options.timeoutMs = parser.value(timeoutOption).toInt() * 1000;
    if (options.programFolder.isEmpty() || !QDir().mkpath(options.programFolder)) {
        print(QStringLiteral("journey: cannot make the program folder"));
        return 2;
    }
    options.programFolder = QDir(options.programFolder).absolutePath();

    print(QStringLiteral("Krastel scans %1").arg(options.albumAddress));
    const JourneyResult result = runJourney(options);
    for (const QString& message : result.messages) {
        print(QStringLiteral("  message box  %1").arg(message));
    }
    print(QStringLiteral("Link file: %1").arg(result.linkFilePath));
    print(QStringLiteral("Velmora's task list (%1 threads, lyrics and text lyrics ticked):")
              .arg(options.threads));
    print(QStringLiteral("ID | Link | SongName | ArtistName | State"));
    for (const auto& row : result.rows) {
        print(rowLine(row));
    }
    print(QStringLiteral("Music folder: %1")
              .arg(QDir(options.programFolder).filePath(QStringLiteral("Music"))));
    print(QStringLiteral("Screenshots:  %1").arg(options.screenshotFolder));
    if (!result.completed) {
        print(QStringLiteral("journey failed: %1").arg(result.failure));
    }
    // Like the programs, end at once: no window is torn down under a thread that is just finishing.
    std::fflush(nullptr);
    std::_Exit(result.completed ? EXIT_SUCCESS : EXIT_FAILURE);
}
