// One JSON value read and changed through paths such as "data.songList[0].songName"; texts in and out
// are code page 936 unless a reader asks for its lossless extension.
#pragma once

#include "base/bytes.h"
#include "text/codepage.h"

#include <memory>
#include <vector>

// A path is a chain of member names joined by "." with array indexes in brackets ("a.b[0].c",
// "a['b c']"); one that begins with "[" indexes the value itself, the empty path is the value itself.
// A missing member, a member of a missing or null value and null all read as the empty text.
// Nothing here throws; a document never nests deeper than kMaxDepth, so copying, printing and
// destroying it are bounded.
class JsonDocument {
  public:
    static constexpr int kMaxDepth = 512;

    // typeOf codes (reset takes them too).
    static constexpr int kNull = 0;
    static constexpr int kNumber = 2;
    static constexpr int kObject = 4;
    static constexpr int kArray = 5;
    static constexpr int kString = 6;
    static constexpr int kOther = -1;

    JsonDocument(); // an empty object
    ~JsonDocument();
    JsonDocument(const JsonDocument& other);
    JsonDocument& operator=(const JsonDocument& other);

    // True when the text is a JSON value other than null; otherwise the document becomes null.
    // codePage: the text's code page, 936 or codepage::kGb18030.
    bool parse(const Text& text, int codePage = codepage::kGbk);
    // The value as compact JSON.
    Text toJson() const;

    // The setters return false, changing nothing, when the key leads through a missing or non-container
    // value, when a JSON argument is no JSON value, or when the result would nest too deeply.
    // value as a string, or (valueIsJson) as JSON, where the empty text means {}.
    bool setMember(const Text& key, const Text& value, bool valueIsJson = false);
    bool setMemberJson(const Text& key, const Text& json);
    bool setNumber(const Text& key, double number);
    // A number, or a string holding one; 0 otherwise.
    double getNumber(const Text& key) const;
    // The member as JSON; empty when missing.
    Text getJson(const Text& key) const;
    // Strings as text, numbers as their shortest decimal text, true/false as such, objects and arrays
    // as JSON; with asJson the JSON form of any value. A string is read whole: its escapes decoded,
    // a "," or a quote inside it part of it, and a U+0000 in it dropped (a text holds no zero byte)
    // with everything after it kept. codePage: the code page of the result, 936 or codepage::kGb18030
    // (which keeps every character).
    Text getText(const Text& path, bool asJson = false, int codePage = codepage::kGbk) const;
    // A document holding a copy of the value at the path; null when it is missing.
    JsonDocument getObject(const Text& path) const;
    // Members of an object or elements of an array; 0 for anything else.
    int count(const Text& path = Text()) const;
    // Appends to the array at the path, which becomes an array first when it is none. raw: value is JSON.
    bool push(const Text& value, const Text& path = Text(), bool raw = false);
    JsonDocument getElementObject(int index, const Text& path = Text()) const;
    Text getElement(int index, const Text& path = Text(), bool asJson = false) const;
    // Element index of the value itself (a member named by the index when it is an object).
    bool setElement(int index, const Text& value, bool raw = false);
    // Removes element index of the value itself when it is an array; a negative index counts from the end.
    bool removeElement(int index);
    bool removeMember(const Text& key);
    // kNull or kObject: an empty object; kArray: an empty array; other codes change nothing.
    void reset(int typeCode);
    bool setRoot(const Text& value, bool raw = false);
    // True when the member exists and is not null.
    bool hasMember(const Text& key) const;
    // The member names of the object at the path (in name order), or the indexes of the array.
    int keys(std::vector<Text>& names, const Text& path = Text()) const;
    // kNull for null or missing, kOther for a member of a missing value and for true/false.
    int typeOf(const Text& path) const;
    // An empty object.
    void clear();

  private:
    struct Value; // the JSON value itself
    std::unique_ptr<Value> value_;
};
