#include "gui/desktop_notification.h"

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QSystemTrayIcon>
#include <QWidget>

#ifdef VK_HAVE_DBUS
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QVariantMap>
#endif

#include <mutex>

namespace {

std::mutex notifierMutex;
std::function<void(const QString&, const QString&)> customNotifier;

#ifdef VK_HAVE_DBUS
bool notifyOverBus(const QString& appName, const QString& title, const QString& body) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString service = QStringLiteral("org.freedesktop.Notifications");
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(service).value())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        service, QStringLiteral("/org/freedesktop/Notifications"), service, QStringLiteral("Notify"));
    // The installed entry's name is also its icon's: the desktop shows the program's icon and can
    // group the notification with the program.
    const QString entry = QGuiApplication::desktopFileName();
    QVariantMap hints;
    if (!entry.isEmpty())
        hints.insert(QStringLiteral("desktop-entry"), entry);
    call << appName << 0u << entry << title << body << QStringList() << hints << -1;
    // Nobody waits for the answer: the notification is a courtesy.
    return bus.send(call);
}
#endif

bool notifyByTray(QWidget* window, const QString& title, const QString& body) {
    if (!QSystemTrayIcon::isSystemTrayAvailable() || !QSystemTrayIcon::supportsMessages())
        return false;
    // One icon for the program's life, shown only while it has something to say.
    static QSystemTrayIcon* tray = nullptr;
    if (!tray) {
        tray = new QSystemTrayIcon(qApp);
        QObject::connect(tray, &QSystemTrayIcon::messageClicked, tray, [] { tray->hide(); });
    }
    tray->setIcon(window ? window->windowIcon() : QApplication::windowIcon());
    tray->show();
    tray->showMessage(title, body, QSystemTrayIcon::Information);
    return true;
}

} // namespace

void notifyDesktop(QWidget* window, const QString& title, const QString& body) {
    std::function<void(const QString&, const QString&)> notifier;
    {
        std::lock_guard lock(notifierMutex);
        notifier = customNotifier;
    }
    if (notifier) {
        notifier(title, body);
        return;
    }
#ifdef VK_HAVE_DBUS
    const QString appName =
        QApplication::applicationName().isEmpty() ? title : QApplication::applicationName();
    if (notifyOverBus(appName, title, body))
        return;
#endif
    // Without a notification service or a tray, the window asks for attention in the task bar.
    if (!notifyByTray(window, title, body) && window)
        QApplication::alert(window);
}

void setDesktopNotifier(std::function<void(const QString& title, const QString& body)> notifier) {
    std::lock_guard lock(notifierMutex);
    customNotifier = std::move(notifier);
}

QIcon programIcon(const QString& name) {
    const QString built = QStringLiteral(":/icons/") + name + QStringLiteral(".svg");
    QIcon fallback;
    if (QFile::exists(built))
        fallback.addFile(built);
    return QIcon::fromTheme(name, fallback);
}
