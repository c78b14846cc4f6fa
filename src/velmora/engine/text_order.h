// The byte order of many texts, fast enough for a click on a column of a million rows: a radix sort on
// eight bytes at a time, going on to the next eight only where texts share the ones before.
#pragma once

#include <string_view>
#include <vector>

// The positions 0..texts.size()-1 in the byte order of their texts (descending: the reverse order).
// Equal texts keep their order either way.
std::vector<int> orderByText(const std::vector<std::string_view>& texts, bool descending);
