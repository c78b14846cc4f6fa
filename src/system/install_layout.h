// Where an installed program's private files lie relative to the program itself. The install rules
// fix the layout when the programs are built, so an installed tree works wherever it is moved.
#pragma once

#include "base/bytes.h"

namespace sys {

// The folder of the programs' private modules when the program runs from an installed tree.
Text installedModuleFolder(const Text& programFolder);

// The folder of the window programs, from the folder of the programs the user starts, and back.
Text installedWindowFolder(const Text& programFolder);
Text installedLauncherFolder(const Text& windowFolder);

} // namespace sys
