// Where both windows keep what the user left them: one INI file per program in the user's config
// folder ("Velmora/<program>.ini"), with the window's place and size under one key.
#pragma once

#include <QSettings>
#include <QString>

class QWidget;

QSettings windowSettings(const QString& program);

// Puts the window where the settings say it was left; without a saved place it stays as it is.
void restoreWindowPlace(QWidget& window, const QSettings& settings);
void saveWindowPlace(const QWidget& window, QSettings& settings);
