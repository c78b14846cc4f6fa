// Decoding of the escapes found in service replies (\u, %u, %XX) and in lyrics files (%XX).
#pragma once

#include "base/bytes.h"
#include "text/codepage.h"

// The reply with its \uXXXX escapes (and the other escapes of a single-quoted JavaScript literal)
// decoded to code page 936; CR LF pairs survive, a leading lone CR is dropped. With codePage
// codepage::kGb18030 the reply is read and the result written in that lossless extension of 936.
Text unicodeUnescape(const Text& reply, int codePage = codepage::kGbk);

// The escapes of JavaScript's unescape (%uXXXX, %XX) decoded to code page 936; every other
// byte, a '%' that begins no escape included, is copied.
Text percentUnescape(const Text& prepared);

// Hexadecimal digits read as a number; empty gives 0.
long long hexToNumber(const Text& digits);

// %XX decoded to the byte XX; a '%' without two hexadecimal digits after it is copied unchanged.
// With utf8 set the result is converted from UTF-8 to codePage (936 or codepage::kGb18030).
Text urlDecode(const Text& text, bool utf8 = false, int codePage = codepage::kGbk);
