// Regular-expression search over code page 936 texts: JavaScript-like patterns matched per UTF-16
// code unit, matches and groups read back by 1-based number.
#pragma once

#include "base/bytes.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

class RegexMatcher {
  public:
    // Options left out (std::nullopt) take their defaults: case ignored, multi-line, global, no "#引号"
    // escape. True when the pattern compiled and the search ran, whether or not anything matched.
    bool search(const Text& pattern, const Text& subject, std::optional<bool> caseSensitive = std::nullopt,
                std::optional<bool> multiline = std::nullopt, std::optional<bool> global = std::nullopt,
                std::optional<bool> quoteEscapes = std::nullopt);

    // The pattern of the last search after the "#引号" escape; empty before the first search.
    Text getPattern() const;
    // The subject of the last search with its matches replaced ($1..$99, $&, $`, $', $$).
    Text replace(const Text& replacement = Text()) const;
    int matchCount() const;
    // 1-based. position: the 0-based byte offset found for the text, -2 when not found.
    Text matchText(int matchNumber, int* position = nullptr) const;
    Text subMatchText(int matchNumber, int subMatchNumber, int* position = nullptr) const;
    // The number of groups of the first match; 0 without matches.
    int subMatchCount() const;

  private:
    // Offsets in subject_, (start, end) for the whole match and for every group; npos when unset.
    const std::size_t* groupsOf(int matchNumber) const;
    Text unitsAsText(std::size_t start, std::size_t end) const;
    int positionOf(const Text& value, int matchNumber) const;

    bool searched_ = false;   // a search compiled its pattern
    bool collection_ = false; // ... and ran
    bool ignoreCase_ = true;
    bool global_ = true;
    Text pattern_;
    std::u16string subject_;
    std::size_t groupCount_ = 0; // capturing groups of the pattern
    std::vector<std::size_t> offsets_;

    // The subject as text and which of its bytes begin a character, made on the first position request.
    mutable bool subjectTextReady_ = false;
    mutable Text subjectText_;
    mutable std::vector<bool> characterStarts_;
};
