/*
 * Tests for JsonDocument: parsing text into a value, reading it by paths such as
 * "data.songList[0].songName" as text, numbers, type codes, counts and keys, changing members and
 * elements, and writing JSON back. Most tests build a fresh document. A few reuse one across
 * several parse calls to show that a failed parse leaves no trace of the earlier value. Literals
 * are written in UTF-8 and passed through gbkFromUtf8, so the expectations are code page 936
 * bytes, the same form that getText returns by default.
 */
#include "text/json_document.h"

#include "text/codepages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Wraps inner in depth opening and closing brackets, so nested(2, "1") is "[[1]]" and nested(513)
// is 513 empty arrays, one inside the next.
std::string nested(int depth, const std::string& inner = "") {
    return std::string(static_cast<std::size_t>(depth), '[') + inner +
           std::string(static_cast<std::size_t>(depth), ']');
}

// A default document is an empty object, so the empty path has object type and every member path
// reads as "".
TEST(JsonDocument, NewDocumentIsAnEmptyObject) {
    JsonDocument doc;
    EXPECT_EQ(doc.toJson(), "{}");
    EXPECT_EQ(doc.getText("data.songList[0].songName"), "");
    EXPECT_EQ(doc.typeOf(""), JsonDocument::kObject);
    EXPECT_EQ(doc.count(), 0);
}

// A string is read whole: a U+0000 in it is dropped and what follows it kept, a "," or an escaped
// quote inside it is part of it, in both code pages.
TEST(JsonDocument, StringsReadWhole) {
    const struct {
        const char* json;
        Text text;
    } cases[] = {
        {R"({"n":"a\u0000b"})", "ab"},
        {R"({"n":"\u0000"})", ""},
        {R"({"n":"a\u0000\u0000\u4e2d"})", "a\xD6\xD0"},
        {R"({"n":"a\",\"b","m":"c"})", "a\",\"b"},
        {R"({"n":"x\",\"songLink\":\"y"})", "x\",\"songLink\":\"y"},
    };
    for (const auto& c : cases) {
        // Each case is parsed and read in both code pages, and the code page is passed to getText
        // as well as to parse.
        for (const int codePage : {codepage::kGbk, codepage::kGb18030}) {
            JsonDocument doc;
            ASSERT_TRUE(doc.parse(c.json, codePage)) << c.json;
            EXPECT_EQ(doc.getText("n", false, codePage), c.text) << c.json << ' ' << codePage;
        }
    }
    JsonDocument doc;
    // The U+0000 is also dropped from a member name as keys lists it, while toJson writes the
    // escape back.
    ASSERT_TRUE(doc.parse(R"({"a\u0000b":"x\u0000y"})"));
    std::vector<Text> names;
    ASSERT_EQ(doc.keys(names), 1);
    EXPECT_EQ(names[0], "ab");
    EXPECT_EQ(doc.toJson(), R"({"a\u0000b":"x\u0000y"})"); // the JSON form keeps the escapes
}

