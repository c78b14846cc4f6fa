/*
 * Checks byteRateOf, which turns a rate text into a byte count, and applyNetworkOptions, which
 * applies parsed options to the HTTP transport's process-wide proxy and rate limit. The second
 * test saves the proxy at its start and restores it at its end, and sets the rate limit back to 0,
 * because other tests in the process share these settings.
 */
#include "common/network_options.h"

#include "net/http_transport.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

// K, M and G multiply by powers of 1024 in either case, and B means plain bytes, so 2M is 2 × 1024
// × 1024 = 2097152. Text that is empty, has only a suffix, a fraction, a sign, an unknown suffix
// or an inner space gives nullopt. So does a value too large for long long, such as
// 99999999999999G.
TEST(NetworkOptions, RatesCountInBytesWithCurlsSuffixes) {
    const struct {
        const char* text;
        std::optional<long long> bytes;
    } cases[] = {
        {"0", 0},
        {"1500", 1500},
        {"1500B", 1500},
        {"500K", 500 * 1024},
        {"500k", 500 * 1024},
        {"2M", 2 * 1024 * 1024},
        {"1G", 1024LL * 1024 * 1024},
        {"", std::nullopt},
        {"K", std::nullopt},
        {"1.5M", std::nullopt},
        {"-1", std::nullopt},
        {"5X", std::nullopt},
        {"500 K", std::nullopt},
        {"99999999999999G", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(byteRateOf(c.text), c.bytes) << c.text;
}

// The options set the process's proxy and limit; those not given leave them as they are, and a
// contradiction or a bad value is a usage error that changes nothing.
TEST(NetworkOptions, OptionsSetTheTransportsChoice) {
    const std::vector<HelpOption> table = networkCommandOptions("--scan");
    // Builds argc and argv the way main would see them, with a program name in front. The argv
    // pointers point into the lambda's own copy of arguments, which stays alive until the call
    // returns.
    const auto apply = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "program");
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        const auto read = readCommandOptions(static_cast<int>(argv.size()), argv.data(), table);
        // std::get throws if reading the options produced anything other than CommandOptions, and
        // that fails the test.
        return applyNetworkOptions(std::get<CommandOptions>(read));
    };
    // The proxy is cleared first, so the first check starts from no proxy.
    const net::HttpProxy saved = net::httpProxy();
    net::setHttpProxy({});

    EXPECT_EQ(apply({"--proxy", "socks5h://127.0.0.1:1080", "--limit-rate", "64K"}), std::nullopt);
    EXPECT_EQ(net::httpProxy().source, net::HttpProxy::Source::Given);
    EXPECT_EQ(net::httpProxy().address, "socks5h://127.0.0.1:1080");
    EXPECT_EQ(net::httpRateLimit(), 64 * 1024);

    // Each refused set must return an error and leave the proxy and limit from the first apply
    // untouched. The sets are --proxy together with --no-proxy, an address containing a space, and
    // a rate that is not a number.
    for (const std::vector<std::string>& refused : {std::vector<std::string>{"--proxy", "a:1", "--no-proxy"},
                                                    {"--proxy", "a b:1"},
                                                    {"--limit-rate", "fast"}}) {
        EXPECT_NE(apply(refused), std::nullopt);
        EXPECT_EQ(net::httpProxy().address, "socks5h://127.0.0.1:1080");
        EXPECT_EQ(net::httpRateLimit(), 64 * 1024);
    }

    // --no-proxy clears the proxy but keeps the rate limit, and an empty argument list changes
    // nothing.
    EXPECT_EQ(apply({"--no-proxy"}), std::nullopt);
    EXPECT_EQ(net::httpProxy().source, net::HttpProxy::Source::None);
    EXPECT_EQ(net::httpRateLimit(), 64 * 1024);
    EXPECT_EQ(apply({}), std::nullopt);
    EXPECT_EQ(net::httpProxy().source, net::HttpProxy::Source::None);

    net::setHttpProxy(saved);
    net::setHttpRateLimit(0);
}

} // namespace
