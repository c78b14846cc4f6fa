// The body of one worker thread: one task row carried from its song page address to saved files.
#pragma once

#include "velmora/download_run.h"

// The song number in a song page address: the decimal number after the last song page prefix.
int songNumberOf(const Text& link);

// Takes the next row of the run, saves its lyrics and audio under the Music folder, reports each step
// in the row's State cell, then lowers the run's worker count.
void songWorker(DownloadRun& run);
