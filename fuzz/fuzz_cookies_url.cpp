// Cookie merging and header reading, and the address parts a request is built from, over any text;
// the path part always begins with "/".
#include "fuzz_check.h"
#include "net/cookies.h"
#include "net/inet_request.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    Text submitted = asText(input.ConsumeRandomLengthString(256));
    Text received = asText(input.ConsumeRandomLengthString(256));
    const Text headers = asText(input.ConsumeRemainingBytesAsString());

    Text submittedCopy = submitted;
    Text receivedCopy = received;
    mergeCookies(submitted, received);
    mergeCookiePairs(submittedCopy, receivedCopy);
    normalizeSetCookie(headers);
    collectSetCookies(headers);
    joinUnique(headers, "; ");
    cookieName(received);
    cookieValue(received);

    urlPort(headers); // any number as written: the request refuses the ones no port has
    urlHost(headers);
    urlHost(headers, true);
    FUZZ_CHECK(urlPath(headers).front() == '/');
    textAfterColon(headers);
    return 0;
}
