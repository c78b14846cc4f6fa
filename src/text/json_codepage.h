// JSON is read and written as UTF-8 while the programs' texts are code page 936 (or, where a reader
// asks for it, its lossless GB18030 extension); these two convert, taking the short way for plain
// ASCII, which reads the same in every code page.
#pragma once

#include "base/bytes.h"
#include "text/codepage.h"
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

inline std::string toUtf8(const Text& text, int codePage = codepage::kGbk) {
    if (isAscii(text)) {
        return text;
    }
    return codePage == codepage::kGb18030 ? gb18030ToUtf8(text) : gbkToUtf8(text);
}

// A text holds no zero byte, so a "\u0000" inside a JSON string is dropped and the rest of the string
// is kept: a name with a stray U+0000 in it still reads whole.
inline Text fromUtf8(const std::string& utf8, int codePage = codepage::kGbk) {
    std::string withoutZeros;
    std::string_view s = utf8;
    if (s.find('\0') != std::string_view::npos) {
        withoutZeros = utf8;
        std::erase(withoutZeros, '\0');
        s = withoutZeros;
    }
    if (isAscii(s)) {
        return Text(s);
    }
    return codePage == codepage::kGb18030 ? gb18030FromUtf8(s) : gbkFromUtf8(s);
}

} // namespace jsondoc
