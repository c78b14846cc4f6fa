/*
 * Turns path text into segments and walks them through a nlohmann::json value. parsePath converts
 * the path to UTF-8 and splits it into names, bracketed indexes and quoted bracketed names.
 * resolve follows the segments read-only and reports Found, Missing or Failed. slotAt follows all
 * but the last and then finds or creates the last as a member or array slot. Both use childIn,
 * where an object is looked up by a segment's name and an array by its index, so "a.0" and "a[0]"
 * reach the same element.
 */
#include "text/json_path.h"

#include "text/json_codepage.h"

#include <charconv>

using nlohmann::json;

namespace jsondoc {

namespace {

// An array is never stretched beyond this many elements by writing past its end.
constexpr std::size_t kMaxArrayGrowth = 1'000'000;

// A bracketed segment carries its index. A plain name such as "0" in "a.0" is read as one too, and
// a name that is no number gives -1, which every array rejects.
long long indexOf(const Segment& segment) {
    if (segment.isIndex) {
        return segment.index;
    }
    const auto read = readIndex(segment.name);
    return read ? *read : -1;
}

// Written once as a template so the const and non-const childOf share it.
template <typename J> J* childIn(J& container, const Segment& segment) {
    if (container.is_object()) {
        const auto it = container.find(segment.name);
        return it == container.end() ? nullptr : &*it;
    }
    if (container.is_array()) {
        const long long index = indexOf(segment);
        if (index < 0 || static_cast<std::size_t>(index) >= container.size()) {
            return nullptr;
        }
        return &container[static_cast<std::size_t>(index)];
    }
    return nullptr;
}

} // namespace

// Examples: "12" gives 12; "-3" and a number too large for long long give -1; "", "-" and "1a"
// give nullopt.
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

// Only the space character is trimmed; tabs and newlines stay.
std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && s.front() == ' ') {
        s.remove_prefix(1);
    }
    while (!s.empty() && s.back() == ' ') {
        s.remove_suffix(1);
    }
    return s;
}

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
            // A bracket ends at the first "]", so a quoted name cannot hold one.
            const std::size_t close = p.find(']', i + 1);
            if (close == std::string::npos) {
                return std::nullopt;
            }
            std::string_view inside = trimBlanks(std::string_view(p).substr(i + 1, close - i - 1));
            Segment segment;
            // 'c d' or "c d" becomes a member name with no escapes read. Anything else must be an
            // index, whose trimmed text is also kept as the name for use on objects.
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
            // ".a", "a..b" and, checked after the loop, a trailing "a." are refused.
            if (segments.empty() || needName) {
                return std::nullopt;
            }
            needName = true;
            ++i;
        } else {
            // A name may follow only the start of the path or a ".", so "[0]a" is refused as well.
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

const json* childOf(const json& container, const Segment& segment) {
    return childIn(container, segment);
}

json* childOf(json& container, const Segment& segment) {
    return childIn(container, segment);
}

// An empty segment list is Found at the root. With {"a":{}}, "a.b" ends Missing, while "a.b.c"
// fails because b is missing before c is looked for. A scalar on the way has no child, so {"a":1}
// with "a.b" is Missing.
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

json* slotAt(json& root, const std::vector<Segment>& segments) {
    if (segments.empty()) {
        return &root;
    }
    json* parent = &root;
    // Every segment but the last must already exist and be non-null; nothing is created along the
    // way.
    for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
        parent = parent->is_null() ? nullptr : childOf(*parent, segments[i]);
        if (!parent) {
            return nullptr;
        }
    }
    const Segment& last = segments.back();
    if (parent->is_object()) {
        // operator[] adds the member as null when it is absent, so "a.new" creates new inside a.
        return &(*parent)[last.name];
    }
    if (parent->is_array()) {
        const long long index = indexOf(last);
        // Writing past the end pads with nulls: an array of 2 written at index 4 gets nulls at 2,
        // 3 and 4 and returns slot 4. An index a million or more past the end is refused.
        if (index < 0 || static_cast<std::size_t>(index) >= parent->size() + kMaxArrayGrowth) {
            return nullptr;
        }
        const auto at = static_cast<std::size_t>(index);
        while (parent->size() <= at) {
            parent->push_back(nullptr);
        }
        return &(*parent)[at];
    }
    // A null root or a scalar parent has no place for a member.
    return nullptr;
}

} // namespace jsondoc
