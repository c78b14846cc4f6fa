/*
 * Searches, replaces, splits, trims and parses code page 936 texts byte by byte, always walking
 * with characterWidth so a match is only tried where a character begins. matchesAt does the shared
 * comparison at one offset, exactly or with ASCII letters folded, and findText, replaceAll,
 * splitText and textBetween build on it. textBetween and textAfterLast are built on findText and
 * findLastText, and the "#引号" marker escape is undone before searching.
 */
#include "text/text_ops.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>

namespace {

// Only A-Z change; bytes of 0x80 and above pass through untouched.
inline char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// at must not exceed text.size(), or the subtraction wraps; a needle running past the end gives
// false.
inline bool matchesAt(std::string_view text, std::size_t at, std::string_view needle, bool ignoreCase) {
    if (text.size() - at < needle.size()) {
        return false;
    }
    if (!ignoreCase) {
        return std::memcmp(text.data() + at, needle.data(), needle.size()) == 0;
    }
    for (std::size_t k = 0; k < needle.size(); ++k) {
        if (lowerAscii(text[at + k]) != lowerAscii(needle[k])) {
            return false;
        }
    }
    return true;
}

// The ideographic space counts only when both A1 bytes are present, so a lone A1 at the end is not
// a space.
inline bool isSpaceAt(std::string_view text, std::size_t at) {
    const auto b = static_cast<unsigned char>(text[at]);
    return b == 0x20 ||
           (b == 0xA1 && at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) == 0xA1);
}

} // namespace

std::size_t findText(std::string_view text, std::string_view needle, std::size_t from, bool ignoreCase) {
    if (needle.empty() || needle.size() > text.size()) {
        return needle.empty() && from <= text.size() ? from : kNotFound;
    }
    const std::size_t last = text.size() - needle.size();
    const char first = needle[0];
    // With ignoreCase and a letter as the needle's first byte, the quick first-byte filter is
    // skipped, since 'a' must also stop at 'A'.
    const bool asciiFirst = !ignoreCase || !std::isalpha(static_cast<unsigned char>(first));
    // The walk starts at 0 rather than from, so i stays on character boundaries even when the
    // bytes before from are multi-byte; offsets below from are only stepped over.
    for (std::size_t i = 0; i <= last; i += characterWidth(text, i)) {
        if (i < from) {
            continue;
        }
        if (asciiFirst && text[i] != first) {
            continue;
        }
        if (matchesAt(text, i, needle, ignoreCase)) {
            return i;
        }
    }
    return kNotFound;
}

// Every boundary is scanned forward and the last hit kept, always case-sensitive; an empty needle
// gives kNotFound.
std::size_t findLastText(std::string_view text, std::string_view needle) {
    std::size_t found = kNotFound;
    if (needle.empty() || needle.size() > text.size()) {
        return found;
    }
    const std::size_t last = text.size() - needle.size();
    for (std::size_t i = 0; i <= last; i += characterWidth(text, i)) {
        if (text[i] == needle[0] && matchesAt(text, i, needle, false)) {
            found = i;
        }
    }
    return found;
}

bool containsText(std::string_view text, std::string_view needle, bool ignoreCase) {
    return findText(text, needle, 0, ignoreCase) != kNotFound;
}

Text replaceAll(std::string_view text, std::string_view from, std::string_view to, bool ignoreCase) {
    if (from.empty()) {
        return Text(text);
    }
    Text out;
    out.reserve(text.size());
    std::size_t i = 0;
    // Matches are tried at each character boundary and consume the whole of from, so "aaa" with
    // "aa" replaced by "b" gives "ba".
    while (i < text.size()) {
        if (matchesAt(text, i, from, ignoreCase)) {
            out.append(to);
            i += from.size();
            continue;
        }
        const std::size_t w = characterWidth(text, i);
        out.append(text.substr(i, w));
        i += w;
    }
    return out;
}

