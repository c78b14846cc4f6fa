/*
 * Reads and writes the proxy address and receive limit in Velmora's settings file, each call
 * opening that file afresh, and hands a proxy to the transport through applyProxySetting.
 */
#include "gui/network_settings.h"

#include "common/saved_settings.h"
#include "gui/window_settings.h"

#include <QSettings>

namespace {

const QString kProxyKey = QStringLiteral("network/proxy");
const QString kRateLimitKey = QStringLiteral("network/rateLimit");

// Velmora's file: the window that sets them is Velmora's, and Krastel reads the proxy from there too.
QSettings sharedSettings() {
    return windowSettings(QStringLiteral("Velmora"));
}

} // namespace

QString savedProxy() {
    // Trimmed on reading as on saving, so stray spaces never reach the transport.
    return sharedSettings().value(kProxyKey).toString().trimmed();
}

void saveProxy(const QString& address) {
    QSettings settings = sharedSettings();
    settings.setValue(kProxyKey, address.trimmed());
}

void applyProxy(const QString& address) {
    applyProxySetting(address.toStdString());
}

void applySavedProxy() {
    applyProxy(savedProxy());
}

int savedRateLimit() {
    bool read = false;
    const int kib = sharedSettings().value(kRateLimitKey).toInt(&read);
    // A missing, non-numeric, zero or negative value reads as 0, no limit: 256 gives 256.
    return read && kib > 0 ? kib : 0;
}

void saveRateLimit(int kibPerSecond) {
    QSettings settings = sharedSettings();
    settings.setValue(kRateLimitKey, kibPerSecond);
}
