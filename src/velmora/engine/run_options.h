// The options of a run, read at the moment of use: a change takes effect at the next start decision or
// the next row that reaches the step. Any thread may change or read them.
#pragma once

#include "velmora/engine/run_limits.h"

#include <atomic>

struct RunOptions {
    // Below kThreadLimit.fewest a run does not start (NoThreadCount).
    std::atomic<int> threadCount{kThreadLimit.byDefault};
    std::atomic<bool> downloadLyrics{true};  // 选择框_下载歌词
    std::atomic<bool> saveTextLyrics{false}; // 选择框_str歌词 (a copy only when lyrics are downloaded)
    // The song's name, artist and lyrics written into each FLAC file before it takes its name.
    std::atomic<bool> writeTags{false};
    // How often a song whose failure may pass (no connection, a cut or stalled transfer, a busy
    // server) is tried again before it ends as failed: within kRetryLimit, 0 for never.
    std::atomic<int> retries{kRetryLimit.byDefault};
};
