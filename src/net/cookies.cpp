/*
 * Splits cookie texts into "name=value" pieces separated by ";". It merges a caller's submitted
 * cookies with newly received ones in two ways and pulls the cookie values out of raw Set-Cookie
 * header lines. Both merges strip spaces from both arguments in place and store the merged text
 * back into submitted. cookieName, cookieValue and joinUnique are the shared helpers.
 */
#include "net/cookies.h"

#include "text/text_ops.h"

#include <utility>

namespace {

// Removes the last n bytes (all of them when the text is shorter).
void dropTail(Text& text, std::size_t n) {
    // The comparison keeps the size_t subtraction from wrapping around.
    text.resize(text.size() > n ? text.size() - n : 0);
}

} // namespace

Text cookieName(const Text& piece) {
    const std::size_t eq = findText(piece, "=");
    // The name is the trimmed text before the first "=", or the whole trimmed piece when there is
    // none, so " a " gives "a".
    return trimSpaces(eq == kNotFound ? std::string_view(piece) : std::string_view(piece).substr(0, eq));
}

Text cookieValue(const Text& piece) {
    const std::size_t eq = findText(piece, "=");
    // Only the first "=" splits, so "a=b=c" gives "b=c".
    return eq == kNotFound ? Text() : piece.substr(eq + 1);
}

bool hasCookieName(const std::vector<Text>& pieces, const Text& name) {
    for (const Text& piece : pieces) {
        if (cookieName(piece) == name) {
            return true;
        }
    }
    return false;
}

// Keeps the first occurrence of each whole piece, in order: "a=1; b=2; a=1" gives "a=1; b=2".
Text joinUnique(const Text& text, const Text& separator) {
    std::vector<Text> taken;
    Text out;
    for (const Text& piece : splitText(text, separator)) {
        bool seen = false;
        for (const Text& t : taken) {
            if (t == piece) {
                seen = true;
                break;
            }
        }
        if (!seen) {
            taken.push_back(piece);
            out += piece;
            out += separator;
        }
    }
    dropTail(out, separator.size());
    return out;
}

Text mergeCookies(Text& submitted, Text& received) {
    submitted = removeSpaces(submitted);
    received = removeSpaces(received);
    const std::vector<Text> oldPieces = splitText(submitted, ";");
    std::vector<Text> pieces = splitText(received, ";");
    for (const Text& old : oldPieces) {
        // Received names win, so submitted "a=1;b=2" with received "a=3" gives the pieces a=3 and
        // b=2.
        if (!hasCookieName(pieces, cookieName(old))) {
            pieces.push_back(old);
        }
    }
    Text merged;
    for (const Text& piece : pieces) {
        // A received "a=deleted" is dropped here and also hides the old "a", because the name
        // counted as received.
        if (!piece.ends_with("=deleted") && piece != "=deleted") {
            merged += piece;
            merged += "; ";
        }
    }
    dropTail(merged, 2);
    submitted = joinUnique(merged, "; ");
    return submitted;
}

Text mergeCookiePairs(Text& submitted, Text& received) {
    submitted = removeSpaces(submitted);
    received = removeSpaces(received);
    // On this early return there is no trailing ";". The merged form below ends with one, as in
    // "a=1;b=3;c=4;".
    if (received.empty()) {
        return submitted;
    }
    std::vector<std::pair<Text, Text>> pairs;
    for (const Text& piece : splitText(submitted, ";")) {
        pairs.emplace_back(cookieName(piece), cookieValue(piece));
    }
    for (const Text& piece : splitText(received, ";")) {
        Text name = cookieName(piece);
        Text value = cookieValue(piece);
        bool updated = false;
        for (auto& pair : pairs) {
            // Updating in place keeps the old order: "a=1;b=2" with "b=3;c=4" gives
            // "a=1;b=3;c=4;".
            if (pair.first == name) {
                pair.second = value;
                updated = true;
                break;
            }
        }
        if (!updated) {
            pairs.emplace_back(std::move(name), std::move(value));
        }
    }
    Text merged;
    for (const auto& [name, value] : pairs) {
        // Pairs with an empty name, an empty value or the value "deleted" leave the result.
        if (value != "deleted" && !name.empty() && !value.empty()) {
            merged += name + "=" + value + ";";
        }
    }
    submitted = merged;
    return merged;
}

Text normalizeSetCookie(const Text& headers) {
    return replaceAll(headers, "Set-Cookie", "Set-Cookie", true);
}

Text collectSetCookies(const Text& headers) {
    Text result;
    for (const Text& line : splitText(headers, "\r\n")) {
        if (!containsText(line, "Set-Cookie")) {
            continue;
        }
        // Only the first name=value is kept and any attributes after ";" are dropped, so
        // "Set-Cookie: a=1; Path=/" gives "a=1".
        const Text value = containsText(line, ";") ? trimSpaces(textBetween(line, "Set-Cookie:", ";"))
                                                   : trimSpaces(replaceAll(line, "Set-Cookie:", "", true));
        result += value;
        result += "; ";
    }
    // Removes the last "; " separator.
    dropTail(result, 2);
    return result;
}
