#include "velmora/engine/song_worker.h"

#include "common/sites.h"
#include "net/http_fetch.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "text/codepages.h"
#include "text/escapes.h"
#include "text/text_ops.h"
#include "velmora/engine/song_link_query.h"
#include "velmora/engine/velmora_texts.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <exception>
#include <string>

namespace {

// A lyrics file is text of a few kilobytes; a reply far beyond that is not worth the memory.
constexpr FetchLimits kLyricsLimits{30000, 0, 16u << 20};

int toInt32(long long value) {
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

// Leaves room in the 255 bytes a file name may take for the longest name the song's files get.
std::size_t songNameBudget() {
    const std::size_t longestSuffix =
        std::max({gbkToUtf8(velmora_text::lyricsSuffix()).size(),
                  gbkToUtf8(velmora_text::lyricsCopySuffix()).size(), std::size_t{10} /* .flac.part */});
    return 255 - longestSuffix;
}

RowFailure rowFailureOf(platform::TransferFailure failure, long status) {
    using platform::TransferFailure;
    switch (failure) {
    case TransferFailure::None:
        return RowFailure::None;
    case TransferFailure::Address:
        return RowFailure::RefusedAddress;
    case TransferFailure::Connect:
        return RowFailure::CannotConnect;
    case TransferFailure::TimedOut:
        return RowFailure::TimedOut;
    case TransferFailure::TooSlow:
        return RowFailure::TooSlow;
    case TransferFailure::Status:
        return status == 404 || status == 410 ? RowFailure::NotFound : RowFailure::ServerError;
    case TransferFailure::BadReply:
        return RowFailure::ServerError;
    case TransferFailure::Incomplete:
        return RowFailure::Incomplete;
    case TransferFailure::Write:
        return RowFailure::CannotWrite;
    case TransferFailure::Stopped:
        return RowFailure::Stopped;
    }
    return RowFailure::ServerError;
}

void endRow(TaskModel& model, int row, RowState state, RowFailure failure) {
    model.setState(row, state);
    model.setFailure(row, failure);
}

void processRow(const SongJob& job, int row) {
    TaskModel& model = job.model;
    model.setState(row, RowState::Parsing);
    const int songNumber = songNumberOf(model.row(row).link);
    const SongLink song = songLinkQuery(songNumber, job.stop);
    model.setNames(row, song.songName, song.artistName);
    if (job.stop.stop_requested())
        return endRow(model, row, RowState::Stopped, RowFailure::Stopped);
    if (song.songLink.empty())
        return endRow(model, row, RowState::ParseFailed, song.failure);

    const Text name = job.songNames.claim(song.songName, songNumber, songNameBudget());
    Text target = job.musicFolder + "/";
    if (job.options.downloadLyrics.load()) {
        const Text songFolder = job.musicFolder + "/" + name;
        target = songFolder + "/";
        platform::createFolder(songFolder);
        // Lyrics keep every character: code page 936 bytes as ever, GB18030 forms for the rest.
        const Text lyrics =
            urlDecode(asText(httpGetSuccessBody(song.lrcLink, kLyricsLimits, job.stop)), true, platform::kGb18030);
        if (job.stop.stop_requested())
            return endRow(model, row, RowState::Stopped, RowFailure::Stopped);
        model.setState(row, RowState::LyricsSaving);
        platform::writeWholeFile(target + name + velmora_text::lyricsSuffix(), lyrics);
        if (job.options.saveTextLyrics.load())
            platform::writeWholeFile(target + name + velmora_text::lyricsCopySuffix(), lyrics);
    }
    model.setState(row, RowState::Downloading);
    // Every chunk: the model takes it under its lock in no time, and views look at it when they repaint.
    const platform::DownloadResult result = downloadUrlToFile(
        song.songLink, target + name + ".flac",
        [&model, row](long long received, long long total) { model.setProgress(row, received, total); },
        job.stop);
    if (result.ok())
        return endRow(model, row, RowState::Succeeded, RowFailure::None);
    const RowFailure failure = rowFailureOf(result.failure, result.status);
    endRow(model, row, failure == RowFailure::Stopped ? RowState::Stopped : RowState::Failed, failure);
}

} // namespace

int songNumberOf(const Text& link) {
    return toInt32(readDecimal(textAfterLast(link, songPagePrefix())));
}

void songWorker(const SongJob& job, int row) {
    try {
        processRow(job, row);
    } catch (const std::exception&) {
        try {
            endRow(job.model, row, RowState::Failed, RowFailure::CannotWrite);
        } catch (const std::exception&) {
        }
    }
}
