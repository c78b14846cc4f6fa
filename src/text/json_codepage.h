// JSON is read and written as UTF-8 while the programs' texts are code page 936 (or, where a reader
// asks for it, its lossless GB18030 extension); these two convert, taking the short way for plain
// ASCII, which reads the same in every code page.
#pragma once

#include "platform/bytes.h"
#include "platform/codepage.h"
#include "text/codepages.h"

#include <string>
#include <string_view>

namespace jsondoc {

inline bool isAscii(std::string_view s) {
    for (const char c : s) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

inline std::string toUtf8(const Text& text, int codePage = platform::kGbk) {
    if (isAscii(text)) {
        return text;
    }
    return codePage == platform::kGb18030 ? gb18030ToUtf8(text) : gbkToUtf8(text);
}

// A text ends at its first zero byte, so a "\u0000" inside a JSON string ends the text there.
inline Text fromUtf8(const std::string& utf8, int codePage = platform::kGbk) {
    const std::string_view upToZero = std::string_view(utf8).substr(0, utf8.find('\0'));
    if (isAscii(upToZero)) {
        return Text(upToZero);
    }
    return codePage == platform::kGb18030 ? gb18030FromUtf8(upToZero) : gbkFromUtf8(upToZero);
}

} // namespace jsondoc
