// The work of one task row: from its song page address to saved files, each step reported in the
// model. Runs on a worker thread of the engine.
#pragma once

#include "base/bytes.h"
#include "velmora/catalogue/catalogue.h"
#include "velmora/engine/run_options.h"
#include "velmora/engine/task_model.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <set>
#include <stop_token>

// The song number in a song page address: the decimal number after the last song page prefix; 0 when
// there is none or it does not fit 32 bits (no song has it).
int songNumberOf(const Text& link);

// Clears the hidden temporaries a killed process left, once per folder in a run.
class TemporarySweep {
  public:
    void once(const Text& folderPath);
    void reset(); // a new run sweeps again

  private:
    std::mutex mutex_;
    std::set<Text> swept_;
};

// What a worker works with; everything outlives the worker.
struct SongJob {
    TaskModel& model;
    const RunOptions& options;
    Catalogue& catalogue;            // the Music folder's: names, completed songs, partial files
    const Text& musicFolder;         // no trailing separator
    std::stop_token stop;            // Stop: the transfer ends and the row ends as stopped
    TemporarySweep* sweep = nullptr; // the run's; none: every folder is swept when written in
    // How long a wait of so many milliseconds really lasts (the engine's pauses); none: as long.
    std::function<std::chrono::nanoseconds(int milliseconds)> pauseLength = {};
};

// Saves the row's lyrics and audio under the Music folder and reports each step in the row; a failure
// that may pass is tried again, as often as the options allow, after a wait a stop ends. Never throws.
void songWorker(const SongJob& job, int row);
