#include "system/install_layout.h"

// Set by the install rules; these are their layout with the default folder names.
#ifndef VK_MODULE_FROM_PROGRAM
#define VK_MODULE_FROM_PROGRAM "../lib/velmora/modules"
#endif
#ifndef VK_WINDOW_FROM_PROGRAM
#define VK_WINDOW_FROM_PROGRAM "../lib/velmora"
#endif
#ifndef VK_PROGRAM_FROM_WINDOW
#define VK_PROGRAM_FROM_WINDOW "../../bin"
#endif

namespace sys {

Text installedModuleFolder(const Text& programFolder) {
    return programFolder + "/" VK_MODULE_FROM_PROGRAM;
}

Text installedWindowFolder(const Text& programFolder) {
    return programFolder + "/" VK_WINDOW_FROM_PROGRAM;
}

Text installedLauncherFolder(const Text& windowFolder) {
    return windowFolder + "/" VK_PROGRAM_FROM_WINDOW;
}

} // namespace sys
