#include "velmora/song_worker.h"

#include "common/sites.h"
#include "net/http_fetch.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "text/codepages.h"
#include "text/escapes.h"
#include "text/text_ops.h"
#include "velmora/song_link_query.h"
#include "velmora/velmora_texts.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <exception>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

// A lyrics file is text of a few kilobytes; a reply far beyond that is not worth the memory.
constexpr FetchLimits kLyricsLimits{30000, 0, 16u << 20};
// The task list hears of a transfer's progress this often at most, so a fast transfer does not
// queue a cell update for every chunk on the window's thread.
constexpr auto kProgressInterval = std::chrono::milliseconds(100);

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

// Why the song-link query gave no audio address, from the request's status text.
RowFailure queryFailureOf(const Text& statusText) {
    if (statusText.rfind("701", 0) == 0)
        return RowFailure::RefusedAddress;
    if (statusText.rfind("711", 0) == 0)
        return RowFailure::CannotConnect;
    if (statusText.rfind("712", 0) == 0)
        return RowFailure::TimedOut;
    if (statusText.rfind("713", 0) == 0)
        return RowFailure::Incomplete;
    return RowFailure::NoSuchSong; // the service answered, without the song
}

RowFailure downloadFailureOf(const platform::DownloadResult& result) {
    using platform::DownloadFailure;
    switch (result.failure) {
    case DownloadFailure::None:
        return RowFailure::None;
    case DownloadFailure::Address:
        return RowFailure::RefusedAddress;
    case DownloadFailure::Connect:
        return RowFailure::CannotConnect;
    case DownloadFailure::TimedOut:
        return RowFailure::TimedOut;
    case DownloadFailure::TooSlow:
        return RowFailure::TooSlow;
    case DownloadFailure::Status:
        return result.status == 404 || result.status == 410 ? RowFailure::NotFound : RowFailure::ServerError;
    case DownloadFailure::BadReply:
        return RowFailure::ServerError;
    case DownloadFailure::Incomplete:
        return RowFailure::Incomplete;
    case DownloadFailure::Write:
        return RowFailure::CannotWrite;
    case DownloadFailure::Stopped:
        return RowFailure::Incomplete;
    }
    return RowFailure::ServerError;
}

// Passes a transfer's progress on to the row, at most every kProgressInterval and always at its end.
class RowProgress {
  public:
    RowProgress(TaskList& list, int row) : list_(list), row_(row) {}
    void operator()(long long received, long long total) {
        const Clock::time_point now = Clock::now();
        if (now - last_ < kProgressInterval && received != total)
            return;
        last_ = now;
        list_.setProgress(row_, received, total);
    }

  private:
    TaskList& list_;
    int row_;
    Clock::time_point last_{};
};

void processRow(DownloadRun& run, int row) {
    TaskList& list = run.taskList;
    list.setCell(row, Column::State, velmora_text::parsing());
    const int songNumber = songNumberOf(list.cell(row, Column::Link));
    const SongLink song = songLinkQuery(songNumber);
    list.setCell(row, Column::SongName, song.songName);
    list.setCell(row, Column::ArtistName, song.artistName);
    if (song.songLink.empty()) {
        list.setCell(row, Column::State, velmora_text::parseFailed());
        list.setFailure(row, queryFailureOf(song.statusText));
        return;
    }

    const Text name = run.songNames.claim(song.songName, songNumber, songNameBudget());
    Text target = run.musicFolder + "/";
    if (list.downloadLyricsTicked()) {
        const Text songFolder = run.musicFolder + "/" + name;
        target = songFolder + "/";
        platform::createFolder(songFolder);
        // Lyrics keep every character: code page 936 bytes as ever, GB18030 forms for the rest.
        const Text lyrics =
            urlDecode(asText(httpGetSuccessBody(song.lrcLink, kLyricsLimits)), true, platform::kGb18030);
        list.setCell(row, Column::State, velmora_text::lyricsSaving());
        platform::writeWholeFile(target + name + velmora_text::lyricsSuffix(), lyrics);
        if (list.saveTextLyricsTicked())
            platform::writeWholeFile(target + name + velmora_text::lyricsCopySuffix(), lyrics);
    }
    list.setCell(row, Column::State, velmora_text::musicDownloading());
    RowProgress progress(list, row);
    const platform::DownloadResult result =
        downloadUrlToFile(song.songLink, target + name + ".flac",
                          [&progress](long long received, long long total) { progress(received, total); });
    list.setCell(row, Column::State,
                 result.ok() ? velmora_text::musicSucceeded() : velmora_text::musicFailed());
    list.setFailure(row, downloadFailureOf(result));
}

} // namespace

int songNumberOf(const Text& link) {
    return toInt32(readDecimal(textAfterLast(link, songPagePrefix())));
}

void songWorker(DownloadRun& run) {
    const int row = run.rowOfIndex(run.nextRowIndex.fetch_add(1));
    try {
        processRow(run, row);
    } catch (const std::exception&) {
        try {
            run.taskList.setCell(row, Column::State, velmora_text::musicFailed());
        } catch (const std::exception&) {
        }
    }
    run.pause(200);
    run.workerEnded();
}
