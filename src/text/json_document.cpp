#include "text/json_document.h"

#include "platform/codepage.h"
#include "text/codepages.h"
#include "text/text_ops.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

using nlohmann::json;

namespace {

// An array is never stretched beyond this many elements by writing past its end.
constexpr std::size_t kMaxArrayGrowth = 1'000'000;

bool isAscii(std::string_view s) {
    for (const char c : s) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

// Most keys, paths and values are plain ASCII, which reads the same in every code page. Texts are code
// page 936 unless a caller asks for its lossless extension.
std::string toUtf8(const Text& text, int codePage = platform::kGbk) {
    if (isAscii(text)) {
        return text;
    }
    return codePage == platform::kGb18030 ? gb18030ToUtf8(text) : gbkToUtf8(text);
}

Text fromUtf8(const std::string& utf8, int codePage = platform::kGbk) {
    if (isAscii(utf8)) {
        return utf8;
    }
    return codePage == platform::kGb18030 ? gb18030FromUtf8(utf8) : gbkFromUtf8(utf8);
}

// The shortest decimal text of a number, written the way a script engine writes it: 5, 1.5, 1e+21, 1e-7.
std::string numberText(double v) {
    if (std::isnan(v)) {
        return "NaN";
    }
    if (std::isinf(v)) {
        return v < 0 ? "-Infinity" : "Infinity";
    }
    if (v == 0) {
        return "0";
    }
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::scientific);
    std::string_view sci(buffer, static_cast<std::size_t>(result.ptr - buffer)); // "-1.25e+05"
    std::string out;
    if (sci.front() == '-') {
        out += '-';
        sci.remove_prefix(1);
    }
    const std::size_t e = sci.find('e');
    std::string digits;
    for (const char c : sci.substr(0, e)) {
        if (c != '.') {
            digits += c;
        }
    }
    std::string_view exponentText = sci.substr(e + 1);
    if (!exponentText.empty() && exponentText.front() == '+') {
        exponentText.remove_prefix(1);
    }
    int exponent = 0;
    std::from_chars(exponentText.data(), exponentText.data() + exponentText.size(), exponent);
    const int k = static_cast<int>(digits.size());
    const int n = exponent + 1; // the decimal point sits after n digits
    if (k <= n && n <= 21) {
        out += digits;
        out.append(static_cast<std::size_t>(n - k), '0');
    } else if (0 < n && n <= 21) {
        out += digits.substr(0, static_cast<std::size_t>(n));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(n));
    } else if (-6 < n && n <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-n), '0');
        out += digits;
    } else {
        out += digits[0];
        if (k > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'e';
        out += n - 1 < 0 ? '-' : '+';
        out += std::to_string(std::abs(n - 1));
    }
    return out;
}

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
            if (++depth > JsonDocument::kMaxDepth) {
                return false;
            }
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return true;
}

// Any JSON value, null included; nullopt for a text that is none.
std::optional<json> parseValue(const Text& text, int codePage = platform::kGbk) {
    std::string utf8 = toUtf8(text, codePage);
    if (!prepareJson(utf8)) {
        return std::nullopt;
    }
    json value = json::parse(utf8, nullptr, false);
    if (value.is_discarded()) {
        return std::nullopt;
    }
    return value;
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

Text jsonText(const json& v, int codePage = platform::kGbk) {
    return fromUtf8(v.dump(-1, ' ', false, json::error_handler_t::replace), codePage);
}

Text valueText(const json& v, int codePage = platform::kGbk) {
    switch (v.type()) {
    case json::value_t::string:
        return fromUtf8(v.get_ref<const std::string&>(), codePage);
    case json::value_t::number_integer:
        return std::to_string(v.get<std::int64_t>());
    case json::value_t::number_unsigned:
        return std::to_string(v.get<std::uint64_t>());
    case json::value_t::number_float:
        return numberText(v.get<double>());
    case json::value_t::boolean:
        return v.get<bool>() ? "true" : "false";
    case json::value_t::object:
    case json::value_t::array:
        return jsonText(v, codePage);
    default:
        return Text();
    }
}

json numberValue(double number) {
    // Whole numbers are kept as integers so that they print without a fraction.
    if (std::isfinite(number) && number == std::trunc(number) && std::fabs(number) < 9007199254740992.0) {
        return json(static_cast<std::int64_t>(number));
    }
    return json(number);
}

struct Segment {
    std::string name; // a member name (UTF-8), or the index written as decimal
    bool isIndex = false;
    long long index = -1; // -1 for an index that no array has (negative, too large)
};

std::optional<long long> readIndex(std::string_view digits) {
    if (digits.empty()) {
        return std::nullopt;
    }
    const bool negative = digits.front() == '-';
    if (negative) {
        digits.remove_prefix(1);
    }
    if (digits.empty()) {
        return std::nullopt;
    }
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
    }
    long long value = -1;
    const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (negative || result.ec != std::errc()) {
        return -1;
    }
    return value;
}

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && s.front() == ' ') {
        s.remove_prefix(1);
    }
    while (!s.empty() && s.back() == ' ') {
        s.remove_suffix(1);
    }
    return s;
}