TEST(JsonDocument, SongLinkReply) {
    // The reply after escape decoding: code page 936 text with a few escapes left.
    const Text reply = gbkFromUtf8(
        R"({"errorCode":22000,"data":{"xcode":"a1","songList":[{"queryId":"877578","songId":877578,)"
        R"("songName":"歌名 \"一\"","artistName":"\u6b4c\u624b","songLink":"http:\/\/h.invalid\/f.flac",)"
        R"("lrcLink":"\/data2\/lrc\/1.lrc","format":"flac","rate":1.5,"size":0,"linkinfo":null}]}})");
    JsonDocument doc;
    ASSERT_TRUE(doc.parse(reply));
    EXPECT_EQ(doc.getText("data.songList[0].songName"), gbkFromUtf8("歌名 \"一\""));
    EXPECT_EQ(doc.getText("data.songList[0].artistName"), gbkFromUtf8("歌手"));
    EXPECT_EQ(doc.getText("data.songList[0].songLink"), "http://h.invalid/f.flac");
    EXPECT_EQ(doc.getText("data.songList[0].lrcLink"), "/data2/lrc/1.lrc");
    EXPECT_EQ(doc.getText("errorCode"), "22000");
    EXPECT_EQ(doc.getText("data.songList[0].rate"), "1.5");
    // A null member, an index past the end, and a step through null or through a missing member
    // all read as "".
    EXPECT_EQ(doc.getText("data.songList[0].linkinfo"), "");
    EXPECT_EQ(doc.getText("data.songList[1].songName"), "");
    EXPECT_EQ(doc.getText("data.songList[0].linkinfo.x"), "");
    EXPECT_EQ(doc.getText("data.nothing.songName"), "");
    // With the second argument true, the value comes back as JSON: quoted, with its inner quotes
    // escaped.
    EXPECT_EQ(doc.getText("data.songList[0].songName", true), gbkFromUtf8("\"歌名 \\\"一\\\"\""));
}

TEST(JsonDocument, ParseRejectsWhatIsNoValue) {
    const char* const bad[] = {
        "",          "null",        " null ",  "{\"data\":{\"songList\":[{\"songName\":\"X\"",
        "abc",       "{\"a\":1} x", "{'a':1}", "[1,]",
        "\"\\u12\"", "\"\\x41\""};
    for (const char* text : bad) {
        JsonDocument doc;
        EXPECT_FALSE(doc.parse(text)) << text;
        EXPECT_EQ(doc.getText("a"), "") << text;
        EXPECT_EQ(doc.typeOf("a"), JsonDocument::kOther) << text; // a member of null
    }
    JsonDocument doc;
    // Any value may stand at the root, with white space around it.
    for (const char* text : {"[1]", "5", "\"s\"", "true", " {} "}) {
        EXPECT_TRUE(doc.parse(text)) << text;
    }
    ASSERT_TRUE(doc.parse("{\"a\":1}"));
    EXPECT_FALSE(doc.parse("{"));
    EXPECT_EQ(doc.getText("a"), ""); // a failed parse leaves nothing of the earlier value
}

TEST(JsonDocument, TextsOfValues) {
    JsonDocument doc;
    ASSERT_TRUE(doc.parse(R"({"i":5,"f":1.5,"w":5.0,"big":1e21,"small":1e-7,"m":0.000001,"neg":-2.5e-3,)"
                          R"("id":123456789012345678,"u":18446744073709551615,"t":true,"n":null,)"
                          R"("o":{"k":[1,"x"]},"e":"","z":-0.0})"));
    struct Case {
        const char* path;
        const char* text;
    };
    // Integers lose ".0", 1e21 is written "1e+21", -0.0 becomes "0", and integers up to the
    // unsigned 64-bit maximum keep every digit. Malformed paths (a trailing dot, an empty step, an
    // unquoted bracket name) read as "".
    const Case cases[] = {{"i", "5"},
                          {"f", "1.5"},
                          {"w", "5"},
                          {"big", "1e+21"},
                          {"small", "1e-7"},
                          {"m", "0.000001"},
                          {"neg", "-0.0025"},
                          {"id", "123456789012345678"},
                          {"u", "18446744073709551615"},
                          {"t", "true"},
                          {"n", ""},
                          {"o", "{\"k\":[1,\"x\"]}"},
                          {"o.k[1]", "x"},
                          {"o['k'][0]", "1"},
                          {"e", ""},
                          {"z", "0"},
                          {"missing", ""},
                          {"n.x", ""},
                          {"o.k.", ""},
                          {"o..k", ""},
                          {"o[k]", ""}};
    for (const Case& c : cases) {
        EXPECT_EQ(doc.getText(c.path), c.text) << c.path;
    }
    EXPECT_DOUBLE_EQ(doc.getNumber("f"), 1.5);
    // getNumber gives 0 for a missing member.
    EXPECT_DOUBLE_EQ(doc.getNumber("missing"), 0);

    ASSERT_TRUE(doc.parse(R"([{"a":"x"},[7]])"));
    // With an array at the root, a path starts with a bracket.
    EXPECT_EQ(doc.getText("[0].a"), "x");
    EXPECT_EQ(doc.getText("[1][0]"), "7");
    EXPECT_EQ(doc.getText("[2]"), "");
}

