// The demo service run as a child process on a free loopback port, writing what it serves into a folder.
#pragma once

#include <QProcess>
#include <QString>

class DemoServiceProcess {
  public:
    // Starts the service and waits for its port; port() is 0 when it did not start.
    explicit DemoServiceProcess(const QString& servedFolder);
    ~DemoServiceProcess();
    DemoServiceProcess(const DemoServiceProcess&) = delete;
    DemoServiceProcess& operator=(const DemoServiceProcess&) = delete;

    int port() const { return port_; }
    QString hostAndPort() const { return QStringLiteral("127.0.0.1:%1").arg(port_); }
    // Sends SIGTERM and waits; true when the service ended by itself with exit code 0.
    bool stop();

  private:
    QProcess process_;
    int port_ = 0;
};