// "a.b[0]['c d']" -> a, b, [0], c d. nullopt for a path that does not parse.
std::optional<std::vector<Segment>> parsePath(const Text& path) {
    const std::string p = toUtf8(path);
    std::vector<Segment> segments;
    std::size_t i = 0;
    bool needName = false; // after a "."
    while (i < p.size()) {
        if (p[i] == '[') {
            if (needName) {
                return std::nullopt;
            }
            const std::size_t close = p.find(']', i + 1);
            if (close == std::string::npos) {
                return std::nullopt;
            }
            std::string_view inside = trimBlanks(std::string_view(p).substr(i + 1, close - i - 1));
            Segment segment;
            if (inside.size() >= 2 && (inside.front() == '\'' || inside.front() == '"') &&
                inside.back() == inside.front()) {
                segment.name = std::string(inside.substr(1, inside.size() - 2));
            } else {
                const auto index = readIndex(inside);
                if (!index) {
                    return std::nullopt;
                }
                segment.isIndex = true;
                segment.index = *index;
                segment.name = std::string(inside);
            }
            segments.push_back(std::move(segment));
            i = close + 1;
        } else if (p[i] == '.') {
            if (segments.empty() || needName) {
                return std::nullopt;
            }
            needName = true;
            ++i;
        } else {
            if (!segments.empty() && !needName) {
                return std::nullopt; // "a[0]b"
            }
            std::size_t end = i;
            while (end < p.size() && p[end] != '.' && p[end] != '[') {
                ++end;
            }
            Segment segment;
            segment.name = p.substr(i, end - i);
            segments.push_back(std::move(segment));
            needName = false;
            i = end;
        }
    }
    if (needName) {
        return std::nullopt;
    }
    return segments;
}

// The child of a container named by a segment; nullptr when it has none. Scalars have no children.
template <typename J> J* childOf(J& container, const Segment& segment) {
    if (container.is_object()) {
        const auto it = container.find(segment.name);
        return it == container.end() ? nullptr : &*it;
    }
    if (container.is_array()) {
        long long index = segment.index;
        if (!segment.isIndex) {
            const auto read = readIndex(segment.name);
            index = read ? *read : -1;
        }
        if (index < 0 || static_cast<std::size_t>(index) >= container.size()) {
            return nullptr;
        }
        return &container[static_cast<std::size_t>(index)];
    }
    return nullptr;
}

enum class Lookup { Found, Missing, Failed };

struct Resolved {
    Lookup state = Lookup::Failed;
    const json* value = nullptr;
};

// Walks the path: a missing last member is Missing; going through a missing or null value fails.
Resolved resolve(const json& root, const Text& path) {
    const auto segments = parsePath(path);
    if (!segments) {
        return {};
    }
    const json* current = &root;
    for (const Segment& segment : *segments) {
        if (!current || current->is_null()) {
            return {};
        }
        current = childOf(*current, segment);
    }
    return current ? Resolved{Lookup::Found, current} : Resolved{Lookup::Missing, nullptr};
}

// The place a value at the path is written to, made when the last member does not exist yet; nullptr
// when the path leads through a missing value or ends on something that takes no member.
json* slotAt(json& root, const std::vector<Segment>& segments) {
    if (segments.empty()) {
        return &root;
    }
    json* parent = &root;
    for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
        parent = parent->is_null() ? nullptr : childOf(*parent, segments[i]);
        if (!parent) {
            return nullptr;
        }
    }
    const Segment& last = segments.back();
    if (parent->is_object()) {
        return &(*parent)[last.name];
    }
    if (parent->is_array()) {
        long long index = last.index;
        if (!last.isIndex) {
            const auto read = readIndex(last.name);
            index = read ? *read : -1;
        }
        if (index < 0 || static_cast<std::size_t>(index) >= parent->size() + kMaxArrayGrowth) {
            return nullptr;
        }
        const auto at = static_cast<std::size_t>(index);
        while (parent->size() <= at) {
            parent->push_back(nullptr);
        }
        return &(*parent)[at];
    }
    return nullptr;
}

