/*
 * Builds the --help rows for the network options and turns their values into the transport's
 * settings for the whole process. byteRateOf and isProxyAddress check the texts.
 * applyNetworkOptions makes every check before it calls a net setter, so an option that is refused
 * leaves the transport as it was.
 */
#include "common/network_options.h"

#include "net/http_transport.h"

#include <limits>

std::vector<HelpOption> networkCommandOptions(const std::string& action) {
    const std::string with = "With " + action + ": ";
    return {
        {{"proxy"},
         "URL",
         with + "go through the proxy at URL (host:port, http://host:port, socks5h://host:port) for every "
                "host the no_proxy variable does not name. Without it the proxy set in Velmora's window is "
                "used, and without that the one the environment names (http_proxy, https_proxy, all_proxy, "
                "no_proxy), as curl reads them."},
        {{"no-proxy"}, "", with + "connect directly, whatever the settings and the environment say."},
        {{"limit-rate"},
         "RATE",
         with + "receive at most RATE bytes a second, all transfers together; K, M and G after the number "
                "count 1024, 1024^2 and 1024^3 (500K). 0: no limit (the default)."},
    };
}

std::optional<long long> byteRateOf(std::string_view text) {
    long long unit = 1;
    if (!text.empty()) {
        // The cases fall through, so each suffix shifts the unit once for each level below it: G
        // gives 1<<30, M gives 1<<20, K gives 1024, and B gives 1. Each suffix strips one
        // character, so "500K" gives 500 × 1024 = 512000.
        switch (text.back()) {
        case 'G':
        case 'g':
            unit <<= 10;
            [[fallthrough]];
        case 'M':
        case 'm':
            unit <<= 10;
            [[fallthrough]];
        case 'K':
        case 'k':
            unit <<= 10;
            [[fallthrough]];
        case 'B':
        case 'b':
            text.remove_suffix(1);
            break;
        default:
            break;
        }
    }
    // At most 15 digits keeps the decimal sum below 10^15, inside long long. A bare suffix such as
    // "K" leaves nothing to read and is refused.
    if (text.empty() || text.size() > 15)
        return std::nullopt;
    long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    // Dividing the maximum avoids overflowing while checking. With G, values up to about 8.59e9
    // pass, so "999999999999999G" is refused.
    if (value > std::numeric_limits<long long>::max() / unit)
        return std::nullopt;
    return value * unit;
}

bool isProxyAddress(std::string_view text) {
    if (text.empty())
        return false;
    // This refuses blanks, control bytes, DEL and any byte above 0x7F (which is negative where
    // char is signed, so the first test catches it).
    for (char c : text)
        if (c <= ' ' || c >= 0x7F)
            return false;
    return true;
}

std::optional<std::string> applyNetworkOptions(const CommandOptions& options) {
    const std::optional<std::string> proxy = options.value("proxy");
    // These checks come before any setter runs.
    if (proxy && options.has("no-proxy"))
        return "options '--proxy' and '--no-proxy' exclude each other";
    if (proxy && !isProxyAddress(*proxy))
        return "option '--proxy' needs an address without blanks, not '" + *proxy + "'";
    const std::optional<std::string> rate = options.value("limit-rate");
    std::optional<long long> bytes;
    // bytes is set only inside the condition. It stays empty when --limit-rate is absent, and then
    // the limit is left as it is.
    if (rate && !(bytes = byteRateOf(*rate)))
        return "option '--limit-rate' needs a rate such as 500K or 2M, not '" + *rate + "'";
    // With neither proxy option given, the proxy chosen earlier (for example from the saved
    // setting) stays.
    if (proxy)
        net::setHttpProxy({net::HttpProxy::Source::Given, *proxy});
    else if (options.has("no-proxy"))
        net::setHttpProxy({net::HttpProxy::Source::None, {}});
    if (bytes)
        net::setHttpRateLimit(*bytes);
    return std::nullopt;
}
