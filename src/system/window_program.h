// Each program is two executables. The one the user starts (krastel, velmora) runs the command line
// itself and links no Qt, so a scan or a batch from a terminal starts at once; for the window, --help
// and --version it hands the process over to its window program (krastel-window, velmora-window).
// In a build tree the two lie side by side; installed, the window programs live in the package's
// private folder under the library folder.
#pragma once

#include "base/bytes.h"

#include <string>
#include <string_view>

namespace sys {

// Replaces this process with the window program `name`, found from the launcher's folder, with the
// same arguments (argv[0] too, so the window program goes by the launcher's name) and environment.
// Returns only when it cannot start: the reason, in the terminal's words.
std::string startWindowProgram(const Text& launcherFolder, std::string_view name, char** argv);

// In a window program: makes programFolder() answer the folder of the launcher named `launcherName`,
// the program the user started, wherever the window program itself lies.
void useLauncherFolder(std::string_view launcherName);

} // namespace sys
