// Screen readers hear a program's top-level window as a window: a plain QWidget would be announced
// as a client area with no window around it.
#pragma once

// Reports every widget of the named class (a top-level window class) with the window role. Call
// before the first such widget is shown; repeated calls for the same class do nothing more.
void reportAsWindow(const char* className);
