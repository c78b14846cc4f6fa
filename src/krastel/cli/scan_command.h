// `krastel --scan ADDRESS [--output FILE]`: the window's scan from a terminal, without a display or
// any Qt object, reporting through its exit status and stderr.
#pragma once

#include "base/bytes.h"
#include "common/help_option.h"

#include <string>
#include <vector>

// The command line's own options, for the --help text: spellings, value name, description (UTF-8).
const std::vector<HelpOption>& scanCommandOptions();

// True when the arguments name a scan option, so the command line runs instead of the window.
bool wantsScanCommand(int argc, char** argv);

// Exit statuses: 0 the link file was written, 1 the page could not be read or the file not written
// (the old file kept), 2 a usage error, 130 stopped by SIGINT or SIGTERM.
inline constexpr int kScanSaved = 0;
inline constexpr int kScanFailed = 1;
inline constexpr int kScanUsage = 2;
inline constexpr int kScanStopped = 130;

// Runs the scan the arguments ask for; the link file goes to the window's default save path unless
// --output says otherwise ("-" is standard output).
int runScanCommand(int argc, char** argv, const Text& programFolder);
