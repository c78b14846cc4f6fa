// The programs' command line: --help and --version print and end the process before any window,
// notice or Message module exists; anything else is left to the program.
#pragma once

#include "common/help_option.h"

#include <vector>

// Reads the command line and returns only when the program should go on; a short-lived core
// application (no display needed) is made only when --help or --version may be asked for. Also names
// the program's desktop entry for its windows.
void handleCommandLine(int argc, char** argv, const char* programName, const char* description,
                       const std::vector<HelpOption>& options = {});
