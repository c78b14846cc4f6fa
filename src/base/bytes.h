// The two byte-string kinds of the programs: texts (code page 936, no zero byte) and byte arrays.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

// A text: bytes in code page 936, compared byte for byte; it holds no zero byte.
using Text = std::string;
// A byte array: counted bytes that may hold zero bytes (HTTP bodies, UTF-16 data, file contents).
using Bytes = std::string;

// A byte array taken as text: its bytes up to the first zero byte.
inline Text asText(std::string_view bytes) {
    return Text(bytes.substr(0, bytes.find('\0')));
}
// The same for a byte array the caller gives up: cut in place, not copied.
inline Text asText(Bytes&& bytes) {
    bytes.resize(std::min(bytes.size(), bytes.find('\0')));
    return std::move(bytes);
}