TEST(JsonDocument, NumbersBeyondADoubleAndNumbersWrittenBack) {
    JsonDocument doc;
    // Values past the double range read as Infinity or -Infinity and keep number type; 1 followed
    // by 400 zeros overflows too, and 1e-400 underflows to 0.
    ASSERT_TRUE(doc.parse(R"({"big":1e400,"neg":-2.5E+999,"long":1)" + std::string(400, '0') +
                          R"(,"tiny":1e-400,"s":"kept","a":[0e+1,-0e+1,1E2,-0.0,5.0,1e21,1e-7]})"));
    EXPECT_EQ(doc.getText("big"), "Infinity");
    EXPECT_EQ(doc.getText("neg"), "-Infinity");
    EXPECT_EQ(doc.getText("long"), "Infinity");
    EXPECT_EQ(doc.getText("tiny"), "0");
    EXPECT_EQ(doc.getText("s"), "kept");
    EXPECT_EQ(doc.typeOf("big"), JsonDocument::kNumber);
    EXPECT_GT(doc.getNumber("big"), 1e308);
    // Zeros written with an exponent stay zeros; JSON has no form for an infinity but null.
    EXPECT_EQ(doc.getText("a[0]"), "0");
    EXPECT_EQ(doc.getText("a[1]"), "0");
    EXPECT_EQ(doc.getJson("a"), "[0,0,100,0,5,1e+21,1e-7]");
    // Members come out in name order, not input order, and each infinity is written as null.
    EXPECT_EQ(doc.toJson(), R"({"a":[0,0,100,0,5,1e+21,1e-7],"big":null,"long":null,"neg":null,"s":"kept",)"
                            R"("tiny":0})");
    EXPECT_TRUE(doc.parse("[1e400]"));
    EXPECT_EQ(doc.getText("[0]"), "Infinity");
    // Setting index 1 of a one-element array appends.
    EXPECT_TRUE(doc.setNumber("[1]", 0.1));
    EXPECT_EQ(doc.toJson(), "[null,0.1]");
    // Rejected number forms: a leading zero, a dangling or leading dot, a lone minus, an empty
    // exponent, a plus sign, a fraction after an exponent, and a doubled minus.
    for (const char* text : {"[01]", "[1.]", "[.5]", "[-]", "[1e]", "[+1]", "[1e400.5]", "[--1e400]"}) {
        EXPECT_FALSE(doc.parse(text)) << text;
    }
}

