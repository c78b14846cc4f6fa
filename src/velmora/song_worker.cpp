#include "velmora/song_worker.h"

#include "common/sites.h"
#include "net/http_fetch.h"
#include "platform/files.h"
#include "text/codepages.h"
#include "text/escapes.h"
#include "text/text_ops.h"
#include "velmora/safe_file_name.h"
#include "velmora/song_link_query.h"
#include "velmora/velmora_texts.h"

#include <algorithm>
#include <climits>
#include <exception>
#include <string>

namespace {

int toInt32(long long value) {
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

// Leaves room in the 255 bytes a file name may take for the longest name the song's files get.
std::size_t songNameBudget() {
    const std::size_t longestSuffix =
        std::max({gbkToUtf8(velmora_text::lyricsSuffix()).size(),
                  gbkToUtf8(velmora_text::lyricsCopySuffix()).size(), std::size_t{5} /* .flac */});
    return 255 - longestSuffix;
}

void processRow(DownloadRun& run, int row) {
    TaskList& list = run.taskList;
    list.setCell(row, Column::State, velmora_text::parsing());
    const int songNumber = songNumberOf(list.cell(row, Column::Link));
    const SongLink song = songLinkQuery(songNumber);
    list.setCell(row, Column::SongName, song.songName);
    list.setCell(row, Column::ArtistName, song.artistName);
    if (song.songLink.empty()) {
        list.setCell(row, Column::State, velmora_text::parseFailed());
        return;
    }

    const Text name = safeFileName(song.songName, std::to_string(songNumber), songNameBudget());
    Text target = run.musicFolder + "/";
    if (list.downloadLyricsTicked()) {
        const Text songFolder = run.musicFolder + "/" + name;
        target = songFolder + "/";
        platform::createFolder(songFolder);
        const Text lyrics = urlDecode(asText(httpGetSuccessBody(song.lrcLink)), true);
        list.setCell(row, Column::State, velmora_text::lyricsSaving());
        platform::writeWholeFile(target + name + velmora_text::lyricsSuffix(), lyrics);
        if (list.saveTextLyricsTicked())
            platform::writeWholeFile(target + name + velmora_text::lyricsCopySuffix(), lyrics);
    }
    list.setCell(row, Column::State, velmora_text::musicDownloading());
    const bool saved = downloadUrlToFile(song.songLink, target + name + ".flac");
    list.setCell(row, Column::State, saved ? velmora_text::musicSucceeded() : velmora_text::musicFailed());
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
