/*
 * Reports whether a desktop opener exists: a check set by setDesktopCanOpen wins, otherwise
 * xdg-open must be on the search path.
 */
#include "gui/desktop_open.h"

#include <QStandardPaths>
#include <QString>

#include <mutex>

namespace {

std::mutex checkMutex;
std::function<bool()> customCheck;

} // namespace

bool desktopCanOpen() {
    std::function<bool()> check;
    {
        std::lock_guard lock(checkMutex);
        // Copied so the check runs outside the lock.
        check = customCheck;
    }
    if (check)
        return check();
    return !QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty();
}

void setDesktopCanOpen(std::function<bool()> check) {
    std::lock_guard lock(checkMutex);
    customCheck = std::move(check);
}
