/*
 * Parses a command line against a table of HelpOption entries, each with one or more names and an
 * optional value name, into switches and named values, and reports mistakes as messages. named
 * matches one argument to an option, and readCommandOptions and namesAnOption both build on it;
 * usageError prints such a message. windowArgumentsError instead checks arguments against a fixed
 * list of window-system options. The rest prepares text for a terminal or for JSON. codePointAt
 * decodes UTF-8 one sequence at a time, so that escapeControls and jsonControlsEscaped can replace
 * control, C1 and bidirectional-control characters with visible escapes.
 */
#include "common/command_options.h"

#include "text/codepages.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace {

// The option an argument names and its value when written in the same argument ("--links=FILE").
struct Named {
    const HelpOption* option = nullptr;
    std::optional<std::string_view> value;
};

// Tries every name of every option in table order and returns the first match; a one-letter name
// is a short option, and any longer name is a long option.
Named named(std::string_view argument, const std::vector<HelpOption>& table) {
    for (const HelpOption& option : table) {
        for (const std::string& name : option.names) {
            if (name.size() == 1) {
                // "-o FILE", or "-oFILE" for an option that takes a value.
                if (argument.size() < 2 || argument[0] != '-' || argument[1] != name[0])
                    continue;
                if (argument.size() == 2)
                    return {&option, std::nullopt};
                // An attached value must not start with a dash, so "-o-x" does not match this name
                // and the search goes on.
                if (!option.valueName.empty() && argument[2] != '-')
                    return {&option, argument.substr(2)};
                continue;
            }
            // The name is tested as a prefix, so "--linksX" gets past this test for the name
            // "links" and is refused below, because what follows is neither empty nor starts with
            // '='.
            if (!argument.starts_with("--") || !argument.substr(2).starts_with(name))
                continue;
            const std::string_view rest = argument.substr(2 + name.size());
            if (rest.empty())
                return {&option, std::nullopt};
            if (rest[0] == '=')
                return {&option, rest.substr(1)};
        }
    }
    // The option stays null here, which callers take to mean no option was named.
    return {};
}

} // namespace

std::optional<std::string> CommandOptions::value(std::string_view name) const {
    const auto found = values.find(name);
    return found == values.end() ? std::nullopt : std::optional(found->second);
}

std::variant<CommandOptions, std::string> readCommandOptions(int argc, char** argv,
                                                             const std::vector<HelpOption>& table) {
    CommandOptions read;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        const Named given = named(argument, table);
        // A lone "-" is reported as an unexpected argument, and anything else starting with '-' as
        // an unknown option; "--" is not treated specially.
        if (!given.option)
            return (argument.starts_with("-") && argument != "-" ? "unknown option '"
                                                                 : "unexpected argument '") +
                   std::string(argument) + "'";
        // Options are stored under their last name, so a short and a long spelling of one option
        // land in the same key.
        const std::string& name = given.option->names.back();
        if (given.option->valueName.empty()) {
            if (given.value)
                return "option '--" + name + "' takes no value";
            read.switches.insert(name); // a switch said twice is still on
            continue;
        }
        std::string value;
        // The value comes from the same argument, or else from the next one, even when that next
        // argument starts with a dash.
        if (given.value)
            value = *given.value;
        else if (i + 1 < argc)
            value = argv[++i];
        else
            return "option '" + std::string(argument) + "' needs a value";
        // emplace refuses a second value for the same option rather than overwriting the first.
        if (!read.values.emplace(name, std::move(value)).second)
            return "option '--" + name + "' given twice";
    }
    return read;
}

bool namesAnOption(int argc, char** argv, const std::vector<HelpOption>& table) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        // Arguments after "--" are not checked for options.
        if (argument == "--")
            break;
        if (named(argument, table).option)
            return true;
    }
    return false;
}

int usageError(std::string_view program, const std::string& reason, int status) {
    const std::string name(program);
    // The reason quotes what was typed, which may hold anything a shell can pass.
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", name.c_str(),
                 escapeControls(reason).c_str(), name.c_str());
    return status;
}

// Every argument must be an option here; a value given separately is skipped by advancing i.
std::optional<std::string> windowArgumentsError(int argc, char** argv) {
    // Qt's own options for every window, with and without a value; either dash count is taken.
    static constexpr std::array<std::string_view, 14> kWithValue{
        "platform",    "platformpluginpath", "platformtheme", "plugin",   "qwindowgeometry",
        "qwindowicon", "qwindowtitle",       "display",       "geometry", "title",
        "style",       "stylesheet",         "session",       "name"};
    static constexpr std::array<std::string_view, 6> kSwitches{"reverse", "widgetcount", "nograb",
                                                               "dograb",  "sync",        "qmljsdebugger"};
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (!argument.starts_with("-") || argument == "-" || argument == "--")
            return "unexpected argument '" + std::string(argument) + "'";
        // Both one and two leading dashes are accepted, and any value after '=' is cut off before
        // the name is looked up.
        std::string_view name = argument.substr(argument.starts_with("--") ? 2 : 1);
        const std::size_t equals = name.find('=');
        const bool valueGiven = equals != std::string_view::npos;
        name = name.substr(0, equals);
        // A switch written with "=value" is still accepted, and its value is ignored.
        if (std::find(kSwitches.begin(), kSwitches.end(), name) != kSwitches.end())
            continue;
        if (std::find(kWithValue.begin(), kWithValue.end(), name) == kWithValue.end())
            return "unknown option '" + std::string(argument) + "'";
        if (!valueGiven && ++i >= argc)
            return "option '" + std::string(argument) + "' needs a value";
    }
    return std::nullopt;
}

