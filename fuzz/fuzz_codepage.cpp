// Code-page conversions of any bytes: UTF-16 byte arrays come in whole units, texts hold no zero
// byte, and a text that went to UTF-16 and back is stable from then on.
#include "fuzz_check.h"
#include "text/codepage.h"
#include "text/codepages.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const int codePage = input.PickValueInArray({0, 936, 65001, 1252});
    const bool useCodePage = input.ConsumeBool();
    const bool dropTerminator = input.ConsumeBool();
    const std::string bytes = input.ConsumeRemainingBytesAsString();

    const Text text = asText(bytes);
    const Bytes wide = gbkToWide(text, dropTerminator);
    FUZZ_CHECK(wide.size() % 2 == 0);
    const Text back = wideToGbk(wide);
    FUZZ_CHECK(back.find('\0') == Text::npos);
    FUZZ_CHECK(wideToGbk(gbkToWide(back)) == back);

    // The lossless code page: after one trip through UTF-16 its bytes stay as they are.
    const std::string lossless =
        codepage::fromWide(codepage::toWide(text, codepage::kGb18030), codepage::kGb18030);
    FUZZ_CHECK(lossless.find('\0') == std::string::npos);
    FUZZ_CHECK(codepage::fromWide(codepage::toWide(lossless, codepage::kGb18030), codepage::kGb18030) ==
               lossless);

    FUZZ_CHECK(wideToGbk(bytes).find('\0') == Text::npos);
    FUZZ_CHECK(textToWide(text, codePage, useCodePage).size() % 2 == 0);
    FUZZ_CHECK(wideToText(bytes, codePage, useCodePage).find('\0') == Text::npos);
    utf8ToGbk(text);
    gbkToUtf8(text);
    gbkFromUtf8(text);
    codepage::decodeCharset(bytes, "utf-8");
    codepage::decodeCharset(bytes, "gb2312");
    return 0;
}
