// The programs' command line: --help and --version print and end the process before any window,
// notice or Message module exists; anything else is left to the program.
#pragma once

#include <string>
#include <vector>

// An option of the program's own, listed by --help: its spellings ("o", "output"), the name of its
// value (empty for a switch) and what it does, in UTF-8.
struct HelpOption {
    std::vector<std::string> names;
    std::string valueName;
    std::string description;
};

// Reads the command line and returns only when the program should go on; a short-lived core
// application (no display needed) is made only when --help or --version may be asked for. Also names
// the program's desktop entry for its windows.
void handleCommandLine(int argc, char** argv, const char* programName, const char* description,
                       const std::vector<HelpOption>& options = {});
