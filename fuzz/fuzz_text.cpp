// The escape decoders and the text routines take any text; the decoded reply is a text again (no
// zero byte), and what a search finds lies within the text.
#include "fuzz_check.h"
#include "text/escapes.h"
#include "text/text_ops.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const Text left = asText(input.ConsumeRandomLengthString(16));
    const Text right = asText(input.ConsumeRandomLengthString(16));
    // The start ranges from -2 to 64, so textBetween also sees negative starts and starts past the
    // end of a short text.
    const int start = input.ConsumeIntegralInRange(-2, 64);
    const bool flag = input.ConsumeBool();
    const Text text = asText(input.ConsumeRemainingBytesAsString());

    // The Unicode unescape must yield no zero byte, since its result is used as a text; the other
    // decoders are run only to see that they do not fault.
    FUZZ_CHECK(unicodeUnescape(text).find('\0') == Text::npos);
    percentUnescape(text);
    urlDecode(text, flag);
    urlDecode(text, !flag);
    hexToNumber(left);

    // With the last argument false, a hit must be exactly left's bytes; with true, only its span
    // is checked to lie within the text.
    const std::size_t found = findText(text, left, 0, false);
    FUZZ_CHECK(found == kNotFound || text.compare(found, left.size(), left) == 0);
    const std::size_t loose = findText(text, left, 0, true);
    FUZZ_CHECK(loose == kNotFound || loose + left.size() <= text.size());
    const std::size_t last = findLastText(text, left);
    FUZZ_CHECK(last == kNotFound || last + left.size() <= text.size());
    const Text between = textBetween(text, left, right, start, flag);
    FUZZ_CHECK(between.size() <= text.size());
    for (const Text& piece : splitText(text, left)) {
        FUZZ_CHECK(piece.size() <= text.size());
    }
    // The calls from here to the end run only to see that they do not fault; their results go
    // unchecked.
    replaceAll(text, left, right, flag);
    trimSpaces(text);
    removeSpaces(text);
    asciiLower(text);
    readDecimal(text);
    textAfterLast(text, left);
    return 0;
}
