// The network options both command lines take (--proxy, --no-proxy, --limit-rate), as rows of their
// option tables and read into the transport's choice for the whole process.
#pragma once

#include "common/command_options.h"
#include "common/help_option.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The rows for a program's option table; "With ACTION:" leads each description (e.g. "With --links").
std::vector<HelpOption> networkCommandOptions(const std::string& action);

// A rate such as "500K": a whole number of bytes a second, with B, K, M or G (1024-based, either case)
// after it if wanted; nullopt when it is no such text or too large. 0 is no limit.
std::optional<long long> byteRateOf(std::string_view text);

// A proxy address as the command line and the settings take it: nothing but printable ASCII without
// blanks (libcurl reads the rest: "host:port", "http://host:port", "socks5h://host").
bool isProxyAddress(std::string_view text);

// Sets the transport's proxy and rate limit from the options given (those not given leave it as it
// is); the usage error's reason when they cannot be taken.
std::optional<std::string> applyNetworkOptions(const CommandOptions& options);
