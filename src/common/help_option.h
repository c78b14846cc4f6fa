// An option of a program's own command line, as --help lists it; the command lines keep their tables
// of options in it, and the --help of either program prints them.
#pragma once

#include <string>
#include <vector>

// Its spellings ("o", "output"), the name of its value (empty for a switch) and what it does, in UTF-8.
struct HelpOption {
    std::vector<std::string> names;
    std::string valueName;
    std::string description;
};
