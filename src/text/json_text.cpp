#include "text/json_text.h"

#include "text/json_codepage.h"
#include "text/json_number.h"
#include "text/text_ops.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

using nlohmann::json;

namespace jsondoc {

namespace {

// The code unit of a "\uXXXX" escape starting at i, or -1.
long unitEscapeAt(std::string_view s, std::size_t i) {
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

// A number too large for a double reaches the parser as one of these, which the builder below turns
// into an infinity; the parser itself refuses such numbers, and the rest of the document with them.
constexpr std::string_view kPlusInfinity = "0e+1";
constexpr std::string_view kMinusInfinity = "-0e+1";

bool isNumberChar(char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// The number token as the parser is to see it.
std::string_view preparedNumber(std::string_view token) {
    if (overflowsDouble(token)) {
        return token.front() == '-' ? kMinusInfinity : kPlusInfinity;
    }
    // The same values written otherwise, so that the marker texts stand for infinities alone.
    if (token == kPlusInfinity) {
        return "0.0";
    }
    if (token == kMinusInfinity) {
        return "-0.0";
    }
    return token;
}

// One pass over JSON text before the parser sees it: nullopt when brackets nest deeper than the limit
// (so no later copy or print can run out of stack); a "\u" escape of a lone surrogate becomes U+FFFD,
// since a text cannot hold half a character; a number beyond a double's range becomes its marker.
std::optional<std::string> prepareJson(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    int depth = 0;
    bool inString = false;
    std::size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (inString && c == '\\') {
            const long unit = unitEscapeAt(s, i);
            std::size_t length = unit < 0 ? 2 : 6;
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                const long low = unitEscapeAt(s, i + 6);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    length = 12;
                }
            }
            if (length == 6 && unit >= 0xD800 && unit <= 0xDFFF) {
                out += "\\uFFFD";
            } else {
                out += s.substr(i, length);
            }
            i += length;
            continue;
        }
        if (inString) {
            inString = c != '"';
        } else if (c == '"') {
            inString = true;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            std::size_t end = i;
            while (end < s.size() && isNumberChar(s[end])) {
                ++end;
            }
            out += preparedNumber(s.substr(i, end - i));
            i = end;
            continue;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxDepth) {
                return std::nullopt;
            }
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
        out += c;
        ++i;
    }
    return out;
}

// Builds the value from the parser's events, reading the infinity markers back. A member named twice
// keeps its last value.
class ValueBuilder {
  public:
    json root;

    bool null() { return add(nullptr); }
    bool boolean(bool v) { return add(v); }
    bool number_integer(json::number_integer_t v) { return add(v); }
    bool number_unsigned(json::number_unsigned_t v) { return add(v); }
    bool number_float(json::number_float_t v, const std::string& text) {
        if (text == kPlusInfinity) {
            v = std::numeric_limits<double>::infinity();
        } else if (text == kMinusInfinity) {
            v = -std::numeric_limits<double>::infinity();
        }
        return add(v);
    }
    bool string(std::string& v) { return add(std::move(v)); }
    bool binary(json::binary_t& /*unused*/) { return false; }
    bool start_object(std::size_t /*unused*/) { return open(json::object()); }
    bool key(std::string& name) {
        member_ = &(*open_.back())[name];
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t /*unused*/) { return open(json::array()); }
    bool end_array() { return close(); }
    template <typename Exception>
    bool parse_error(std::size_t /*unused*/, const std::string& /*unused*/, const Exception& /*unused*/) {
        return false;
    }

  private:
    std::vector<json*> open_; // the containers being filled, innermost last
    json* member_ = nullptr;  // the slot of the object member whose name came last

    json* place(json&& v) {
        if (open_.empty()) {
            root = std::move(v);
            return &root;
        }
        if (open_.back()->is_array()) {
            open_.back()->push_back(std::move(v));
            return &open_.back()->back();
        }
        *member_ = std::move(v);
        return member_;
    }
    bool add(json v) {
        place(std::move(v));
        return true;
    }
    bool open(json&& container) {
        open_.push_back(place(std::move(container)));
        return true;
    }
    bool close() {
        open_.pop_back();
        return true;
    }
};

void writeString(const std::string& s, std::string& out) {
    out += json(s).dump(-1, ' ', false, json::error_handler_t::replace);
}

// Compact JSON with numbers in their shortest form (100, not 100.0; 0 for -0) and the numbers that
// JSON cannot hold (infinities) as null.
void writeJson(const json& v, std::string& out) {
    switch (v.type()) {
    case json::value_t::object: {
        out += '{';
        bool first = true;
        for (const auto& item : v.items()) {
            if (!first) {
                out += ',';
            }
            first = false;
            writeString(item.key(), out);
            out += ':';
            writeJson(item.value(), out);
        }
        out += '}';
        break;
    }
    case json::value_t::array: {
        out += '[';
        bool first = true;
        for (const auto& element : v) {
            if (!first) {
                out += ',';
            }
            first = false;
            writeJson(element, out);
        }
        out += ']';
        break;
    }
    case json::value_t::string:
        writeString(v.get_ref<const std::string&>(), out);
        break;
    case json::value_t::boolean:
        out += v.get<bool>() ? "true" : "false";
        break;
    case json::value_t::number_integer:
        out += std::to_string(v.get<json::number_integer_t>());
        break;
    case json::value_t::number_unsigned:
        out += std::to_string(v.get<json::number_unsigned_t>());
        break;
    case json::value_t::number_float: {
        const double d = v.get<double>();
        out += std::isfinite(d) ? numberText(d) : "null";
        break;
    }
    default:
        out += "null";
        break;
    }
}

} // namespace

std::optional<json> parseValue(const Text& text, int codePage) {
    const std::optional<std::string> prepared = prepareJson(toUtf8(text, codePage));
    if (!prepared) {
        return std::nullopt;
    }
    // A text that is no JSON (say a reply cut at its size cap) is turned down before any of it is built:
    // a value takes many times the room of its text.
    if (!json::accept(*prepared)) {
        return std::nullopt;
    }
    ValueBuilder builder;
    if (!json::sax_parse(*prepared, &builder)) {
        return std::nullopt;
    }
    return std::move(builder.root);
}

Text jsonText(const json& v, int codePage) {
    std::string out;
    writeJson(v, out);
    return fromUtf8(out, codePage);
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
