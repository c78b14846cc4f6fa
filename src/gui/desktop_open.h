// Whether the desktop can open a folder or an address at all, so a window can say so instead of
// staying silent when nothing would open.
#pragma once

#include <functional>

// True when a desktop opener (xdg-open) can be found on the search path.
bool desktopCanOpen();

// Replaces the check (tests); an empty function restores the default.
void setDesktopCanOpen(std::function<bool()> check);
