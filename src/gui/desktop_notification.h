// A short desktop notification for an event the user may have turned away from (a run that ended
// while the window was in the background): the freedesktop notification service where the session
// bus has one, otherwise a tray icon's message, otherwise the window's urgency hint.
#pragma once

#include <QString>

#include <functional>

class QWidget;

// Shows the notification; the window lends it its icon and title. Never fails loudly.
void notifyDesktop(QWidget* window, const QString& title, const QString& body);

// Replaces how notifications are shown (tests record them); an empty function restores the default.
void setDesktopNotifier(std::function<void(const QString& title, const QString& body)> notifier);

// The window's program icon: the installed theme's, else the one built into the program. Null where
// neither can be drawn (no SVG support), which leaves the desktop's default.
class QIcon;
QIcon programIcon(const QString& name);
