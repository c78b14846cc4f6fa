// A regular-expression search straight over a page's code page 936 bytes, for the patterns whose
// matches are the same whether the page is read as bytes or as characters.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <type_traits>

struct pcre2_real_code_8;

// Matches with the general matcher's dialect and options (case ignored for ASCII letters, multi-line,
// lines ending at CR, LF or CR LF, \d the ASCII digits) but without a UTF-16 copy of the subject.
// Only patterns written in ASCII whose every match begins with one fixed byte below 0x40 are taken:
// such a byte is never the second byte of a two-byte character, so no match begins inside one. The
// caller vouches for the rest: what a match takes before a final ".*" is ASCII.
class ByteMatcher {
  public:
    explicit ByteMatcher(std::string_view pattern);
    ~ByteMatcher();
    ByteMatcher(const ByteMatcher&) = delete;
    ByteMatcher& operator=(const ByteMatcher&) = delete;

    // False when the pattern did not compile or is not one of those above.
    bool usable() const { return code_ != nullptr; }

    // Calls onMatch(group) with capture group 1 of every match in order (empty when unset), as a
    // global search collects them; returns the number of matches. A limit reached ends the search
    // with what was found, as in the general matcher.
    template <typename OnMatch> std::size_t forEachMatch(std::string_view subject, OnMatch&& onMatch) const {
        return run(subject, &onMatch, [](void* context, std::string_view group) {
            (*static_cast<std::remove_reference_t<OnMatch>*>(context))(group);
        });
    }

  private:
    using Callback = void (*)(void* context, std::string_view group);
    std::size_t run(std::string_view subject, void* context, Callback callback) const;

    struct CodeFree {
        void operator()(pcre2_real_code_8* code) const;
    };
    std::unique_ptr<pcre2_real_code_8, CodeFree> code_;
    bool jitCompiled_ = false;
};
