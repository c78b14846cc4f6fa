// Where both windows keep what the user left them: one INI file per program in the user's config
// folder ("Velmora/<program>.ini"), with the window's place and size under one key per display scale.
#pragma once

#include <QSettings>
#include <QString>

class QWidget;

QSettings windowSettings(const QString& program);

// The key under which something measured in the window's pixels is kept at its current scale.
QString scaledSettingsKey(const QWidget& window, const QString& key);

// Puts the window where the settings say it was left; without a saved place it stays as it is.
void restoreWindowPlace(QWidget& window, const QSettings& settings);
void saveWindowPlace(const QWidget& window, QSettings& settings);
