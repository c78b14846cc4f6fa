/*
 * Converts between doubles and JSON number text for the document code. numberText starts from the
 * shortest round-trip scientific form that std::to_chars gives and splits it into significant
 * digits and a decimal exponent. It then lays these out as a plain whole number, a fraction or
 * exponent notation. overflowsDouble first checks the token against the JSON number grammar, then
 * asks from_chars whether it is out of range. It uses the place of the first significant digit
 * plus the exponent to tell too large from too small.
 */
#include "text/json_number.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace jsondoc {

std::string numberText(double v) {
    if (std::isnan(v)) {
        return "NaN";
    }
    if (std::isinf(v)) {
        return v < 0 ? "-Infinity" : "Infinity";
    }
    if (v == 0) {
        return "0";
    }
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::scientific);
    std::string_view sci(buffer, static_cast<std::size_t>(result.ptr - buffer)); // "-1.25e+05"
    std::string out;
    if (sci.front() == '-') {
        out += '-';
        sci.remove_prefix(1);
    }
    // Splitting at "e": "1.25e+05" leaves the digits "125" and the exponent text "05".
    const std::size_t e = sci.find('e');
    std::string digits;
    for (const char c : sci.substr(0, e)) {
        if (c != '.') {
            digits += c;
        }
    }
    std::string_view exponentText = sci.substr(e + 1);
    if (!exponentText.empty() && exponentText.front() == '+') {
        exponentText.remove_prefix(1);
    }
    int exponent = 0;
    std::from_chars(exponentText.data(), exponentText.data() + exponentText.size(), exponent);
    const int k = static_cast<int>(digits.size());
    const int n = exponent + 1; // the decimal point sits after n digits
    // Worked: 1.25e5 gives digits "125", k 3 and n 6, so "125" plus three zeros, "125000".
    if (k <= n && n <= 21) {
        // Whole numbers below 1e21 are written out in full.
        out += digits;
        out.append(static_cast<std::size_t>(n - k), '0');
    } else if (0 < n && n <= 21) {
        out += digits.substr(0, static_cast<std::size_t>(n));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(n));
    } else if (-6 < n && n <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-n), '0');
        out += digits;
    } else {
        out += digits[0];
        if (k > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'e';
        out += n - 1 < 0 ? '-' : '+';
        out += std::to_string(std::abs(n - 1));
    }
    return out;
}

bool overflowsDouble(std::string_view token) {
    // The JSON grammar: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
    std::size_t i = 0;
    const auto digitsFrom = [&token](std::size_t at) {
        std::size_t end = at;
        while (end < token.size() && token[end] >= '0' && token[end] <= '9') {
            ++end;
        }
        return end;
    };
    if (i < token.size() && token[i] == '-') {
        ++i;
    }
    const std::size_t intStart = i;
    i = digitsFrom(i);
    const std::size_t intEnd = i;
    // No digits at all (empty text, a lone "-") or a leading zero followed by more digits ("01")
    // is not JSON.
    if (intEnd == intStart || (token[intStart] == '0' && intEnd - intStart > 1)) {
        return false;
    }
    std::size_t fracStart = i;
    std::size_t fracEnd = i;
    if (i < token.size() && token[i] == '.') {
        fracStart = i + 1;
        fracEnd = digitsFrom(fracStart);
        if (fracEnd == fracStart) {
            return false;
        }
        i = fracEnd;
    }
    long long exponent = 0;
    if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
        ++i;
        bool negative = false;
        if (i < token.size() && (token[i] == '+' || token[i] == '-')) {
            negative = token[i] == '-';
            ++i;
        }
        const std::size_t expEnd = digitsFrom(i);
        if (expEnd == i) {
            return false;
        }
        for (std::size_t j = i; j < expEnd; ++j) {
            // Saturates far beyond any double's range, where more digits change nothing.
            exponent = std::min(exponent * 10 + (token[j] - '0'), 1'000'000'000LL);
        }
        exponent = negative ? -exponent : exponent;
        i = expEnd;
    }
    // Any character left over, such as a second "." or trailing text, makes the token no JSON
    // number.
    if (i != token.size()) {
        return false;
    }
    double value = 0;
    const auto result = std::from_chars(token.data(), token.data() + token.size(), value);
    // Only from_chars's range error makes a token a candidate; the code below treats that error as
    // either too large or too small.
    if (result.ec != std::errc::result_out_of_range) {
        return false;
    }
    // Out of range either way: the decimal order of the first significant digit tells too large
    // from too small.
    long long order = 0;
    bool found = false;
    for (std::size_t j = intStart; j < intEnd && !found; ++j) {
        if (token[j] != '0') {
            order = static_cast<long long>(intEnd - j) - 1;
            found = true;
        }
    }
    for (std::size_t j = fracStart; j < fracEnd && !found; ++j) {
        if (token[j] != '0') {
            order = -static_cast<long long>(j - fracStart) - 1;
            found = true;
        }
    }
    // order + exponent is the decimal order of the value: "1e400" gives 0 + 400, true, and
    // "0.001e-400" gives -3 - 400, false.
    return found && order + exponent > 0;
}

} // namespace jsondoc
