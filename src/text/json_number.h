// The decimal text of a JSON number as the documents give it back.
#pragma once

#include <string>
#include <string_view>

namespace jsondoc {

// The shortest decimal text that reads back as the same double: 5, 1.5, 1e+21, 1e-7, and NaN,
// Infinity, -Infinity for the values without a JSON form.
std::string numberText(double v);

// True when the text is a JSON number whose value lies beyond the range of a double (1e400, -2e308);
// false for any other text, a number too small to tell from zero included.
bool overflowsDouble(std::string_view token);

} // namespace jsondoc
