// JSON text (code page 936) read into a value and a value written back as compact JSON; used only by
// the document's own files.
#pragma once

#include "platform/bytes.h"

#include <nlohmann/json.hpp>

#include <optional>

namespace jsondoc {

// The nesting depth no document goes beyond, so that copying, printing and destroying stay bounded.
constexpr int kMaxDepth = 512;

// Any JSON value, null included; nullopt for a text that is none or nests deeper than kMaxDepth.
std::optional<nlohmann::json> parseValue(const Text& text);

// The value as compact JSON in code page 936.
Text jsonText(const nlohmann::json& v);

// How deeply the value nests: 0 for a scalar, 1 for a container of scalars.
int depthOf(const nlohmann::json& v);

} // namespace jsondoc
