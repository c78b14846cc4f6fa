#include "text/byte_matcher.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include "text/pcre2_setup.h"

#include <algorithm>

namespace {

using namespace pcre2_setup;

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

} // namespace

void ByteMatcher::CodeFree::operator()(pcre2_real_code_8* code) const {
    pcre2_code_free(code);
}

ByteMatcher::ByteMatcher(std::string_view pattern) {
    if (!isAscii(pattern))
        return;
    const CompileContext context = lineEndingContext();
    if (!context)
        return;
    // The general matcher's dialect, case ignored and multi-line as Krastel's scan asks of it.
    const uint32_t options = kDialect | PCRE2_CASELESS | PCRE2_MULTILINE;
    int error = 0;
    PCRE2_SIZE errorOffset = 0;
    code_.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options, &error,
                              &errorOffset, context.get()));
    if (!code_)
        return;
    // Bytes 0x40 and above can be the second byte of a character; a fixed first byte below that
    // cannot, and is no letter either, so case folding cannot widen it.
    uint32_t firstType = 0;
    uint32_t firstUnit = 0;
    pcre2_pattern_info(code_.get(), PCRE2_INFO_FIRSTCODETYPE, &firstType);
    pcre2_pattern_info(code_.get(), PCRE2_INFO_FIRSTCODEUNIT, &firstUnit);
    if (firstType != 1 || firstUnit >= 0x40) {
        code_.reset();
        return;
    }
    jitCompiled_ = pcre2_jit_compile(code_.get(), PCRE2_JIT_COMPLETE) == 0;
}

ByteMatcher::~ByteMatcher() = default;

std::size_t ByteMatcher::run(std::string_view subject, void* context, Callback callback) const {
    if (!code_)
        return 0;
    const MatchData data(pcre2_match_data_create_from_pattern(code_.get(), nullptr));
    JitStack jitStack;
    const MatchContext matchContext = boundedMatchContext(jitCompiled_, jitStack);
    if (!data || !matchContext)
        return 0;

    const auto* bytes = reinterpret_cast<PCRE2_SPTR>(subject.data());
    const PCRE2_SIZE length = subject.size();
    std::size_t count = 0;
    PCRE2_SIZE start = 0;
    while (start <= length) {
        const int rc = pcre2_match(code_.get(), bytes, length, start, 0, data.get(), matchContext.get());
        if (rc <= 0)
            break; // no match, or a limit reached
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
        ++count;
        const bool grouped = rc > 1 && ovector[2] != PCRE2_UNSET && ovector[3] > ovector[2];
        callback(context, grouped ? subject.substr(ovector[2], ovector[3] - ovector[2]) : std::string_view());
        // An empty match moves on by one byte, as the general matcher moves on by one unit.
        PCRE2_SIZE next = ovector[1] > ovector[0] ? ovector[1] : ovector[1] + 1;
        start = std::max(next, start + 1);
    }
    return count;
}
