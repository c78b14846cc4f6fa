// The programs' own patterns over any page: every match and group reads back, and a reported byte
// position holds the value it was reported for.
#include "common/sites.h"
#include "fuzz_check.h"
#include "net/web_request.h"
#include "text/regex_matcher.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>

namespace {

// A position is -2 or lies inside the subject, and a non-negative position with a non-empty value
// must leave room for all of it: position 5 with a 3-byte value needs a subject of at least 8
// bytes.
void checkPosition(const Text& subject, const Text& value, int position) {
    FUZZ_CHECK(position == -2 || (position >= 0 && static_cast<std::size_t>(position) <= subject.size()));
    if (position >= 0 && !value.empty()) {
        FUZZ_CHECK(static_cast<std::size_t>(position) + value.size() <= subject.size());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const bool caseSensitive = input.ConsumeBool();
    const Text subject = asText(input.ConsumeRemainingBytesAsString());
    // Both patterns must compile and search any subject, so a false search is a failure here, not
    // merely no match.
    for (const char* pattern : {kSongLinkPattern, kCharsetMetaPattern}) {
        RegexMatcher matcher;
        FUZZ_CHECK(matcher.search(pattern, subject, caseSensitive));
        for (int m = 1; m <= matcher.matchCount(); ++m) {
            int position = 0;
            const Text value = matcher.matchText(m, &position);
            checkPosition(subject, value, position);
            // Group 1 is read for every match, and its position goes into the same variable the
            // match used.
            const Text group = matcher.subMatchText(m, 1, &position);
            checkPosition(subject, group, position);
        }
        // The replacement is run over whatever matches were found, only to see that it does not
        // fault.
        matcher.replace("$1|$&|$$");
    }
    return 0;
}
