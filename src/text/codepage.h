// Conversion between code pages 936 (GBK), 65001 (UTF-8), the lossless extension of 936 and UTF-16,
// with the semantics the programs were written for: unmappable characters become '?', invalid input
// the replacement character.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace codepage {

inline constexpr int kSystemCodePage = 0; // the system code page, which is 936 here
inline constexpr int kGbk = 936;
inline constexpr int kUtf8 = 65001;
// Code page 936 extended without loss: every character code page 936 has keeps its bytes there (0x80
// is the euro sign), every other character takes its GB18030 form. Texts the user keeps (song names,
// lyrics, paths) travel in it, so nothing becomes '?' while a code page 936 text stays byte for byte.
inline constexpr int kGb18030 = 54936;

// Bytes in the code page to UTF-16 code units. Invalid or incomplete sequences become U+FFFD,
// 0x80 in code pages 936 and kGb18030 is the euro sign. An unsupported code page gives no units.
std::u16string toWide(std::string_view bytes, int codePage);

// UTF-16 code units to bytes in the code page. Characters without a form there (and lone
// surrogates) become '?' in code pages 936 and kGb18030 and U+FFFD in UTF-8. An unsupported code page
// gives no bytes.
std::string fromWide(std::u16string_view units, int codePage);

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool isValidUtf8(std::string_view bytes);

// UTF-8 bytes converted to the code page a slice at a time, so a large text is never held as UTF-16
// as a whole; the same result as fromWide(toWide(utf8, kUtf8), codePage).
std::string fromUtf8(std::string_view utf8, int codePage);

// Decodes bytes by a character-set name as web pages declare it ("utf-8", "gb2312", "big5", ...).
// nullopt when the name is unknown; invalid input becomes U+FFFD.
std::optional<std::u16string> decodeCharset(std::string_view bytes, const std::string& charsetName);

} // namespace codepage
