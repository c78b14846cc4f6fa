// The one setting the command lines take from the window's settings file without Qt: the saved proxy.
// The file is the INI file Qt's settings class writes (~/.config/Velmora/Velmora.ini).
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The value of `key` in `[section]` of an INI text as Qt's settings class writes it: quotes and
// backslash escapes undone, a leading "@@" read as "@". nullopt when the key is missing or its value is
// no single text (a list, or a typed value such as @ByteArray(...)). The last assignment wins.
std::optional<std::string> settingsFileText(std::string_view file, std::string_view section,
                                            std::string_view key);

// The proxy saved in the window; empty when none is saved or the file cannot be read.
std::string savedProxySetting();

// The transport's proxy for an address as the window saved it: empty, or one that cannot be an address,
// leaves the choice to the environment.
void applyProxySetting(std::string_view address);
