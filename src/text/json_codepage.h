// JSON is read and written as UTF-8 while the programs' texts are code page 936; these two convert,
// taking the short way for plain ASCII, which reads the same in both.
#pragma once

#include "platform/bytes.h"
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

inline std::string toUtf8(const Text& text) {
    return isAscii(text) ? text : gbkToUtf8(text);
}

inline Text fromUtf8(const std::string& utf8) {
    return isAscii(utf8) ? utf8 : gbkFromUtf8(utf8);
}

} // namespace jsondoc
