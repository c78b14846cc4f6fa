// What the programs' two regular-expression matchers share: their dialect, the bounds of one search
// and owners of PCRE2's objects, in one place so the byte matcher never drifts from the general one.
// PCRE2 names its functions by code unit width: define PCRE2_CODE_UNIT_WIDTH first (16 for the
// general matcher over UTF-16, 8 for the byte matcher) and this header serves that width.
#pragma once

#ifndef PCRE2_CODE_UNIT_WIDTH
#error "define PCRE2_CODE_UNIT_WIDTH before including text/pcre2_setup.h"
#endif
#include <pcre2.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace pcre2_setup {

// Closer to the JavaScript dialect: \uhhhh and \xhh, a back reference to an unset group matches the
// empty text, "[]" is an empty class, "$" without multi-line mode is the very end only. Code units
// stay code units: no UTF or Unicode properties, whatever the pattern asks for, so the default
// character tables know ASCII letters and digits only.
inline constexpr uint32_t kDialect = PCRE2_ALT_BSUX | PCRE2_MATCH_UNSET_BACKREF | PCRE2_ALLOW_EMPTY_CLASS |
                                     PCRE2_DOLLAR_ENDONLY | PCRE2_NEVER_UTF | PCRE2_NEVER_UCP;

// Bounds for one pcre2_match call. A pattern that backtracks without end, or a huge page, runs into
// one of them and the search keeps what it found so far.
inline constexpr uint32_t kMatchLimit = 10'000'000;
inline constexpr uint32_t kDepthLimit = 100'000;
inline constexpr uint32_t kHeapLimitKiB = 32 * 1024;
inline constexpr std::size_t kJitStackStart = 32 * 1024;
inline constexpr std::size_t kJitStackMax = 4 * 1024 * 1024;

// Width-bound from here on: each file that includes this header has its own copy.
namespace {

struct CodeFree {
    void operator()(pcre2_code* p) const { pcre2_code_free(p); }
};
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
using Code = std::unique_ptr<pcre2_code, CodeFree>;
using CompileContext = std::unique_ptr<pcre2_compile_context, CompileContextFree>;
using MatchContext = std::unique_ptr<pcre2_match_context, MatchContextFree>;
using MatchData = std::unique_ptr<pcre2_match_data, MatchDataFree>;
using JitStack = std::unique_ptr<pcre2_jit_stack, JitStackFree>;

// A compile context whose lines end at CR, LF or CR LF, so "^"/"$" work on pages of either kind and
// "." never takes a line feed; null when none could be made.
inline CompileContext lineEndingContext() {
    CompileContext context(pcre2_compile_context_create(nullptr));
    if (context)
        pcre2_set_newline(context.get(), PCRE2_NEWLINE_ANYCRLF);
    return context;
}

// A match context under the bounds above; null when none could be made. Code compiled by the JIT
// runs on jitStack, a stack of its own with a fixed ceiling; without the JIT the interpreter's
// limits hold.
inline MatchContext boundedMatchContext(bool jitCompiled, JitStack& jitStack) {
    MatchContext context(pcre2_match_context_create(nullptr));
    if (!context)
        return context;
    pcre2_set_match_limit(context.get(), kMatchLimit);
    pcre2_set_depth_limit(context.get(), kDepthLimit);
    pcre2_set_heap_limit(context.get(), kHeapLimitKiB);
    if (jitCompiled) {
        jitStack.reset(pcre2_jit_stack_create(kJitStackStart, kJitStackMax, nullptr));
        if (jitStack)
            pcre2_jit_stack_assign(context.get(), nullptr, jitStack.get());
    }
    return context;
}

} // namespace
} // namespace pcre2_setup
