// Any pattern, with any options, over a page: compiling, searching and reading back never fault, and
// a runaway pattern ends within the matcher's limits.
#include "fuzz_check.h"
#include "text/regex_matcher.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    // Four flags come first, then up to 128 bytes of pattern and up to 32 of replacement, so all
    // the remaining input, whatever its length, becomes the subject.
    const bool caseSensitive = input.ConsumeBool();
    const bool multiline = input.ConsumeBool();
    const bool global = input.ConsumeBool();
    const bool quoteEscapes = input.ConsumeBool();
    const Text pattern = asText(input.ConsumeRandomLengthString(128));
    const Text replacement = asText(input.ConsumeRandomLengthString(32));
    const Text subject = asText(input.ConsumeRemainingBytesAsString());

    RegexMatcher matcher;
    // A search that returns false must report zero matches.
    if (!matcher.search(pattern, subject, caseSensitive, multiline, global, quoteEscapes)) {
        FUZZ_CHECK(matcher.matchCount() == 0);
        return 0;
    }
    // Only a global search may report more than one match.
    FUZZ_CHECK(global || matcher.matchCount() <= 1);
    const int groups = matcher.subMatchCount();
    // Matches and groups count from 1; reads stop at 64 matches and 8 groups, and each written
    // position must lie between -2 and the subject's length.
    for (int m = 1; m <= matcher.matchCount() && m <= 64; ++m) {
        int position = 0;
        matcher.matchText(m, &position);
        FUZZ_CHECK(position >= -2 && position <= static_cast<int>(subject.size()));
        for (int g = 1; g <= groups && g <= 8; ++g) {
            matcher.subMatchText(m, g, &position);
            FUZZ_CHECK(position >= -2 && position <= static_cast<int>(subject.size()));
        }
    }
    // Replacing and reading the pattern back are run only to see that they do not fault; their
    // results go unchecked.
    matcher.replace(replacement);
    matcher.getPattern();
    return 0;
}
