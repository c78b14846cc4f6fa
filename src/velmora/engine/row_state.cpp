/*
 * Maps each RowState to the State column's text from velmora_text and returns it by reference.
 */
#include "velmora/engine/row_state.h"

#include "velmora/engine/velmora_texts.h"

const Text& stateText(RowState state) {
    // The function-local static keeps the reference returned for Empty valid after the call.
    static const Text empty;
    switch (state) {
    case RowState::Empty:
        return empty;
    case RowState::ThreadReady:
        return velmora_text::threadReady();
    case RowState::Parsing:
        return velmora_text::parsing();
    case RowState::ParseFailed:
        return velmora_text::parseFailed();
    case RowState::LyricsSaving:
        return velmora_text::lyricsSaving();
    case RowState::Downloading:
        return velmora_text::musicDownloading();
    case RowState::Succeeded:
        return velmora_text::musicSucceeded();
    case RowState::Failed:
        return velmora_text::musicFailed();
    case RowState::Stopped:
        return velmora_text::stopped();
    case RowState::UpToDate:
        return velmora_text::upToDate();
    case RowState::WaitingRetry:
        return velmora_text::waitingRetryWords();
    }
    // A value outside the named states shows as Empty does, with no text.
    return empty;
}