// Writes the value at the path unless that would nest the document too deeply.
bool assign(json& root, const Text& path, json value, bool allowRoot) {
    const auto segments = parsePath(path);
    if (!segments || (segments->empty() && !allowRoot)) {
        return false;
    }
    if (static_cast<int>(segments->size()) + depthOf(value) > JsonDocument::kMaxDepth) {
        return false;
    }
    json* slot = slotAt(root, *segments);
    if (!slot) {
        return false;
    }
    *slot = std::move(value);
    return true;
}

Text indexPath(const Text& path, int index) {
    return path + "[" + std::to_string(index) + "]";
}

} // namespace

JsonDocument::JsonDocument() : value_(std::make_unique<json>(json::object())) {}

JsonDocument::~JsonDocument() = default;

JsonDocument::JsonDocument(const JsonDocument& other) : value_(std::make_unique<json>(*other.value_)) {}

JsonDocument& JsonDocument::operator=(const JsonDocument& other) {
    if (this != &other) {
        *value_ = *other.value_;
    }
    return *this;
}

bool JsonDocument::parse(const Text& text, int codePage) {
    try {
        auto value = parseValue(text, codePage);
        if (!value || value->is_null()) {
            *value_ = nullptr;
            return false;
        }
        *value_ = std::move(*value);
        return true;
    } catch (...) {
        *value_ = nullptr;
        return false;
    }
}

Text JsonDocument::toJson() const {
    try {
        return jsonText(*value_);
    } catch (...) {
        return Text();
    }
}

bool JsonDocument::setMember(const Text& key, const Text& value, bool valueIsJson) {
    try {
        if (!valueIsJson) {
            return assign(*value_, key, json(toUtf8(value)), false);
        }
        auto parsed = parseValue(value.empty() ? Text("{}") : value);
        return parsed && assign(*value_, key, std::move(*parsed), false);
    } catch (...) {
        return false;
    }
}

bool JsonDocument::setMemberJson(const Text& key, const Text& text) {
    try {
        auto parsed = parseValue(text);
        return parsed && assign(*value_, key, std::move(*parsed), false);
    } catch (...) {
        return false;
    }
}

bool JsonDocument::setNumber(const Text& key, double number) {
    try {
        return assign(*value_, key, numberValue(number), false);
    } catch (...) {
        return false;
    }
}

double JsonDocument::getNumber(const Text& key) const {
    try {
        const Resolved r = resolve(*value_, key);
        if (r.state != Lookup::Found) {
            return 0;
        }
        if (r.value->is_number()) {
            return r.value->get<double>();
        }
        if (r.value->is_string()) {
            const std::string_view s = trimBlanks(r.value->get_ref<const std::string&>());
            double number = 0;
            const auto result = std::from_chars(s.data(), s.data() + s.size(), number);
            return result.ec == std::errc() && result.ptr == s.data() + s.size() ? number : 0;
        }
        return 0;
    } catch (...) {
        return 0;
    }
}

Text JsonDocument::getJson(const Text& key) const {
    try {
        const Resolved r = resolve(*value_, key);
        return r.state == Lookup::Found ? jsonText(*r.value) : Text();
    } catch (...) {
        return Text();
    }
}

Text JsonDocument::getText(const Text& path, bool asJson, int codePage) const {
    try {
        const Resolved r = resolve(*value_, path);
        if (r.state != Lookup::Found) {
            return Text();
        }
        return asJson ? jsonText(*r.value, codePage) : valueText(*r.value, codePage);
    } catch (...) {
        return Text();
    }
}

JsonDocument JsonDocument::getObject(const Text& path) const {
    JsonDocument document;
    try {
        const Resolved r = resolve(*value_, path);
        if (r.state == Lookup::Found && !r.value->is_null()) {
            *document.value_ = *r.value;
        } else {
            *document.value_ = nullptr;
        }
    } catch (...) {
        *document.value_ = nullptr;
    }
    return document;
}

int JsonDocument::count(const Text& path) const {
    try {
        const Resolved r = resolve(*value_, path);
        if (r.state == Lookup::Found && r.value->is_structured()) {
            return static_cast<int>(r.value->size());
        }
        return 0;
    } catch (...) {
        return 0;
    }
}

