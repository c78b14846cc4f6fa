/*
 * Runs the demo service as a child process, forwards its standard error, and learns its port from
 * the first stdout line, "port N". port_ stays 0 if the process does not start within 5 seconds or
 * the line does not match. stop() asks the process to end and reports whether it exited normally
 * with code 0. The destructor kills anything still running.
 */
#include "demo_service_process.h"

#include <QRegularExpression>

DemoServiceProcess::DemoServiceProcess(const QString& servedFolder) {
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QStringLiteral(VK_DEMO_SERVICE), {QStringLiteral("--dump"), servedFolder});
    // The service prepares and dumps everything before it prints its port.
    if (!process_.waitForStarted(5000)) {
        return;
    }
    QByteArray firstLine;
    while (!firstLine.contains('\n') && process_.waitForReadyRead(10000)) {
        firstLine += process_.readAllStandardOutput();
    }
    const auto match =
        QRegularExpression(QStringLiteral("^port (\\d+)\\n")).match(QString::fromLatin1(firstLine));
    if (match.hasMatch()) {
        port_ = match.captured(1).toInt();
    }
}

DemoServiceProcess::~DemoServiceProcess() {
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

bool DemoServiceProcess::stop() {
    if (process_.state() == QProcess::NotRunning) {
        return false;
    }
    process_.terminate();
    if (!process_.waitForFinished(5000)) {
        return false;
    }
    return process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0;
}
