// `velmora --links FILE ...`: the window's batch from a terminal, on the same engine, without a display
// or any Qt object; progress on standard output, notices and input errors on stderr.
#pragma once

#include "base/bytes.h"
#include "common/help_option.h"

#include <string>
#include <vector>

// The command line's own options, for the --help text: spellings, value name, description (UTF-8).
const std::vector<HelpOption>& downloadCommandOptions();

// True when the arguments name one of the options above, so the command line runs instead of the window.
bool wantsDownloadCommand(int argc, char** argv);

// Exit statuses.
inline constexpr int kBatchDone = 0;      // every song done or already up to date
inline constexpr int kBatchFailed = 1;    // some song failed
inline constexpr int kBatchUsage = 2;     // a usage error, or a link file that was not imported
inline constexpr int kBatchStopped = 130; // stopped by SIGINT or SIGTERM

// Imports the link file and runs the batch the arguments ask for; the Music folder is the window's
// (chosen from programFolder) unless --music names another.
int runDownloadCommand(int argc, char** argv, const Text& programFolder);
