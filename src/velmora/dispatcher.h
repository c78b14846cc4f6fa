// The Download button's run over the task list: one worker per row, at most the chosen number at
// once, then the completion prompt.
#pragma once

#include "velmora/download_run.h"

// The completion prompt's body for the notice's information value.
Text completionBody(const Text& information);

// The dispatcher thread's body: starts workers, drains them, resets the counters, shows the
// completion prompt and ends its own thread through the run's services.
void runDispatcher(DownloadRun& run);

// The Download button: starts the dispatcher on its own thread unless a run is in progress.
// False when nothing was started.
bool startDownload(DownloadRun& run);
