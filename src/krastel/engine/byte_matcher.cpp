#include "krastel/engine/byte_matcher.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>

namespace {

// The general matcher's bounds for one pcre2_match call.
constexpr uint32_t kMatchLimit = 10'000'000;
constexpr uint32_t kDepthLimit = 100'000;
constexpr uint32_t kHeapLimitKiB = 32 * 1024;
constexpr std::size_t kJitStackStart = 32 * 1024;
constexpr std::size_t kJitStackMax = 4 * 1024 * 1024;

struct CompileContextFree {
    void operator()(pcre2_compile_context* p) const { pcre2_compile_context_free(p); }
};
struct MatchContextFree {
    void operator()(pcre2_match_context* p) const { pcre2_match_context_free(p); }
};
struct MatchDataFree {
    void operator()(pcre2_match_data* p) const { pcre2_match_data_free(p); }
};
struct JitStackFree {
    void operator()(pcre2_jit_stack* p) const { pcre2_jit_stack_free(p); }
};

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
    const std::unique_ptr<pcre2_compile_context, CompileContextFree> context(
        pcre2_compile_context_create(nullptr));
    if (!context)
        return;
    pcre2_set_newline(context.get(), PCRE2_NEWLINE_ANYCRLF);
    // The general matcher's options. Without UTF and Unicode properties the default character tables
    // know ASCII letters and digits only, as the general matcher does for code units.
    const uint32_t options = PCRE2_ALT_BSUX | PCRE2_MATCH_UNSET_BACKREF | PCRE2_ALLOW_EMPTY_CLASS |
                             PCRE2_DOLLAR_ENDONLY | PCRE2_NEVER_UTF | PCRE2_NEVER_UCP | PCRE2_CASELESS |
                             PCRE2_MULTILINE;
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
    pcre2_jit_compile(code_.get(), PCRE2_JIT_COMPLETE);
}

ByteMatcher::~ByteMatcher() = default;

std::size_t ByteMatcher::run(std::string_view subject, void* context, Callback callback) const {
    if (!code_)
        return 0;
    const std::unique_ptr<pcre2_match_data, MatchDataFree> data(
        pcre2_match_data_create_from_pattern(code_.get(), nullptr));
    const std::unique_ptr<pcre2_match_context, MatchContextFree> matchContext(
        pcre2_match_context_create(nullptr));
    if (!data || !matchContext)
        return 0;
    pcre2_set_match_limit(matchContext.get(), kMatchLimit);
    pcre2_set_depth_limit(matchContext.get(), kDepthLimit);
    pcre2_set_heap_limit(matchContext.get(), kHeapLimitKiB);
    const std::unique_ptr<pcre2_jit_stack, JitStackFree> jitStack(
        pcre2_jit_stack_create(kJitStackStart, kJitStackMax, nullptr));
    if (jitStack)
        pcre2_jit_stack_assign(matchContext.get(), nullptr, jitStack.get());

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
