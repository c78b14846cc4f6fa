/*
 * Holds one nlohmann::json value behind a private Value and maps each public call onto the path
 * helpers. parsePath splits a key, resolve walks it for the readers, slotAt finds or makes the
 * place a setter writes to, and parseValue and jsonText move JSON text in and out. Every method
 * that can meet a library exception catches it and returns false, zero, empty text or a null
 * document instead. A failed parse leaves the root null. After that, every setter that writes
 * through a key fails until parse, setRoot, reset, clear or push with the empty path puts a value
 * back.
 */
#include "text/json_document.h"

#include "text/json_codepage.h"
#include "text/json_number.h"
#include "text/json_path.h"
#include "text/json_text.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

using nlohmann::json;
using namespace jsondoc;

// The pimpl body, which keeps the json type out of the header.
struct JsonDocument::Value {
    json root;
};

// assign checks against jsondoc::kMaxDepth and push against this class's copy, and the parser's
// bracket limit uses the former, so the assertion keeps all three checks the same.
static_assert(JsonDocument::kMaxDepth == jsondoc::kMaxDepth);

namespace {

// The plain text of a value for getText. Strings are converted from UTF-8 into the code page,
// integers go through to_string and floats through numberText. An infinity therefore reads as
// "Infinity" here, while jsonText writes null. Containers come out as compact JSON, and null as
// the empty text.
Text valueText(const json& v, int codePage) {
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

// Below 2^53 every whole double is exact, so the cast to int64 loses nothing: 3.0 is stored as the
// integer 3, while 2.5, 1e20 and NaN stay floats.
json numberValue(double number) {
    // Whole numbers are kept as integers so that they print without a fraction.
    if (std::isfinite(number) && number == std::trunc(number) && std::fabs(number) < 9007199254740992.0) {
        return json(static_cast<std::int64_t>(number));
    }
    return json(number);
}

// Writes the value at the path unless that would nest the document too deeply.
bool assign(json& root, const Text& path, json value, bool allowRoot) {
    const auto segments = parsePath(path);
    // An unparsable path fails. The empty path names the root itself, which only a caller passing
    // allowRoot may replace.
    if (!segments || (segments->empty() && !allowRoot)) {
        return false;
    }
    // The segment count stands for the depth the value lands at: key "a.b" (2) with value [[1]]
    // (depth 2) gives 4, refused only above kMaxDepth.
    if (static_cast<int>(segments->size()) + depthOf(value) > kMaxDepth) {
        return false;
    }
    // nullptr when the path runs through a missing or null value or ends on a scalar; a missing
    // last member or array slot is created here.
    json* slot = slotAt(root, *segments);
    if (!slot) {
        return false;
    }
    *slot = std::move(value);
    return true;
}

// Builds "path[index]" so the element calls reuse the path readers: path "a" and index 2 give
// "a[2]". A negative index reads as -1, which no array has.
Text indexPath(const Text& path, int index) {
    return path + "[" + std::to_string(index) + "]";
}

} // namespace

JsonDocument::JsonDocument() : value_(std::make_unique<Value>(Value{json::object()})) {}

JsonDocument::~JsonDocument() = default;

// Copies the whole value, so the two documents change independently.
JsonDocument::JsonDocument(const JsonDocument& other) : value_(std::make_unique<Value>(*other.value_)) {}

JsonDocument& JsonDocument::operator=(const JsonDocument& other) {
    if (this != &other) {
        value_->root = other.value_->root;
    }
    return *this;
}

// Parses into a temporary so the old root is replaced only on success. A JSON null counts as
// failure and, like any failure, leaves the root null rather than an empty object.
bool JsonDocument::parse(const Text& text, int codePage) {
    try {
        auto value = parseValue(text, codePage);
        if (!value || value->is_null()) {
            value_->root = nullptr;
            return false;
        }
        value_->root = std::move(*value);
        return true;
    } catch (...) {
        value_->root = nullptr;
        return false;
    }
}

Text JsonDocument::toJson() const {
    try {
        return jsonText(value_->root);
    } catch (...) {
        return Text();
    }
}

bool JsonDocument::setMember(const Text& key, const Text& value, bool valueIsJson) {
    try {
        if (!valueIsJson) {
            return assign(value_->root, key, json(toUtf8(value)), false);
        }
        // With valueIsJson the empty text stands for {}; without it the text is stored as a JSON
        // string after conversion to UTF-8.
        auto parsed = parseValue(value.empty() ? Text("{}") : value);
        return parsed && assign(value_->root, key, std::move(*parsed), false);
    } catch (...) {
        return false;
    }
}

bool JsonDocument::setMemberJson(const Text& key, const Text& text) {
    try {
        auto parsed = parseValue(text);
        return parsed && assign(value_->root, key, std::move(*parsed), false);
    } catch (...) {
        return false;
    }
}

bool JsonDocument::setNumber(const Text& key, double number) {
    try {
        return assign(value_->root, key, numberValue(number), false);
    } catch (...) {
        return false;
    }
}

// Numbers convert directly. A string counts only when, after trimming spaces, from_chars reads all
// of it: " 12.5 " gives 12.5, while "12abc", "+5" and true give 0.
double JsonDocument::getNumber(const Text& key) const {
    try {
        const Resolved r = resolve(value_->root, key);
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
        const Resolved r = resolve(value_->root, key);
        return r.state == Lookup::Found ? jsonText(*r.value) : Text();
    } catch (...) {
        return Text();
    }
}

Text JsonDocument::getText(const Text& path, bool asJson, int codePage) const {
    try {
        const Resolved r = resolve(value_->root, path);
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
        const Resolved r = resolve(value_->root, path);
        // Missing, null and unparsable paths all give a document whose root is null, so its own
        // setters fail until it is reset.
        if (r.state == Lookup::Found && !r.value->is_null()) {
            document.value_->root = *r.value;
        } else {
            document.value_->root = nullptr;
        }
    } catch (...) {
        document.value_->root = nullptr;
    }
    return document;
}

int JsonDocument::count(const Text& path) const {
    try {
        const Resolved r = resolve(value_->root, path);
        // A string is not structured, so its length is never reported here.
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
        json* target = slotAt(value_->root, *segments);
        if (!target) {
            return false;
        }
        // An existing object or scalar at the path is replaced by an empty array and its content
        // is lost. With the empty path, a null root becomes an array, which lets a document left
        // null by a failed parse take values again.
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
        // The path "[index]" addresses the root itself. In an array, an index past the end pads
        // with nulls and a negative index fails. In an object, the member is named by the index's
        // decimal text, "-3" included.
        return element && assign(value_->root, indexPath(Text(), index), std::move(*element), false);
    } catch (...) {
        return false;
    }
}

bool JsonDocument::removeElement(int index) {
    if (!value_->root.is_array()) {
        return false;
    }
    const long long size = static_cast<long long>(value_->root.size());
    long long at = index;
    // With size 3, index -1 removes element 2, and index -5 clamps to 0 and removes the first; any
    // index on an empty array fails.
    if (at < 0) {
        at = std::max(0LL, size + at);
    }
    if (at >= size) {
        return false;
    }
    value_->root.erase(static_cast<std::size_t>(at));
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
        // The parent is walked as resolve walks, but a null along the way stops it with false; the
        // last segment is then handled by what the parent is.
        json* parent = &value_->root;
        for (const Segment& segment : *segments) {
            parent = parent->is_null() ? nullptr : childOf(*parent, segment);
            if (!parent) {
                return false;
            }
        }
        if (parent->is_object()) {
            // An object member is erased by name, including a bracketed index such as "[0]", whose
            // name is its decimal text.
            return parent->erase(last.name) > 0;
        }
        // For an array, "list[1]" on [1,2,3] leaves [1,null,3]; a scalar parent has no child and
        // gives false.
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
        value_->root = json::object();
    } else if (typeCode == kArray) {
        value_->root = json::array();
    }
}