std::vector<Text> splitText(std::string_view text, std::string_view separator) {
    std::vector<Text> pieces;
    if (text.empty()) {
        return pieces;
    }
    if (separator.empty()) {
        pieces.emplace_back(text);
        return pieces;
    }
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        if (matchesAt(text, i, separator, false)) {
            pieces.emplace_back(text.substr(start, i - start));
            i += separator.size();
            start = i;
            continue;
        }
        i += characterWidth(text, i);
    }
    // A trailing separator leaves start at the end, so "a,,b," split on "," gives "a", "", "b" and
    // no final empty piece.
    if (start < text.size()) {
        pieces.emplace_back(text.substr(start));
    }
    return pieces;
}

Text trimSpaces(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size() && isSpaceAt(text, begin)) {
        begin += text[begin] == ' ' ? 1 : 2;
    }
    // The end of the last character that is not a space, found on character boundaries.
    std::size_t end = begin;
    for (std::size_t i = begin; i < text.size();) {
        const std::size_t w = text[i] == ' ' ? 1 : characterWidth(text, i);
        if (!isSpaceAt(text, i)) {
            end = i + w;
        }
        i += w;
    }
    return Text(text.substr(begin, end - begin));
}

Text removeSpaces(std::string_view text) {
    Text out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (isSpaceAt(text, i)) {
            i += text[i] == ' ' ? 1 : 2;
            continue;
        }
        const std::size_t w = characterWidth(text, i);
        out.append(text.substr(i, w));
        i += w;
    }
    return out;
}

Text asciiLower(std::string_view text) {
    Text out(text);
    // Only bytes that begin a character are lowered, so a trail byte in the range 0x41-0x5A inside
    // a two-byte character keeps its value.
    for (std::size_t i = 0; i < out.size(); i += characterWidth(out, i)) {
        out[i] = lowerAscii(out[i]);
    }
    return out;
}

long long readDecimal(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    constexpr unsigned long long limit =
        static_cast<unsigned long long>(std::numeric_limits<long long>::max());
    unsigned long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Saturate just above the range, so the sign can still pick the right bound.
        value = value > (limit + 1) / 10
                    ? limit + 1
                    : std::min(value * 10 + static_cast<unsigned long long>(text[i] - '0'), limit + 1);
    }
    if (negative) {
        return value > limit ? std::numeric_limits<long long>::min() : -static_cast<long long>(value);
    }
    return value > limit ? std::numeric_limits<long long>::max() : static_cast<long long>(value);
}

Text textBetween(const Text& text, const Text& left, const Text& right, int start, bool ignoreCase) {
    static const Text quoteEscape = "#\xD2\xFD\xBA\xC5"; // "#引号"
    const Text leftMarker = replaceAll(left, quoteEscape, "\"");
    const Text rightMarker = replaceAll(right, quoteEscape, "\"");
    // start 1 and start 0 both search from byte 0; start 5 searches from byte 4. Example: "a[b]c"
    // with "[" and "]" finds "[" at 1, content at 2, "]" at 3, giving "b".
    const std::size_t from = start < 1 ? 0 : static_cast<std::size_t>(start - 1);
    const std::size_t l = findText(text, leftMarker, from, ignoreCase);
    if (l == kNotFound) {
        return Text();
    }
    const std::size_t content = l + leftMarker.size();
    // The right marker is searched only after the left one, so a right marker that appears earlier
    // in the text is ignored.
    const std::size_t r = findText(text, rightMarker, content, ignoreCase);
    if (r == kNotFound) {
        return Text();
    }
    return text.substr(content, r - content);
}

Text textAfterLast(const Text& text, const Text& prefix) {
    // An empty prefix makes findLastText return kNotFound, so the result is empty rather than the
    // whole text.
    const std::size_t p = findLastText(text, prefix);
    return p == kNotFound ? Text() : text.substr(p + prefix.size());
}
