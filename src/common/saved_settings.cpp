/*
 * Reads one value from the INI file Qt's settings class writes, without Qt. settingsFileText walks
 * the lines and keeps track of the current section. It passes each matching key's raw value to
 * unescapedValue, which undoes Qt's quotes and escapes. savedProxySetting reads the file from the
 * user's config folder. applyProxySetting turns the saved address into the transport's proxy.
 * trimmed strips space, tab and CR, which is what lets CR LF files read correctly.
 */
#include "common/saved_settings.h"

#include "common/network_options.h"
#include "net/http_transport.h"
#include "storage/files.h"
#include "storage/user_folders.h"

namespace {

std::string_view trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Qt's rules for one value: text in double quotes is taken as it stands, blanks outside quotes are
// dropped at either end, a comma outside quotes makes a list, and backslash escapes are C's. A code
// above 0x7F from \x or an octal escape is written as UTF-8.
std::optional<std::string> unescapedValue(std::string_view value) {
    // out collects the decoded value, and keepTo marks how much of it is kept. A quote, an escape
    // or a non-blank character moves keepTo, so the final resize drops only blanks that trail
    // outside quotes: `"a b"  ` becomes "a b".
    std::string out;
    bool quoted = false;
    std::size_t keepTo = 0; // blanks outside quotes at the end are not part of the value
    // Three bytes are enough because both escape loops stop below 0x10000. The \x loop reaches at
    // most 0xFFFF, and the octal loop at most 07777.
    const auto appendCode = [&out](unsigned code) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | ((code >> 12) & 0x0F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    };
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '"') {
            quoted = !quoted;
            keepTo = out.size();
            continue;
        }
        // A comma outside quotes makes a Qt list, which is not a single text.
        if (c == ',' && !quoted)
            return std::nullopt;
        // A backslash as the last character is not an escape; it falls through and is kept
        // literally.
        if (c == '\\' && i + 1 < value.size()) {
            const char e = value[++i];
            switch (e) {
            case 'a':
                out += '\a';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'v':
                out += '\v';
                break;
            case 'x': {
                unsigned code = 0;
                // Hex digits are read until a non-hex character or the cap. "\x41" gives 'A', and
                // "\xe9" gives 0xE9, written as the UTF-8 bytes C3 A9.
                while (i + 1 < value.size() && hexDigit(value[i + 1]) >= 0 && code < 0x1000)
                    code = code * 16 + static_cast<unsigned>(hexDigit(value[++i]));
                appendCode(code);
                break;
            }
            default:
                // Octal takes digits while the code is below 0x200, so "\101" gives 65, 'A'.
                if (e >= '0' && e <= '7') {
                    unsigned code = static_cast<unsigned>(e - '0');
                    while (i + 1 < value.size() && value[i + 1] >= '0' && value[i + 1] <= '7' && code < 0x200)
                        code = code * 8 + static_cast<unsigned>(value[++i] - '0');
                    appendCode(code);
                } else {
                    out += e; // \\ \" \' \? and any other character stand for themselves
                }
            }
            keepTo = out.size();
            continue;
        }
        // Blanks are skipped only while nothing has been kept yet; a quote or an escape ends the
        // leading run.
        if (!quoted && (c == ' ' || c == '\t') && out.size() == keepTo && keepTo == 0)
            continue; // leading blanks
        out += c;
        if (quoted || (c != ' ' && c != '\t'))
            keepTo = out.size();
    }
    out.resize(keepTo);
    // A leading "@" marks a typed value, and "@@" is a literal "@": "@@x" gives "@x", and
    // "@ByteArray(..)" gives nullopt.
    if (out.starts_with('@')) {
        if (!out.starts_with("@@"))
            return std::nullopt; // @ByteArray(...), @Variant(...) and the like
        out.erase(0, 1);
    }
    return out;
}

} // namespace

std::optional<std::string> settingsFileText(std::string_view file, std::string_view section,
                                            std::string_view key) {
    std::optional<std::string> found;
    bool inSection = false;
    while (!file.empty()) {
        const std::size_t end = file.find('\n');
        const std::string_view line = trimmed(file.substr(0, end));
        // A last line without a line feed is still read; the remaining view then becomes empty.
        file = end == std::string_view::npos ? std::string_view() : file.substr(end + 1);
        if (line.starts_with('[')) {
            // A header that does not end in ']' leaves every following key outside the section
            // until the next header. The name inside the brackets is compared after trimming.
            inSection = line.ends_with(']') && trimmed(line.substr(1, line.size() - 2)) == section;
            continue;
        }
        if (!inSection || line.starts_with(';') || line.starts_with('#'))
            continue;
        const std::size_t equals = line.find('=');
        // Each match overwrites found, even with nullopt. A later list value therefore hides an
        // earlier valid one.
        if (equals != std::string_view::npos && trimmed(line.substr(0, equals)) == key)
            found = unescapedValue(trimmed(line.substr(equals + 1)));
    }
    return found;
}

std::string savedProxySetting() {
    const Text folder = storage::userConfigFolder();
    // A missing config folder or an unreadable file counts the same as no saved proxy.
    if (folder.empty())
        return {};
    const Result<Bytes> file = storage::readWholeFile(folder + "/Velmora/Velmora.ini");
    if (!file)
        return {};
    return std::string(trimmed(settingsFileText(*file, "network", "proxy").value_or(std::string())));
}

void applyProxySetting(std::string_view address) {
    address = trimmed(address);
    // This always sets the proxy. An empty or unusable saved value replaces any earlier choice
    // with a default-constructed HttpProxy.
    if (isProxyAddress(address))
        net::setHttpProxy({net::HttpProxy::Source::Given, std::string(address)});
    else
        net::setHttpProxy({});
}
