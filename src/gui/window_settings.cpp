#include "gui/window_settings.h"

#include <QByteArray>
#include <QWidget>

QString scaledSettingsKey(const QWidget& window, const QString& key) {
    // A place and size left at one scale are kept for that scale: a start at another one (whose
    // logical screen is smaller or larger) neither takes them nor overwrites them.
    const qreal scale = window.devicePixelRatioF();
    if (qFuzzyCompare(scale, 1.0))
        return key;
    return key + QLatin1Char('@') + QString::number(scale);
}

QSettings windowSettings(const QString& program) {
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Velmora"), program);
}

void restoreWindowPlace(QWidget& window, const QSettings& settings) {
    if (const QByteArray place =
            settings.value(scaledSettingsKey(window, QStringLiteral("window/geometry"))).toByteArray();
        !place.isEmpty())
        window.restoreGeometry(place);
}

void saveWindowPlace(const QWidget& window, QSettings& settings) {
    settings.setValue(scaledSettingsKey(window, QStringLiteral("window/geometry")), window.saveGeometry());
}
