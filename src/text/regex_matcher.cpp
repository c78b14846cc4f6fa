#include "text/regex_matcher.h"

#include "text/codepage.h"
#include "text/text_ops.h"

#define PCRE2_CODE_UNIT_WIDTH 16
#include "text/pcre2_setup.h"

#include <algorithm>
#include <memory>
#include <string_view>

namespace {

// "#引号" in code page 936: the escape that stands for a double quote inside a pattern.
constexpr std::string_view kQuoteEscape = "#\xD2\xFD\xBA\xC5";

// Stored offsets for one search (a pattern that matches everywhere on an 8 MiB page stops here).
constexpr std::size_t kMaxStoredOffsets = std::size_t{1} << 24;

using namespace pcre2_setup;

PCRE2_SPTR units(const std::u16string& s) {
    static_assert(sizeof(char16_t) == sizeof(PCRE2_UCHAR));
    return reinterpret_cast<PCRE2_SPTR>(s.data());
}

Code compilePattern(const Text& pattern, bool ignoreCase, bool multiline) {
    const CompileContext context = lineEndingContext();
    if (!context) {
        return nullptr;
    }
    uint32_t options = kDialect;
    if (ignoreCase) {
        options |= PCRE2_CASELESS;
    }
    if (multiline) {
        options |= PCRE2_MULTILINE;
    }
    const std::u16string wide = codepage::toWide(pattern, codepage::kGbk);
    int error = 0;
    PCRE2_SIZE errorOffset = 0;
    return Code(pcre2_compile(units(wide), wide.size(), options, &error, &errorOffset, context.get()));
}

} // namespace

bool RegexMatcher::search(const Text& pattern, const Text& subject, std::optional<bool> caseSensitive,
                          std::optional<bool> multiline, std::optional<bool> global,
                          std::optional<bool> quoteEscapes) {
    ignoreCase_ = caseSensitive.has_value() ? !*caseSensitive : true;
    global_ = global.value_or(true);
    searched_ = true;
    collection_ = false;
    groupCount_ = 0;
    offsets_.clear();
    subjectTextReady_ = false;
    subjectText_.clear();
    characterStarts_.clear();
    try {
        pattern_ = quoteEscapes.value_or(false) ? replaceAll(pattern, kQuoteEscape, "\"") : pattern;
        subject_ = codepage::toWide(subject, codepage::kGbk);

        const Code code = compilePattern(pattern_, ignoreCase_, multiline.value_or(true));
        if (!code) {
            return false;
        }
        uint32_t captures = 0;
        pcre2_pattern_info(code.get(), PCRE2_INFO_CAPTURECOUNT, &captures);
        const MatchData data(pcre2_match_data_create_from_pattern(code.get(), nullptr));
        JitStack jitStack;
        const MatchContext context =
            boundedMatchContext(pcre2_jit_compile(code.get(), PCRE2_JIT_COMPLETE) == 0, jitStack);
        if (!data || !context) {
            return false;
        }

        groupCount_ = captures;
        const std::size_t pairs = std::size_t{captures} + 1;
        const PCRE2_SIZE length = subject_.size();
        PCRE2_SIZE start = 0;
        while (start <= length && offsets_.size() < kMaxStoredOffsets) {
            const int rc =
                pcre2_match(code.get(), units(subject_), length, start, 0, data.get(), context.get());
            if (rc <= 0) {
                break; // no match, or a limit reached: no more matches
            }
            const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
            // Pairs past rc are PCRE2_UNSET, which is npos.
            offsets_.insert(offsets_.end(), ovector, ovector + 2 * pairs);
            if (!global_) {
                break;
            }
            // An empty match moves on by one unit, as in JavaScript.
            PCRE2_SIZE next = ovector[1] > ovector[0] ? ovector[1] : ovector[1] + 1;
            if (next <= start) {
                next = start + 1;
            }
            start = next;
        }
        collection_ = true;
        return true;
    } catch (...) {
        collection_ = false;
        groupCount_ = 0;
        offsets_.clear();
        return false;
    }
}

Text RegexMatcher::getPattern() const {
    return searched_ ? pattern_ : Text();
}

int RegexMatcher::matchCount() const {
    if (!collection_) {
        return 0;
    }
    return static_cast<int>(offsets_.size() / (2 * (groupCount_ + 1)));
}

int RegexMatcher::subMatchCount() const {
    return matchCount() > 0 ? static_cast<int>(groupCount_) : 0;
}

const std::size_t* RegexMatcher::groupsOf(int matchNumber) const {
    if (matchNumber < 1 || matchNumber > matchCount()) {
        return nullptr;
    }
    return offsets_.data() + static_cast<std::size_t>(matchNumber - 1) * 2 * (groupCount_ + 1);
}

Text RegexMatcher::unitsAsText(std::size_t start, std::size_t end) const {
    if (start >= end || end > subject_.size()) {
        return Text();
    }
    return codepage::fromWide(std::u16string_view(subject_).substr(start, end - start), codepage::kGbk);
}

