// The proxy the window saves with Qt is the one the command lines read without it.
#include "common/saved_settings.h"
#include "gui/network_settings.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>

namespace {

class NetworkSettingsTest : public QObject {
    Q_OBJECT
  private slots:
    void theCommandLinesReadWhatTheWindowSaved() {
        QTemporaryDir config;
        QVERIFY(config.isValid());
        // Pointing the config home at an empty temporary folder gives both readers a fresh
        // settings file, so the first read is empty.
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        QCOMPARE(QString::fromStdString(savedProxySetting()), QString());
        // Separators, quotes, a backslash, non-ASCII, padding and the empty string are each saved
        // and read back in turn.
        const QString addresses[] = {
            QStringLiteral("http://127.0.0.1:8080"),
            QStringLiteral("socks5h://proxy.example:1080"),
            QStringLiteral("http://u:p;w,x=y@h:3128"),
            QStringLiteral("@odd"),
            QStringLiteral("back\\slash\"quote"),
            QStringLiteral("http://\u4e2d.example:1"),
            QStringLiteral("  spaced  "),
            QString(),
        };
        for (const QString& address : addresses) {
            saveProxy(address);
            QCOMPARE(QString::fromStdString(savedProxySetting()), savedProxy());
        }
        // Cleared so that nothing run later in the process reads the temporary folder.
        qunsetenv("XDG_CONFIG_HOME");
    }
};

} // namespace

// These checks need no widgets, so only a core application runs.
QTEST_GUILESS_MAIN(NetworkSettingsTest)
#include "network_settings_test.moc"
