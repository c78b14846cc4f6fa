#include "text/codepages.h"
#include "velmora/engine/safe_file_name.h"

#include <gtest/gtest.h>

#include <string>

namespace {

Text gbk(const std::string& utf8) {
    return gbkFromUtf8(utf8);
}

// Names as the song-link query gives them: code page 936 extended losslessly.
Text song(const std::string& utf8) {
    return gb18030FromUtf8(utf8);
}

std::string repeat(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

TEST(SafeFileName, MakesEveryNameOnePathComponent) {
    const struct {
        std::string name; // UTF-8
        std::string expected;
    } cases[] = {
        {"晴天", "晴天"},
        {"a/b", "a／b"},
        {"../x", "．.／x"},
        {".hidden", "．hidden"},
        {"a.b", "a.b"},
        {"..", "77"},
        {".", "77"},
        {"", "77"},
        {"...", "77"},
        {" . ", "77"},
        {"a?b", "a？b"},
        {"\\/:*?\"<>|", "＼／：＊？＂＜＞｜"},
        {"a\tb\x01\x7f"
         "c",
         "abc"},
        {"name. .", "name"},
        {" lead", " lead"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(safeFileName(gbk(c.name), "77"), gbk(c.expected)) << c.name;
}

TEST(SafeFileName, CutsLongNamesAtACharacterBoundaryWithinTheByteBudget) {
    // 300 CJK characters are 900 bytes in UTF-8: 85 of them fit in 255 bytes, 81 in 245.
    const Text name = gbk(repeat("中", 300));
    EXPECT_EQ(safeFileName(name, "1"), gbk(repeat("中", 85)));
    EXPECT_EQ(safeFileName(name, "1", 245), gbk(repeat("中", 81)));
    // A cut that leaves a trailing space or dot drops it as well.
    EXPECT_EQ(safeFileName(gbk("ab. 中"), "1", 4), gbk("ab"));
    // Mixed widths: 'a' (1 byte) then CJK (3 bytes each) never splits a character.
    EXPECT_EQ(gbkToUtf8(safeFileName(gbk("a" + repeat("文", 10)), "1", 9)), "a文文");
}

TEST(SafeFileName, KeepsCharactersOutsideCodePage936) {
    const struct {
        std::string name; // UTF-8
        std::string expected;
    } cases[] = {
        {"안녕하세요", "안녕하세요"},
        {"감사합니다", "감사합니다"},
        {"🎵 a/b?", "🎵 a／b？"},
        {"𠮷野家", "𠮷野家"},
        {".ｻｸﾗ", "．ｻｸﾗ"},
        // Direction controls would disguise the extension; they go, the rest stays.
        {"song\u202Ecalf.exe", "songcalf.exe"},
        {"\u2066a\u2069\u200Eb\u200F\u202Ac\u202C", "abc"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(gb18030ToUtf8(safeFileName(song(c.name), "77")), c.expected) << c.name;
    // Four UTF-8 bytes each: a cut never splits an emoji.
    EXPECT_EQ(gb18030ToUtf8(safeFileName(song(repeat("😀", 10)), "1", 9)), "😀😀");
    // An invalid sequence decodes to the replacement character, kept as such.
    EXPECT_EQ(gb18030ToUtf8(safeFileName("a\x81", "1")), "a\uFFFD");
}

} // namespace
