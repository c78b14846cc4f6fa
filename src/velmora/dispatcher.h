// The Download button's run over the task list: one worker per row, at most the chosen number at
// once, then the completion prompt.
#pragma once

#include "velmora/download_run.h"

// The completion prompt's body for the notice's information value.
Text completionBody(const Text& information);

// The dispatcher thread's body: starts workers, drains them, resets the counters, shows the
// completion prompt and ends its own thread through the run's services.
void runDispatcher(DownloadRun& run);

enum class StartResult {
    Started,
    Busy,          // a run is in progress: nothing was started
    NoThreadCount, // the thread count box holds no number of at least 1
    NoThread,      // the dispatcher thread could not be started
    NothingToDo,   // a retry found no failed row
};

// The Download button: starts the dispatcher over the whole list on its own thread.
StartResult startDownload(DownloadRun& run);

// True for the State texts a row ends with when it failed.
bool isFailedState(const Text& state);

// Runs again only the rows whose State is a failure, with the rules of a Download: their State and
// reason are cleared first. With no failed row it starts nothing (NothingToDo).
StartResult startRetry(DownloadRun& run);
