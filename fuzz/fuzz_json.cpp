// A JsonDocument parses any text, is read through any path and changed without fault; what it writes
// reads back, and settles on one text.
#include "fuzz_check.h"
#include "text/json_document.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const Text path = asText(input.ConsumeRandomLengthString(64));
    const Text text = asText(input.ConsumeRemainingBytesAsString());

    JsonDocument doc;
    const bool parsed = doc.parse(text);
    const Text paths[] = {path, "data.songList[0].songName", "Toupdate", "[0]", ""};
    for (const Text& p : paths) {
        FUZZ_CHECK(doc.getText(p).find('\0') == Text::npos);
        FUZZ_CHECK(doc.getText(p, true).find('\0') == Text::npos);
        doc.getNumber(p);
        doc.typeOf(p);
        doc.hasMember(p);
        std::vector<Text> names;
        FUZZ_CHECK(doc.keys(names, p) == static_cast<int>(names.size()));
        FUZZ_CHECK(doc.count(p) >= 0);
        doc.getObject(p).toJson();
    }

    const Text json = doc.toJson();
    FUZZ_CHECK(json.find('\0') == Text::npos);
    if (parsed) {
        // Characters without a code page 936 form come back as '?', which may order or merge names
        // differently once; from then on what is written reads back to the same text.
        JsonDocument again;
        FUZZ_CHECK(again.parse(json) || json == "null");
        if (json != "null") {
            const Text settled = again.toJson();
            JsonDocument third;
            FUZZ_CHECK(third.parse(settled));
            FUZZ_CHECK(third.toJson() == settled);
        }
    }

    doc.setMember(path, text.substr(0, 32));
    doc.setMemberJson(path, text);
    doc.push(text, path, true);
    doc.setNumber(path, static_cast<double>(size));
    doc.setElement(static_cast<int>(size % 4), text, true);
    doc.removeElement(-1);
    doc.removeMember(path);
    FUZZ_CHECK(doc.toJson().find('\0') == Text::npos);
    return 0;
}
