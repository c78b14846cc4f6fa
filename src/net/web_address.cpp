/*
 * Tells whether a text, trimmed of blanks, is an http or https address with a host; the host is
 * taken from the authority before any path, query or fragment, past any user part.
 */
#include "net/web_address.h"

#include <cctype>

namespace {

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        // Only the text is lowered, so each prefix must be given in lower case.
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    }
    return true;
}

} // namespace

bool isWebAddress(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return false;
    text = text.substr(first, text.find_last_not_of(" \t") + 1 - first);
    for (const std::string_view scheme : {"http://", "https://"}) {
        if (!startsWithIgnoringCase(text, scheme))
            continue;
        // A host: something before the path, query or fragment that is not only a port.
        const std::string_view rest = text.substr(scheme.size());
        const std::size_t end = rest.find_first_of("/?#");
        const std::string_view authority = rest.substr(0, end);
        // With no '@', rfind gives npos and npos + 1 wraps to 0, keeping the whole authority;
        // "u@h:80" gives "h:80".
        const std::string_view host = authority.substr(authority.rfind('@') + 1);
        return !host.empty() && host.front() != ':' &&
               host.find_first_of(" \t\r\n") == std::string_view::npos;
    }
    return false;
}
