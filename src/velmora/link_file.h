// Filling the task list from a link file: one song page address per line, lines ended by CR LF, LF or CR.
#pragma once

#include "velmora/task_list.h"

#include <vector>

// The largest link file an import reads: about 400,000 links, far more than a list can show usefully,
// and far less than would stall the window and fill the memory.
inline constexpr long long kLinkFileLimitBytes = 16LL << 20;

// True for a link file larger than the limit; its import adds nothing.
bool isOversizedLinkFile(const Text& path);

// Appends one row per line of the file (ID = 1-based line number, Link = the line). Does not clear
// the list first. A path that cannot be read adds nothing.
void importLinkFile(TaskList& list, const Text& path);

// The text a drop of files delivers: one file gives its path, several give every path followed by CR LF.
Text droppedFilesText(const std::vector<Text>& paths);
