// Reading a program's own options against the table its --help prints, so that what --help lists is
// exactly what the command line takes; the usage error both command lines report, and the engines'
// texts as a terminal shows them.
#pragma once

#include "common/help_option.h"
#include "platform/bytes.h"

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

// Says the usage error on standard error, with the way to --help, and returns status.
int usageError(std::string_view program, const std::string& reason, int status);

// A text of the engines (code page 936 extended by GB18030, CR LF breaks inside messages) in UTF-8
// with the line breaks a terminal expects.
std::string terminalText(const Text& text);
