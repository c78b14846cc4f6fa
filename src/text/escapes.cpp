// Replies of the song-link interface carry \uXXXX escapes inside JSON. They are decoded as the content
// of a single-quoted JavaScript string literal passed through JavaScript's unescape; a reply that is
// no valid literal falls back to a byte-level decoder.
#include "text/escapes.h"

#include "platform/codepage.h"
#include "text/codepages.h"
#include "text/text_ops.h"

#include <optional>

namespace {

const Text kLinePlaceholder = "{$}";
const Text kApostropheStandIn = "\xA1\xAF"; // the right single quotation mark in code page 936

int hexValue(char16_t c) {
    return hexDigitValue(c);
}

char16_t unitOf(char c) {
    return static_cast<char16_t>(static_cast<unsigned char>(c));
}
char16_t unitOf(char16_t c) {
    return c;
}

template <typename String> bool hexDigitsAt(const String& s, std::size_t at, std::size_t count) {
    if (at + count > s.size()) {
        return false;
    }
    for (std::size_t k = 0; k < count; ++k) {
        if (hexValue(unitOf(s[at + k])) < 0) {
            return false;
        }
    }
    return true;
}

bool isLineTerminator(char16_t c) {
    return c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029;
}

// The value of a single-quoted JavaScript string literal with this content; nullopt when the content is
// no valid literal (a line break inside, or a backslash escaping nothing at the end).
std::optional<std::u16string> decodeStringLiteral(const std::u16string& content) {
    std::u16string out;
    out.reserve(content.size());
    for (std::size_t i = 0; i < content.size(); ++i) {
        const char16_t c = content[i];
        if (isLineTerminator(c)) {
            return std::nullopt;
        }
        if (c != u'\\') {
            out.push_back(c);
            continue;
        }
        if (++i >= content.size()) {
            return std::nullopt;
        }
        const char16_t e = content[i];
        switch (e) {
        case u'n':
            out.push_back(u'\n');
            break;
        case u't':
            out.push_back(u'\t');
            break;
        case u'r':
            out.push_back(u'\r');
            break;
        case u'b':
            out.push_back(u'\b');
            break;
        case u'f':
            out.push_back(u'\f');
            break;
        case u'v':
            out.push_back(u'\v');
            break;
        case u'x':
            if (hexDigitsAt(content, i + 1, 2)) {
                out.push_back(
                    static_cast<char16_t>(hexValue(content[i + 1]) * 16 + hexValue(content[i + 2])));
                i += 2;
            } else {
                out.push_back(e);
            }
            break;
        case u'u':
            if (hexDigitsAt(content, i + 1, 4)) {
                char16_t unit = 0;
                for (std::size_t k = 1; k <= 4; ++k) {
                    unit = static_cast<char16_t>(unit * 16 + hexValue(content[i + k]));
                }
                out.push_back(unit);
                i += 4;
            } else {
                out.push_back(e);
            }
            break;
        default:
            if (e >= u'0' && e <= u'7') {
                // Legacy octal escapes: up to three digits, at most \377.
                unsigned value = e - u'0';
                const std::size_t maxDigits = e <= u'3' ? 3 : 2;
                std::size_t k = 1;
                for (; k < maxDigits && i + k < content.size() && content[i + k] >= u'0' &&
                       content[i + k] <= u'7';
                     ++k) {
                    value = value * 8 + (content[i + k] - u'0');
                }
                out.push_back(static_cast<char16_t>(value));
                i += k - 1;
            } else if (isLineTerminator(e)) {
                return std::nullopt;
            } else {
                out.push_back(e); // \" \\ \/ \' and any other character stand for themselves
            }
        }
    }
    return out;
}

// JavaScript's unescape over UTF-16 units: %uXXXX and %XX become units, other '%' stay.
std::u16string scriptUnescape(const std::u16string& s) {
    std::u16string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == u'%') {
            if (i + 1 < s.size() && s[i + 1] == u'u' && hexDigitsAt(s, i + 2, 4)) {
                char16_t unit = 0;
                for (std::size_t k = 2; k <= 5; ++k) {
                    unit = static_cast<char16_t>(unit * 16 + hexValue(s[i + k]));
                }
                out.push_back(unit);
                i += 5;
                continue;
            }
            if (hexDigitsAt(s, i + 1, 2)) {
                out.push_back(static_cast<char16_t>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2])));
                i += 2;
                continue;
            }
        }
        out.push_back(s[i]);
    }
    return out;
}

// percentUnescape in the code page. Decoded units are converted a run at a time, so that an escaped
// surrogate pair becomes one character; a zero unit adds nothing.
Text percentUnescapeIn(const Text& prepared, int codePage) {
    Text out;
    out.reserve(prepared.size());
    std::u16string pending;
    auto take = [&pending](long long unit) {
        if (unit != 0) {
            pending.push_back(static_cast<char16_t>(unit));
        }
    };
    for (std::size_t i = 0; i < prepared.size(); ++i) {
        if (prepared[i] == '%') {
            if (i + 1 < prepared.size() && prepared[i + 1] == 'u' && hexDigitsAt(prepared, i + 2, 4)) {
                take(hexToNumber(prepared.substr(i + 2, 4)));
                i += 5;
                continue;
            }
            if (hexDigitsAt(prepared, i + 1, 2)) {
                take(hexToNumber(prepared.substr(i + 1, 2)));
                i += 2;
                continue;
            }
        }
        if (!pending.empty()) {
            out += platform::fromWide(pending, codePage);
            pending.clear();
        }
        out.push_back(prepared[i]);
    }
    return out + platform::fromWide(pending, codePage);
}

} // namespace

Text unicodeUnescape(const Text& reply, int codePage) {
    Text prepared = replaceAll(reply, "\r\n", kLinePlaceholder);
    if (!prepared.empty() && prepared[0] == '\r') {
        prepared.erase(0, 1);
    }
    prepared = replaceAll(prepared, "\\u", "%u");
    prepared = replaceAll(prepared, "'", kApostropheStandIn);

    Text chosen;
    if (const auto literal = decodeStringLiteral(platform::toWide(prepared, codePage))) {
        // The decoded value becomes a text in the caller's code page, which ends at its first zero unit.
        chosen = asText(platform::fromWide(scriptUnescape(*literal), codePage));
    }
    if (chosen.empty()) {
        chosen = percentUnescapeIn(prepared, codePage);
    }
    chosen = replaceAll(chosen, kApostropheStandIn, "'");
    return replaceAll(chosen, kLinePlaceholder, "\r\n");
}

Text percentUnescape(const Text& prepared) {
    return percentUnescapeIn(prepared, platform::kGbk);
}

long long hexToNumber(const Text& digits) {
    unsigned long long value = 0;
    for (const char c : digits) {
        const int v = hexValue(unitOf(c));
        value = value * 16 + static_cast<unsigned long long>(v < 0 ? 0 : v);
    }
    return static_cast<long long>(value);
}

Text urlDecode(const Text& text, bool utf8, int codePage) {
    Text out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && hexDigitsAt(text, i + 1, 2)) {
            out.push_back(static_cast<char>(hexToNumber(text.substr(i + 1, 2))));
            i += 2;
            continue;
        }
        out.push_back(text[i]);
    }
    if (!utf8) {
        return out;
    }
    return asText(platform::fromWide(platform::toWide(asText(out), platform::kUtf8), codePage));
}
