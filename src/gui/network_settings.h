// The network settings both programs share, kept in Velmora's settings file: the proxy address (empty:
// the environment's) and the receive limit of Velmora's runs.
#pragma once

#include <QString>

QString savedProxy();
void saveProxy(const QString& address);
// Points the transport at the saved proxy; a command line's --proxy or --no-proxy is read after it.
void applySavedProxy();
// The transport's proxy for an address as the window takes it: empty, or one that cannot be an
// address, leaves the choice to the environment.
void applyProxy(const QString& address);

// KiB a second, 0 for no limit.
int savedRateLimit();
void saveRateLimit(int kibPerSecond);