// The byte offset reported for a match or group is found by searching the subject text again for the
// value, from the match's unit index taken as a 1-based byte position (one byte early), comparing
// letters loosely only after a case-sensitive search. Every unit is at least one byte, so the match's
// byte offset is at or after its unit index and the search never starts past the match.
int RegexMatcher::positionOf(const Text& value, int matchNumber) const {
    const std::size_t* groups = groupsOf(matchNumber);
    if (!groups) {
        return -2;
    }
    if (!subjectTextReady_) {
        subjectText_ = codepage::fromWide(subject_, codepage::kGbk);
        characterStarts_.assign(subjectText_.size(), false);
        for (std::size_t i = 0; i < subjectText_.size(); i += characterWidth(subjectText_, i)) {
            characterStarts_[i] = true;
        }
        subjectTextReady_ = true;
    }
    const std::size_t firstIndex = groups[0];
    std::size_t from = firstIndex >= 1 ? firstIndex - 1 : 0;
    if (from > subjectText_.size()) {
        from = subjectText_.size();
    }
    // A start on the second byte of a character moves on to the next character, never back: the
    // character it belongs to begins before the match, and an earlier copy of the value found there
    // would be reported in place of the match.
    if (from < subjectText_.size() && !characterStarts_[from]) {
        ++from;
    }
    if (value.empty()) {
        return static_cast<int>(from);
    }
    // Searching a view that begins at the boundary keeps each call short on a long page.
    const std::size_t found = findText(std::string_view(subjectText_).substr(from), value, 0, !ignoreCase_);
    return found == kNotFound ? -2 : static_cast<int>(from + found);
}

Text RegexMatcher::matchText(int matchNumber, int* position) const {
    const std::size_t* groups = groupsOf(matchNumber);
    Text value = groups ? unitsAsText(groups[0], groups[1]) : Text();
    if (position) {
        *position = positionOf(value, matchNumber);
    }
    return value;
}

Text RegexMatcher::subMatchText(int matchNumber, int subMatchNumber, int* position) const {
    const std::size_t* groups = groupsOf(matchNumber);
    const bool known =
        groups && subMatchNumber >= 1 && static_cast<std::size_t>(subMatchNumber) <= groupCount_;
    Text value = known ? unitsAsText(groups[2 * subMatchNumber], groups[2 * subMatchNumber + 1]) : Text();
    if (position) {
        *position = known ? positionOf(value, matchNumber) : -2;
    }
    return value;
}

Text RegexMatcher::replace(const Text& replacement) const {
    if (!collection_) {
        return Text();
    }
    try {
        const std::u16string with = codepage::toWide(replacement, codepage::kGbk);
        const std::size_t pairs = groupCount_ + 1;
        const std::size_t matches = offsets_.size() / (2 * pairs);
        std::u16string out;
        out.reserve(subject_.size());
        std::size_t copied = 0;
        auto appendRange = [&](std::size_t from, std::size_t to) {
            if (from < to && to <= subject_.size()) {
                out.append(subject_, from, to - from);
            }
        };
        for (std::size_t m = 0; m < matches; ++m) {
            const std::size_t* groups = offsets_.data() + m * 2 * pairs;
            const std::size_t start = groups[0];
            const std::size_t end = groups[1] < start ? start : groups[1];
            appendRange(copied, start);
            for (std::size_t i = 0; i < with.size(); ++i) {
                const char16_t c = with[i];
                const char16_t next = i + 1 < with.size() ? with[i + 1] : u'\0';
                if (c != u'$' || next == u'\0') {
                    out += c;
                    continue;
                }
                if (next == u'$') {
                    out += u'$';
                    ++i;
                } else if (next == u'&') {
                    appendRange(start, end);
                    ++i;
                } else if (next == u'`') {
                    appendRange(0, start);
                    ++i;
                } else if (next == u'\'') {
                    appendRange(end, subject_.size());
                    ++i;
                } else if (next >= u'0' && next <= u'9') {
                    // Two digits when they name a group, else one digit when it does, else literal.
                    const std::size_t one = static_cast<std::size_t>(next - u'0');
                    const char16_t third = i + 2 < with.size() ? with[i + 2] : u'\0';
                    std::size_t group = 0;
                    std::size_t used = 0;
                    if (third >= u'0' && third <= u'9') {
                        const std::size_t two = one * 10 + static_cast<std::size_t>(third - u'0');
                        if (two >= 1 && two <= groupCount_) {
                            group = two;
                            used = 2;
                        }
                    }
                    if (used == 0 && one >= 1 && one <= groupCount_) {
                        group = one;
                        used = 1;
                    }
                    if (used == 0) {
                        out += c;
                        continue;
                    }
                    if (groups[2 * group] != PCRE2_UNSET) {
                        appendRange(groups[2 * group], groups[2 * group + 1]);
                    }
                    i += used;
                } else {
                    out += c;
                }
            }
            copied = std::max(copied, end);
        }
        appendRange(copied, subject_.size());
        return codepage::fromWide(out, codepage::kGbk);
    } catch (...) {
        return Text();
    }
}
