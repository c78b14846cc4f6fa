// Asks the desktop to open an address or a file.
#pragma once

#include "base/bytes.h"

#include <functional>

// Opens the target (code page 936) with the desktop's handler; reports nothing.
void openInShell(const Text& target);

// Replaces how targets are opened (tests record them instead); an empty function restores the default.
void setShellOpener(std::function<void(const Text&)> opener);
