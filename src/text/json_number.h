// The decimal text of a JSON number as the documents give it back.
#pragma once

#include <string>

namespace jsondoc {

// The shortest decimal text that reads back as the same double: 5, 1.5, 1e+21, 1e-7, and NaN,
// Infinity, -Infinity for the values without a JSON form.
std::string numberText(double v);

} // namespace jsondoc