bool JsonDocument::setRoot(const Text& value, bool raw) {
    try {
        // Without raw the text becomes a string root; with raw, even "null" is accepted and leaves
        // a null root.
        std::optional<json> root = raw ? parseValue(value) : std::optional<json>(json(toUtf8(value)));
        if (!root) {
            return false;
        }
        value_->root = std::move(*root);
        return true;
    } catch (...) {
        return false;
    }
}

bool JsonDocument::hasMember(const Text& key) const {
    try {
        const Resolved r = resolve(value_->root, key);
        return r.state == Lookup::Found && !r.value->is_null();
    } catch (...) {
        return false;
    }
}

int JsonDocument::keys(std::vector<Text>& names, const Text& path) const {
    names.clear();
    try {
        const Resolved r = resolve(value_->root, path);
        if (r.state != Lookup::Found) {
            return 0;
        }
        if (r.value->is_object()) {
            // Names come in the object's own iteration order, which for nlohmann::json is sorted
            // by name.
            for (const auto& item : r.value->items()) {
                names.push_back(fromUtf8(item.key()));
            }
        } else if (r.value->is_array()) {
            for (std::size_t i = 0; i < r.value->size(); ++i) {
                names.push_back(std::to_string(i));
            }
        }
    } catch (...) {
        // A failure midway leaves no partial list behind.
        names.clear();
    }
    return static_cast<int>(names.size());
}

int JsonDocument::typeOf(const Text& path) const {
    try {
        const Resolved r = resolve(value_->root, path);
        // Failed (a bad path, or a step through a missing or null value) reports kOther, while a
        // missing last member reports kNull; booleans also fall to kOther below.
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
    value_->root = json::object();
}
