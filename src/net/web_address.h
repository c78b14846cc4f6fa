// The one rule both programs hold an address to before anything is fetched: an http or https scheme,
// then a host. Anything else (a bare word, "host:port/page", mailto:, javascript:, ftp://) is no
// address and is refused as such, without a name lookup.
#pragma once

#include <string_view>

// True when the text, blanks around it aside, is "http://" or "https://" (any case) and a host.
bool isWebAddress(std::string_view text);