namespace {

// The code point of the UTF-8 sequence at `at` and its length; an invalid byte is itself, length 1.
std::pair<char32_t, std::size_t> codePointAt(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned char lead = byte(0);
    // Lead bytes below 0xC2 (ASCII, continuation bytes and the overlong leads 0xC0 and 0xC1) and
    // from 0xF5 up are taken as single bytes.
    const std::size_t length = lead < 0xC2 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 1;
    // A sequence that would run past the end is returned as its lead byte alone.
    if (length == 1 || at + length > text.size())
        return {lead, 1};
    // 0x7F >> length keeps the lead byte's payload bits: 0x1F (5 bits) for length 2, 0x0F (4 bits)
    // for 3, and 0x07 (3 bits) for 4.
    char32_t value = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        // On a bad continuation byte only the lead byte is consumed, so the following byte is
        // decoded afresh.
        if ((byte(i) & 0xC0) != 0x80)
            return {lead, 1};
        value = (value << 6) | (byte(i) & 0x3F);
    }
    return {value, length};
}

bool isBidiControl(char32_t c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

// For example, hex(0x1B, 2) gives "1B"; digits beyond the given count are dropped.
std::string hex(unsigned value, int digits) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text(static_cast<std::size_t>(digits), '0');
    for (int i = digits - 1; i >= 0; --i, value >>= 4)
        text[static_cast<std::size_t>(i)] = kDigits[value & 0xF];
    return text;
}

} // namespace

std::string escapeControls(std::string_view utf8, bool keepLineFeeds) {
    std::string shown;
    shown.reserve(utf8.size());
    for (std::size_t at = 0; at < utf8.size();) {
        const auto [c, length] = codePointAt(utf8, at);
        // With keepLineFeeds a line feed passes through unchanged; every other C0 control and DEL
        // is escaped.
        if (c == '\n' && keepLineFeeds) {
            shown += '\n';
        } else if (c < 0x20 || c == 0x7F) {
            switch (c) {
            case '\t':
                shown += "\\t";
                break;
            case '\n':
                shown += "\\n";
                break;
            case '\r':
                shown += "\\r";
                break;
            case 0x1B:
                shown += "\\e";
                break;
            default:
                shown += "\\x" + hex(c, 2);
            }
        } else if (c >= 0x80 && length == 1) {
            shown += "\\x" + hex(c, 2); // a byte that is no UTF-8: some terminals read 0x9B as CSI
        } else if ((c >= 0x80 && c <= 0x9F) || isBidiControl(c)) {
            shown += "\\u" + hex(c, 4);
        } else {
            shown.append(utf8.substr(at, length));
        }
        at += length;
    }
    return shown;
}

std::string jsonControlsEscaped(std::string_view json) {
    std::string escaped;
    escaped.reserve(json.size());
    for (std::size_t at = 0; at < json.size();) {
        const auto [c, length] = codePointAt(json, at);
        // Only DEL, C1 controls and bidi controls are escaped, while C0 controls and invalid bytes
        // pass through; length 2 separates a real C1 character from a lone byte between 0x80 and
        // 0x9F.
        if (c == 0x7F || (c >= 0x80 && c <= 0x9F && length == 2) || isBidiControl(c))
            escaped += "\\u" + hex(c, 4);
        else
            escaped.append(json.substr(at, length));
        at += length;
    }
    return escaped;
}

std::string terminalText(const Text& text) {
    // The text is converted from its code page to UTF-8 and each CRLF is reduced to LF, so line
    // breaks survive without a \r shown beside them; a lone carriage return is still escaped.
    std::string converted = gb18030ToUtf8(text);
    for (std::size_t at = 0; (at = converted.find("\r\n", at)) != std::string::npos;)
        converted.erase(at, 1);
    return escapeControls(converted, true);
}

bool mayAskForHelpOrVersion(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        if (argument == "--")
            return false;
        if (!argument.starts_with('-'))
            continue;
        argument.remove_prefix(argument.starts_with("--") ? 2 : 1);
        argument = argument.substr(0, argument.find('='));
        // Each argument is compared after one or two dashes and any "=value" are stripped, so
        // "-help" and "--h=1" also count; a "--" ends the search.
        for (std::string_view name : {"h", "?", "help", "help-all", "v", "version"}) {
            if (argument == name)
                return true;
        }
    }
    return false;
}
