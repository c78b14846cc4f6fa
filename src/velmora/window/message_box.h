// Velmora's prompts through MessageBox_Show of the Message module, loaded beside the program on
// first use.
#pragma once

#include "base/bytes.h"

using MessageBoxShowFunction = int (*)(const char* title, const char* heading, const char* body, int, int,
                                       int);

// The module's file name.
inline constexpr const char* kMessageModuleName = "libMessage.so";
inline constexpr const char* kMessageBoxExport = "MessageBox_Show";

// Loads the module from the folder (or, failing that, by name from the library path) and resolves
// its export. Null on failure, with the reason in error.
MessageBoxShowFunction loadMessageBoxShow(const Text& folder, Text* error = nullptr);

// Shows a prompt (texts in code page 936) and returns the answer; 5 means accepted. Callable from any
// thread. The first call loads the module from the program folder; when that fails the program shows
// an error naming the module and its export and ends.
int showMessageBox(const Text& title, const Text& heading, const Text& body, int icon, int buttons,
                   int defaultButton);
