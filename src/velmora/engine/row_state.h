// Where a task row stands in a run. The State column shows each state as the program's own text.
#pragma once

#include "base/bytes.h"

#include <cstdint>

enum class RowState : std::uint8_t {
    Empty,       // imported, not yet started in any run
    ThreadReady, // its worker is being started
    Parsing,     // the worker asks the service about the song
    ParseFailed, // the service gave no audio address (final)
    LyricsSaving,
    Downloading,
    Succeeded, // final
    Failed,    // final
    Stopped,   // the run was stopped while the row was under way (final)
    UpToDate,  // the song on disk is the one the service has: nothing was transferred (final)
    // The last try failed in a way that may pass: the worker waits, then tries the song again. Its
    // text carries the try's numbers (TaskModel::cell); stateText gives the words alone.
    WaitingRetry,
};

// The State text a row shows (code page 936); empty for Empty.
const Text& stateText(RowState state);

inline bool isFailed(RowState state) {
    return state == RowState::ParseFailed || state == RowState::Failed;
}
inline bool isFinal(RowState state) {
    return isFailed(state) || state == RowState::Succeeded || state == RowState::Stopped ||
           state == RowState::UpToDate;
}
// A row a "continue" run takes up again: failed, stopped or never started.
inline bool isUnfinished(RowState state) {
    return isFailed(state) || state == RowState::Stopped || state == RowState::Empty;
}
