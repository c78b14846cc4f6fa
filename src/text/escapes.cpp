// Replies of the song-link interface carry \uXXXX escapes inside JSON. They are decoded as the content
// of a single-quoted JavaScript string literal passed through JavaScript's unescape; a reply that is
// no valid literal falls back to a byte-level decoder.
#include "text/escapes.h"

#include "text/codepage.h"
#include "text/codepages.h"
#include "text/text_ops.h"

#include <string>
#include <string_view>

namespace {

constexpr std::string_view kLinePlaceholder = "{$}";
constexpr std::string_view kApostropheStandIn =
    "\xA1\xAF"; // the right single quotation mark in code page 936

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

// The content of a single-quoted JavaScript string literal replaced by its value, in place (no escape
// is shorter than what it stands for); false, leaving the content spoilt, when it is no valid literal
// (a line break inside, or a backslash escaping nothing at the end).
bool decodeStringLiteral(std::u16string& content) {
    std::size_t w = 0;
    auto put = [&content, &w](char16_t unit) { content[w++] = unit; };
    for (std::size_t i = 0; i < content.size(); ++i) {
        const char16_t c = content[i];
        if (isLineTerminator(c)) {
            return false;
        }
        if (c != u'\\') {
            put(c);
            continue;
        }
        if (++i >= content.size()) {
            return false;
        }
        const char16_t e = content[i];
        switch (e) {
        case u'n':
            put(u'\n');
            break;
        case u't':
            put(u'\t');
            break;
        case u'r':
            put(u'\r');
            break;
        case u'b':
            put(u'\b');
            break;
        case u'f':
            put(u'\f');
            break;
        case u'v':
            put(u'\v');
            break;
        case u'x':
            if (hexDigitsAt(content, i + 1, 2)) {
                put(static_cast<char16_t>(hexValue(content[i + 1]) * 16 + hexValue(content[i + 2])));
                i += 2;
            } else {
                put(e);
            }
            break;
        case u'u':
            if (hexDigitsAt(content, i + 1, 4)) {
                char16_t unit = 0;
                for (std::size_t k = 1; k <= 4; ++k) {
                    unit = static_cast<char16_t>(unit * 16 + hexValue(content[i + k]));
                }
                put(unit);
                i += 4;
            } else {
                put(e);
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
                put(static_cast<char16_t>(value));
                i += k - 1;
            } else if (isLineTerminator(e)) {
                return false;
            } else {
                put(e); // \" \\ \/ \' and any other character stand for themselves
            }
        }
    }
    content.resize(w);
    return true;
}

// JavaScript's unescape over UTF-16 units, in place: %uXXXX and %XX become units, other '%' stay.
void scriptUnescape(std::u16string& s) {
    std::size_t w = 0;
    auto put = [&s, &w](char16_t unit) { s[w++] = unit; };
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == u'%') {
            if (i + 1 < s.size() && s[i + 1] == u'u' && hexDigitsAt(s, i + 2, 4)) {
                char16_t unit = 0;
                for (std::size_t k = 2; k <= 5; ++k) {
                    unit = static_cast<char16_t>(unit * 16 + hexValue(s[i + k]));
                }
                put(unit);
                i += 5;
                continue;
            }
            if (hexDigitsAt(s, i + 1, 2)) {
                put(static_cast<char16_t>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2])));
                i += 2;
                continue;
            }
        }
        put(s[i]);
    }
    s.resize(w);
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
            out += codepage::fromWide(pending, codePage);
            pending.clear();
        }
        out.push_back(prepared[i]);
    }
    return out + codepage::fromWide(pending, codePage);
}

// The reply as the decoders see it: CR LF pairs held by the placeholder (a lone CR at the very start
// dropped), "\u" written "%u" and apostrophes by their stand-in. One pass that gives what the three
// replacements in turn would, so a large reply is copied once.
Text preparedReply(std::string_view reply) {
    Text out;
    out.reserve(reply.size() + reply.size() / 8);
    std::size_t i = reply.starts_with('\r') && !reply.starts_with("\r\n") ? 1 : 0;
    while (i < reply.size()) {
        if (reply.substr(i).starts_with("\r\n")) {
            out += kLinePlaceholder;
            i += 2;
        } else if (reply.substr(i).starts_with("\\u")) {
            out += "%u";
            i += 2;
        } else if (reply[i] == '\'') {
            out += kApostropheStandIn;
            ++i;
        } else {
            const std::size_t width = characterWidth(reply, i);
            out.append(reply.substr(i, width));
            i += width;
        }
    }
    return out;
}

// The stand-ins of preparedReply back to what they held, in one pass.
Text restoredReply(std::string_view text) {
    Text out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text.substr(i).starts_with(kApostropheStandIn)) {
            out += '\'';
            i += kApostropheStandIn.size();
        } else if (text.substr(i).starts_with(kLinePlaceholder)) {
            out += "\r\n";
            i += kLinePlaceholder.size();
        } else {
            const std::size_t width = characterWidth(text, i);
            out.append(text.substr(i, width));
            i += width;
        }
    }
    return out;
}

} // namespace

Text unicodeUnescape(const Text& reply, int codePage) {
    Text chosen;
    {
        std::u16string units = codepage::toWide(preparedReply(reply), codePage);
        if (decodeStringLiteral(units)) {
            scriptUnescape(units);
            // The decoded value becomes a text in the caller's code page, which ends at its first zero
            // unit.
            chosen = asText(codepage::fromWide(units, codePage));
        }
    }
    if (chosen.empty()) {
        chosen = percentUnescapeIn(preparedReply(reply), codePage);
    }
    return restoredReply(chosen);
}

Text percentUnescape(const Text& prepared) {
    return percentUnescapeIn(prepared, codepage::kGbk);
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
    return asText(codepage::fromWide(codepage::toWide(asText(out), codepage::kUtf8), codePage));
}
