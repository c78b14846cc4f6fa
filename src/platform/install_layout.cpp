#include "platform/install_layout.h"

// Set by the install rules; this is their layout with the default folder names.
#ifndef VK_MODULE_FROM_PROGRAM
#define VK_MODULE_FROM_PROGRAM "../lib/velmora/modules"
#endif

namespace platform {

Text installedModuleFolder(const Text& programFolder) {
    return programFolder + "/" VK_MODULE_FROM_PROGRAM;
}

} // namespace platform
