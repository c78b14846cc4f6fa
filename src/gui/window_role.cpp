/*
 * Keeps a mutex-guarded set of class names and, on the first name added, installs an accessibility
 * factory that gives top-level widgets of those classes the window role.
 */
#include "gui/window_role.h"

#include <QAccessibleWidget>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QWidget>

namespace {

QMutex classesMutex;
QSet<QString>& windowClasses() {
    static QSet<QString> classes;
    return classes;
}

QAccessibleInterface* windowFactory(const QString& className, QObject* object) {
    {
        QMutexLocker lock(&classesMutex);
        if (!windowClasses().contains(className))
            return nullptr;
    }
    auto* widget = qobject_cast<QWidget*>(object);
    // A widget of a listed class that is not top-level gets no interface here, so Qt's default
    // applies.
    if (!widget || !widget->isWindow())
        return nullptr;
    return new QAccessibleWidget(widget, QAccessible::Window);
}

} // namespace

void reportAsWindow(const char* className) {
    QMutexLocker lock(&classesMutex);
    const bool first = windowClasses().isEmpty();
    windowClasses().insert(QString::fromLatin1(className));
    if (first)
        QAccessible::installFactory(windowFactory);
}