TEST(JsonDocument, TypeCodes) {
    JsonDocument doc;
    ASSERT_TRUE(doc.parse(R"({"s":"x","n":2,"o":{},"a":[],"t":true,"z":null})"));
    struct Case {
        const char* path;
        int code;
    };
    // Missing and null give 0, while a step through either gives -1; true also gives -1, string 6,
    // number 2, object 4, array 5, and the empty path the root's code.
    const Case cases[] = {{"missing", 0}, {"missing.x", -1}, {"z", 0},  {"z.x", -1}, {"s", 6},   {"n", 2},
                          {"o", 4},       {"a", 5},          {"t", -1}, {"", 4},     {"a[0]", 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(doc.typeOf(c.path), c.code) << c.path;
    }
}

TEST(JsonDocument, CountAndKeys) {
    JsonDocument doc;
    ASSERT_TRUE(doc.parse(gbkFromUtf8(R"({"b":1,"a":{"x":1},"名":[1,2]})")));
    // count gives an object's member count or an array's length, and 0 for a number or a missing
    // path.
    EXPECT_EQ(doc.count(), 3);
    EXPECT_EQ(doc.count(gbkFromUtf8("名")), 2);
    EXPECT_EQ(doc.count("b"), 0);
    EXPECT_EQ(doc.count("missing"), 0);
    // keys replaces the vector's contents, so "old" is gone. Array keys are indices as text, and a
    // missing path leaves the vector empty.
    std::vector<Text> names{"old"};
    EXPECT_EQ(doc.keys(names), 3);
    EXPECT_EQ(names, (std::vector<Text>{"a", "b", gbkFromUtf8("名")}));
    EXPECT_EQ(doc.keys(names, gbkFromUtf8("名")), 2);
    EXPECT_EQ(names, (std::vector<Text>{"0", "1"}));
    EXPECT_EQ(doc.keys(names, "missing.x"), 0);
    EXPECT_TRUE(names.empty());
}

TEST(JsonDocument, Changes) {
    JsonDocument doc;
    EXPECT_TRUE(doc.setMember("name", gbkFromUtf8("歌'\"")));
    // With the third argument true the value is read as JSON; an empty text yields an object, so
    // "obj.list" can then be set inside it.
    EXPECT_TRUE(doc.setMember("obj", "", true));
    EXPECT_TRUE(doc.setMember("obj.list", "[1,2]", true));
    EXPECT_FALSE(doc.setMember("obj.list", "[1,", true));
    // The parent must exist, and the empty path names no member.
    EXPECT_FALSE(doc.setMember("missing.x", "1"));
    EXPECT_FALSE(doc.setMember("", "1"));
    EXPECT_TRUE(doc.setMemberJson("j", "{\"k\":null}"));
    EXPECT_TRUE(doc.setNumber("n", 3));
    EXPECT_TRUE(doc.setNumber("f", 0.25));
    EXPECT_EQ(doc.toJson(),
              gbkFromUtf8(R"({"f":0.25,"j":{"k":null},"n":3,"name":"歌'\"","obj":{"list":[1,2]}})"));
    EXPECT_TRUE(doc.hasMember("obj.list"));
    // A member holding null counts as absent.
    EXPECT_FALSE(doc.hasMember("j.k"));
    EXPECT_EQ(doc.getJson("obj"), "{\"list\":[1,2]}");
    EXPECT_EQ(doc.getJson("missing"), "");

    EXPECT_TRUE(doc.push("x", "obj.list"));
    EXPECT_TRUE(doc.push("{\"y\":1}", "obj.list", true));
    // The string's earlier value is not kept: the new array holds only the pushed element.
    EXPECT_TRUE(doc.push("x", "name")); // a string member becomes an array first
    EXPECT_FALSE(doc.push("{", "obj.list", true));
    EXPECT_EQ(doc.getJson("obj.list"), "[1,2,\"x\",{\"y\":1}]");
    EXPECT_EQ(doc.getJson("name"), "[\"x\"]");
    EXPECT_EQ(doc.getElement(3, "obj.list", true), "{\"y\":1}");
    EXPECT_EQ(doc.getElement(2, "obj.list"), "x");
    EXPECT_EQ(doc.getElementObject(3, "obj.list").getText("y"), "1");
    EXPECT_EQ(doc.getObject("obj").count("list"), 4);
    // A missing path gives a document whose JSON is "null".
    EXPECT_EQ(doc.getObject("missing").toJson(), "null");

    EXPECT_TRUE(doc.removeMember("j"));
    EXPECT_FALSE(doc.removeMember("j"));
    EXPECT_EQ(doc.typeOf("j"), 0);

    doc.reset(3); // no such type: nothing changes
    EXPECT_EQ(doc.count(), 4);
    doc.reset(JsonDocument::kArray);
    EXPECT_EQ(doc.toJson(), "[]");
    EXPECT_TRUE(doc.push("a"));
    EXPECT_TRUE(doc.push("b"));
    // Setting index 3 on two elements pads index 2 with null.
    EXPECT_TRUE(doc.setElement(3, "7", true));
    EXPECT_EQ(doc.toJson(), "[\"a\",\"b\",null,7]");
    // -1 removes the last element, and an index past the end fails.
    EXPECT_TRUE(doc.removeElement(-1));
    EXPECT_TRUE(doc.removeElement(0));
    EXPECT_FALSE(doc.removeElement(5));
    EXPECT_EQ(doc.toJson(), "[\"b\",null]");

    // Plain text becomes a string root, and a string has no elements to set.
    EXPECT_TRUE(doc.setRoot("plain"));
    EXPECT_EQ(doc.toJson(), "\"plain\"");
    EXPECT_FALSE(doc.setElement(0, "x"));
    EXPECT_TRUE(doc.setRoot("{\"a\":[]}", true));
    EXPECT_FALSE(doc.setRoot("{", true));
    EXPECT_EQ(doc.typeOf("a"), 5);
    doc.clear();
    EXPECT_EQ(doc.toJson(), "{}");

    // Changing the copy leaves doc unchanged.
    JsonDocument copy = doc; // copies are independent values
    EXPECT_TRUE(copy.setNumber("x", 1));
    EXPECT_EQ(doc.toJson(), "{}");
}

TEST(JsonDocument, UnicodeThroughCodePage936) {
    JsonDocument doc;
    ASSERT_TRUE(doc.parse(R"({"a":"\u4e2d\u6587","b":"\u0e01!","c":"\ud800x","d":"\udc00","e":"\u20ac"})"));
    EXPECT_EQ(doc.getText("a"), gbkFromUtf8("中文"));
    EXPECT_EQ(doc.getText("b"), "?!"); // no form in code page 936
    EXPECT_EQ(doc.getText("c"), "?x"); // a lone surrogate is taken as an unknown character
    EXPECT_EQ(doc.getText("d"), "?");
    EXPECT_EQ(doc.getText("e"), "\x80");
    // A second byte that is "\" or "[" inside a name or a path step.
    const Text name = "\xC0\x5C\xB1\x5B"; // two characters whose second bytes are 0x5C and 0x5B
    ASSERT_TRUE(doc.parse("{\"" + name + "\":{\"x\":\"" + name + "\"}}"));
    EXPECT_EQ(doc.getText(name + ".x"), name);
    EXPECT_EQ(doc.toJson(), "{\"" + name + "\":{\"x\":\"" + name + "\"}}");
}

TEST(JsonDocument, DeepNesting) {
    JsonDocument doc;
    // 512 levels is the limit: a parse at that depth round-trips and is readable through a
    // 512-step path, and 513 levels is rejected, as are 100000 unclosed or nested brackets and
    // braces.
    EXPECT_TRUE(doc.parse(nested(512, "1")));
    EXPECT_EQ(doc.toJson(), nested(512, "1"));
    const JsonDocument copy = doc;
    std::string path;
    for (int i = 0; i < 512; ++i) {
        path += "[0]";
    }
    EXPECT_EQ(copy.getText(path), "1");
    EXPECT_FALSE(doc.parse(nested(513)));
    EXPECT_FALSE(doc.parse(std::string(100000, '[')));
    EXPECT_FALSE(doc.parse(nested(100000)));
    EXPECT_FALSE(doc.parse(std::string(100000, '{')));
    // Brackets inside a string add no depth.
    EXPECT_TRUE(doc.parse("[\"" + std::string(100000, '[') + "\"]")); // brackets inside a string

    // Changes cannot nest a document past the limit either.
    ASSERT_TRUE(doc.parse("{}"));
    // Member "a" adds one level, so 512 arrays under it reach 513 and are refused while 511 fit;
    // the push under the root goes one past in the same way.
    EXPECT_FALSE(doc.setMemberJson("a", nested(512)));
    EXPECT_TRUE(doc.setMemberJson("a", nested(511)));
    EXPECT_FALSE(doc.push(nested(512), "", true));
}

} // namespace
