// The programs' conversions between code page 936 texts, UTF-8 texts and UTF-16 byte arrays.
#pragma once

#include "base/bytes.h"

// The text converted to a UTF-16 byte array ending with a zero unit. With useCodePage off the
// text is read as UTF-8, otherwise in codePage (0 is the system code page).
Bytes textToWide(const Text& text, int codePage = 0, bool useCodePage = false);

// A UTF-16 byte array, up to its first zero unit, converted to a text in codePage (with useCodePage
// off: the system code page).
Text wideToText(const Bytes& wide, int codePage = 0, bool useCodePage = false);

// UTF-8 bytes to a code page 936 text.
Text utf8ToGbk(const Text& utf8);

// A code page 936 text to UTF-16 bytes; empty text gives no bytes, otherwise a zero unit ends the
// array unless dropTerminator is set.
Bytes gbkToWide(const Text& text, bool dropTerminator = false);

// UTF-16 bytes (an odd last byte ignored) to code page 936, ending at the first zero unit.
Text wideToGbk(const Bytes& wide);

// Code page 936 <-> UTF-8, for the programs' own UTF-8 source texts and for file names.
Text gbkFromUtf8(std::string_view utf8);
std::string gbkToUtf8(const Text& text);

// UTF-8 <-> texts in code page 936 extended losslessly by GB18030 (codepage::kGb18030): what the user
// keeps, such as song names, lyrics and paths, loses no character.
Text gb18030FromUtf8(std::string_view utf8);
std::string gb18030ToUtf8(const Text& text);
