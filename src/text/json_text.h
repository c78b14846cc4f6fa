// JSON text (code page 936) read into a value and a value written back as compact JSON; used only by
// the document's own files.
#pragma once

#include "base/bytes.h"
#include "text/codepage.h"

#include <nlohmann/json.hpp>

#include <optional>

namespace jsondoc {

// The nesting depth no document goes beyond, so that copying, printing and destroying stay bounded.
constexpr int kMaxDepth = 512;

// Any JSON value, null included; nullopt for a text that is none or nests deeper than kMaxDepth.
// codePage: the text's code page, 936 or codepage::kGb18030.
std::optional<nlohmann::json> parseValue(const Text& text, int codePage = codepage::kGbk);

// The value as compact JSON in code page 936, or in the code page asked for.
Text jsonText(const nlohmann::json& v, int codePage = codepage::kGbk);

// How deeply the value nests: 0 for a scalar, 1 for a container of scalars.
int depthOf(const nlohmann::json& v);

} // namespace jsondoc
