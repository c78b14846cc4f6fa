// The paths of JsonDocument ("a.b[0]['c d']") read into steps and walked through a value; used only by
// the document's own files.
#pragma once

#include "base/bytes.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace jsondoc {

struct Segment {
    std::string name; // a member name (UTF-8), or the index written as decimal
    bool isIndex = false;
    long long index = -1; // -1 for an index that no array has (negative, too large)
};

// The decimal digits (an optional "-" first) as an index: -1 for one no array has, nullopt for no number.
std::optional<long long> readIndex(std::string_view digits);

// The text without the blanks around it.
std::string_view trimBlanks(std::string_view s);

// "a.b[0]['c d']" -> a, b, [0], c d. nullopt for a path that does not parse.
std::optional<std::vector<Segment>> parsePath(const Text& path);

// The child of a container named by a segment; nullptr when it has none. Scalars have no children.
const nlohmann::json* childOf(const nlohmann::json& container, const Segment& segment);
nlohmann::json* childOf(nlohmann::json& container, const Segment& segment);

enum class Lookup { Found, Missing, Failed };

struct Resolved {
    Lookup state = Lookup::Failed;
    const nlohmann::json* value = nullptr;
};

// Walks the path: a missing last member is Missing; going through a missing or null value fails.
Resolved resolve(const nlohmann::json& root, const Text& path);

// The place a value at the path is written to, made when the last member does not exist yet; nullptr
// when the path leads through a missing value or ends on something that takes no member.
nlohmann::json* slotAt(nlohmann::json& root, const std::vector<Segment>& segments);

} // namespace jsondoc
