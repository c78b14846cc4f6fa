#include "text/json_text.h"

#include "text/json_codepage.h"
#include "text/text_ops.h"

#include <algorithm>
#include <string>

using nlohmann::json;

namespace jsondoc {

namespace {

// The code unit of a "\uXXXX" escape starting at i, or -1.
long unitEscapeAt(const std::string& s, std::size_t i) {
    if (i + 6 > s.size() || s[i] != '\\' || s[i + 1] != 'u') {
        return -1;
    }
    long unit = 0;
    for (std::size_t j = i + 2; j < i + 6; ++j) {
        const int d = hexDigitValue(static_cast<unsigned char>(s[j]));
        if (d < 0) {
            return -1;
        }
        unit = unit * 16 + d;
    }
    return unit;
}

// One pass over JSON text before the parser sees it: false when brackets nest deeper than the limit
// (so no later copy or print can run out of stack), and a "\u" escape of a lone surrogate is turned
// into U+FFFD, which a script engine would have taken without complaint.
bool prepareJson(std::string& s) {
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (inString) {
            if (c == '"') {
                inString = false;
            } else if (c == '\\') {
                const long unit = unitEscapeAt(s, i);
                if (unit < 0) {
                    ++i; // the escaped character
                    continue;
                }
                if (unit >= 0xD800 && unit <= 0xDBFF) {
                    const long low = unitEscapeAt(s, i + 6);
                    if (low >= 0xDC00 && low <= 0xDFFF) {
                        i += 11;
                        continue;
                    }
                }
                if (unit >= 0xD800 && unit <= 0xDFFF) {
                    s.replace(i + 2, 4, "FFFD");
                }
                i += 5;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxDepth) {
                return false;
            }
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return true;
}

} // namespace

std::optional<json> parseValue(const Text& text) {
    std::string utf8 = toUtf8(text);
    if (!prepareJson(utf8)) {
        return std::nullopt;
    }
    json value = json::parse(utf8, nullptr, false);
    if (value.is_discarded()) {
        return std::nullopt;
    }
    return value;
}

Text jsonText(const json& v) {
    return fromUtf8(v.dump(-1, ' ', false, json::error_handler_t::replace));
}

int depthOf(const json& v) {
    if (!v.is_structured()) {
        return 0;
    }
    int deepest = 0;
    for (const auto& child : v) {
        deepest = std::max(deepest, depthOf(child));
    }
    return deepest + 1;
}

} // namespace jsondoc
