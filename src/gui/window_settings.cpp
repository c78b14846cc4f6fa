#include "gui/window_settings.h"

#include <QByteArray>
#include <QWidget>

namespace {

const QString kPlaceKey = QStringLiteral("window/geometry");

} // namespace

QSettings windowSettings(const QString& program) {
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Velmora"), program);
}

void restoreWindowPlace(QWidget& window, const QSettings& settings) {
    if (const QByteArray place = settings.value(kPlaceKey).toByteArray(); !place.isEmpty())
        window.restoreGeometry(place);
}

void saveWindowPlace(const QWidget& window, QSettings& settings) {
    settings.setValue(kPlaceKey, window.saveGeometry());
}
