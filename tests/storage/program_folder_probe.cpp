// Run from a copy in a folder of the test's choosing: prints the program folder it finds (UTF-8) and
// makes a Music folder with a file in it there, as Velmora does at start.
#include "storage/files.h"

#include <cstdio>

int main() {
    const Text folder = storage::programFolder();
    const bool made = storage::createFolder(folder + "/Music") &&
                      storage::writeWholeFile(folder + "/Music/probe.txt", "probe");
    std::printf("%s\n", storage::toNativePath(folder).c_str());
    return made ? 0 : 1;
}
