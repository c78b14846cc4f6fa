// Reading a program's own options against the table its --help prints, so that what --help lists is
// exactly what the command line takes; the usage error both command lines report, and the engines'
// texts as a terminal shows them.
#pragma once

#include "base/bytes.h"
#include "common/help_option.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// The options given, each under its long (last) name.
struct CommandOptions {
    std::map<std::string, std::string, std::less<>> values;
    std::set<std::string, std::less<>> switches;

    std::optional<std::string> value(std::string_view name) const;
    bool has(std::string_view name) const { return switches.contains(name); }
};

// Reads "--name VALUE", "--name=VALUE", a one-letter "-n VALUE" or "-nVALUE", and switches (options
// without a value name). An option given twice, a switch with a value, a value missing, an unknown
// option or any other argument is a usage error: its reason comes back instead.
std::variant<CommandOptions, std::string> readCommandOptions(int argc, char** argv,
                                                             const std::vector<HelpOption>& table);

// True when an argument before "--" names one of the table's options.
bool namesAnOption(int argc, char** argv, const std::vector<HelpOption>& table);

// True when an argument may ask for --help or --version: every spelling Qt's parser takes for them
// (-h, -?, --help, --help-all, -v, --version), single-dash words read as long options.
bool mayAskForHelpOrVersion(int argc, char** argv);

// Says the usage error on standard error, with the way to --help, and returns status.
int usageError(std::string_view program, const std::string& reason, int status);

// Why the arguments cannot go to a window: an argument that is neither one of Qt's own window options
// (-platform NAME, -style NAME, -reverse, ...) nor anything else a window takes. Empty when they can.
// Read before any Qt object exists, so a typo is a usage error with or without a display.
std::optional<std::string> windowArgumentsError(int argc, char** argv);

// UTF-8 text made safe for a terminal: every character stays visible, but no control character
// (C0, DEL, C1, the bidirectional controls) reaches it; each is written as an escape the way `ls`
// shows such names ("\e", "\t", "\x07", "\u202E"). Line feeds stay when keepLineFeeds is true.
std::string escapeControls(std::string_view utf8, bool keepLineFeeds = false);

// A JSON text with the control characters its encoder leaves raw (DEL, C1, the bidirectional
// controls) written as \u escapes too, so a JSON line shown on a terminal cannot act on it either.
std::string jsonControlsEscaped(std::string_view json);

// A text of the engines (code page 936 extended by GB18030, CR LF breaks inside messages) in UTF-8
// with the line breaks a terminal expects and its control characters escaped.
std::string terminalText(const Text& text);
