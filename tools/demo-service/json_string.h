// JSON string literals as the music service writes them, every non-ASCII character as a \u escape;
// shared by the demo service and the tests' fake service.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

// A JSON string literal, quotes included, with non-ASCII characters as \uXXXX escapes (bytes that
// are no UTF-8 as U+FFFD); with escapeSlashes every "/" as "\/" too, as the service writes addresses.
inline std::string jsonString(std::string_view utf8, bool escapeSlashes = false) {
    const std::string literal =
        nlohmann::json(std::string(utf8)).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
    if (!escapeSlashes) {
        return literal;
    }
    std::string out;
    out.reserve(literal.size());
    for (const char c : literal) {
        if (c == '/') {
            out += '\\';
        }
        out += c;
    }
    return out;
}
