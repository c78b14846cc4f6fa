// Run from a copy in a folder of the test's choosing: prints the program folder it finds (UTF-8) and
// makes a Music folder with a file in it there, as Velmora does at start.
#include "storage/files.h"

#include <cstdio>

int main() {
    const Text folder = platform::programFolder();
    const bool made = platform::createFolder(folder + "/Music") &&
                      platform::writeWholeFile(folder + "/Music/probe.txt", "probe");
    std::printf("%s\n", platform::toNativePath(folder).c_str());
    return made ? 0 : 1;
}