bool JsonDocument::push(const Text& value, const Text& path, bool raw) {
    try {
        std::optional<json> element = raw ? parseValue(value) : std::optional<json>(json(toUtf8(value)));
        if (!element) {
            return false;
        }
        const auto segments = parsePath(path);
        if (!segments ||
            static_cast<int>(segments->size()) + 1 + depthOf(*element) > JsonDocument::kMaxDepth) {
            return false;
        }
        json* target = slotAt(*value_, *segments);
        if (!target) {
            return false;
        }
        if (!target->is_array()) {
            *target = json::array();
        }
        target->push_back(std::move(*element));
        return true;
    } catch (...) {
        return false;
    }
}

JsonDocument JsonDocument::getElementObject(int index, const Text& path) const {
    return getObject(indexPath(path, index));
}

Text JsonDocument::getElement(int index, const Text& path, bool asJson) const {
    return getText(indexPath(path, index), asJson);
}

bool JsonDocument::setElement(int index, const Text& value, bool raw) {
    try {
        std::optional<json> element = raw ? parseValue(value) : std::optional<json>(json(toUtf8(value)));
        return element && assign(*value_, indexPath(Text(), index), std::move(*element), false);
    } catch (...) {
        return false;
    }
}

bool JsonDocument::removeElement(int index) {
    if (!value_->is_array()) {
        return false;
    }
    const long long size = static_cast<long long>(value_->size());
    long long at = index;
    if (at < 0) {
        at = std::max(0LL, size + at);
    }
    if (at >= size) {
        return false;
    }
    value_->erase(static_cast<std::size_t>(at));
    return true;
}

bool JsonDocument::removeMember(const Text& key) {
    try {
        auto segments = parsePath(key);
        if (!segments || segments->empty()) {
            return false;
        }
        const Segment last = segments->back();
        segments->pop_back();
        json* parent = value_.get();
        for (const Segment& segment : *segments) {
            parent = parent->is_null() ? nullptr : childOf(*parent, segment);
            if (!parent) {
                return false;
            }
        }
        if (parent->is_object()) {
            return parent->erase(last.name) > 0;
        }
        json* element = childOf(*parent, last);
        if (!element) {
            return false;
        }
        *element = nullptr; // an array keeps its length; the hole reads as null
        return true;
    } catch (...) {
        return false;
    }
}

void JsonDocument::reset(int typeCode) {
    if (typeCode == kNull || typeCode == kObject) {
        *value_ = json::object();
    } else if (typeCode == kArray) {
        *value_ = json::array();
    }
}

bool JsonDocument::setRoot(const Text& value, bool raw) {
    try {
        std::optional<json> root = raw ? parseValue(value) : std::optional<json>(json(toUtf8(value)));
        if (!root) {
            return false;
        }
        *value_ = std::move(*root);
        return true;
    } catch (...) {
        return false;
    }
}

bool JsonDocument::hasMember(const Text& key) const {
    try {
        const Resolved r = resolve(*value_, key);
        return r.state == Lookup::Found && !r.value->is_null();
    } catch (...) {
        return false;
    }
}

int JsonDocument::keys(std::vector<Text>& names, const Text& path) const {
    names.clear();
    try {
        const Resolved r = resolve(*value_, path);
        if (r.state != Lookup::Found) {
            return 0;
        }
        if (r.value->is_object()) {
            for (const auto& item : r.value->items()) {
                names.push_back(fromUtf8(item.key()));
            }
        } else if (r.value->is_array()) {
            for (std::size_t i = 0; i < r.value->size(); ++i) {
                names.push_back(std::to_string(i));
            }
        }
    } catch (...) {
        names.clear();
    }
    return static_cast<int>(names.size());
}

int JsonDocument::typeOf(const Text& path) const {
    try {
        const Resolved r = resolve(*value_, path);
        if (r.state == Lookup::Failed) {
            return kOther;
        }
        if (r.state == Lookup::Missing) {
            return kNull;
        }
        switch (r.value->type()) {
        case json::value_t::null:
            return kNull;
        case json::value_t::number_integer:
        case json::value_t::number_unsigned:
        case json::value_t::number_float:
            return kNumber;
        case json::value_t::object:
            return kObject;
        case json::value_t::array:
            return kArray;
        case json::value_t::string:
            return kString;
        default:
            return kOther;
        }
    } catch (...) {
        return kOther;
    }
}

void JsonDocument::clear() {
    *value_ = json::object();
}
