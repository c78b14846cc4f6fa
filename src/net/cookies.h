// Cookie texts ("a=1; b=2") taken from response headers and merged with a caller's cookies, in the
// two ways the programs do it.
#pragma once

#include "base/bytes.h"

#include <vector>

Text cookieName(const Text& piece);
Text cookieValue(const Text& piece);
bool hasCookieName(const std::vector<Text>& pieces, const Text& name);
Text joinUnique(const Text& text, const Text& separator);

// Velmora's merge: received pieces first, then old ones not received; "=deleted" removes a name.
Text mergeCookies(Text& submitted, Text& received);
// Krastel's merge: old pairs updated in place, new names after; value "deleted" removes a name.
Text mergeCookiePairs(Text& submitted, Text& received);

Text normalizeSetCookie(const Text& headers);
Text collectSetCookies(const Text& headers);
