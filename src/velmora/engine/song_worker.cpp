#include "velmora/engine/song_worker.h"

#include "common/sites.h"
#include "net/http_fetch.h"
#include "platform/atomic_file.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "text/codepages.h"
#include "text/escapes.h"
#include "text/text_ops.h"
#include "velmora/engine/song_link_query.h"
#include "velmora/engine/song_names.h"
#include "velmora/engine/velmora_texts.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <exception>
#include <string>
#include <vector>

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

// The reason first: whoever hears of the final state finds the row's reason already there.
void endRow(TaskModel& model, int row, RowState state, platform::Failure failure = {}) {
    model.setFailure(row, std::move(failure));
    model.setState(row, state);
}

// The validator to ask with: the song's recorded one, when every file it left is on disk with its
// recorded size and its audio is the file about to be downloaded. Otherwise the song is fetched whole.
platform::Validator recordedValidator(const std::optional<platform::SongRecord>& record, const Text& music,
                                      const Text& audio) {
    if (!record || record->completedAt == 0 || record->validator.empty())
        return {};
    bool audioListed = false;
    for (const Text& file : record->files) {
        const long long size = platform::fileSize(music + "/" + file);
        if (size < 0)
            return {};
        if (file == audio) {
            audioListed = true;
            if (size != record->audioSize)
                return {};
        } else if (record->lyricsSize >= 0 && size != record->lyricsSize) {
            return {};
        }
    }
    return audioListed ? record->validator : platform::Validator{};
}

struct Lyrics {
    bool fetched = false;
    long long size = -1;
    std::vector<Text> files;   // written now, relative to the Music folder
    platform::Failure failure; // NoLyrics with its cause when not fetched
};

platform::Failure noLyrics(platform::Failure cause) {
    cause.cause = cause.reason;
    cause.reason = platform::Reason::NoLyrics;
    return cause;
}

// Fetches the lyrics and writes them, and their copy when asked. A reply that is not a whole success
// with at least one byte writes nothing: lyrics saved by an earlier run stay as they were.
Lyrics saveLyrics(const SongJob& job, const SongLink& song, const Text& folder, const Text& name, int row) {
    Lyrics lyrics;
    lyrics.failure = noLyrics({});
    if (song.lrcLink.empty()) {
        // Nothing went wrong: the service has no lyrics for this song, and the note says just that.
        lyrics.failure = platform::failureOf(platform::Reason::LyricsAbsent);
        return lyrics;
    }
    const platform::Result<Bytes> body = httpGetSuccessBody(song.lrcLink, kLyricsLimits, job.stop);
    if (!body) {
        lyrics.failure = noLyrics(body.error());
        return lyrics;
    }
    if (body->empty() || job.stop.stop_requested())
        return lyrics;
    // Lyrics keep every character: code page 936 bytes as ever, GB18030 forms for the rest.
    const Text text = urlDecode(asText(*body), true, platform::kGb18030);
    job.model.setState(row, RowState::LyricsSaving);
    lyrics.fetched = true;
    std::vector<Text> names{name + velmora_text::lyricsSuffix()};
    if (job.options.saveTextLyrics.load())
        names.push_back(name + velmora_text::lyricsCopySuffix());
    for (const Text& file : names) {
        const Text relative = folder + "/" + file;
        const platform::Result<void> written =
            platform::writeWholeFileBelow(job.musicFolder, job.musicFolder + "/" + relative, text);
        if (written) {
            lyrics.files.push_back(relative);
            lyrics.size = static_cast<long long>(text.size());
        } else {
            lyrics.fetched = false;
            lyrics.failure = noLyrics(written.error());
        }
    }
    if (lyrics.fetched)
        lyrics.failure = {};
    return lyrics;
}

void processRow(const SongJob& job, int row) {
    TaskModel& model = job.model;
    model.setState(row, RowState::Parsing);
    const int songNumber = songNumberOf(model.row(row).link);
    const SongLink song = songLinkQuery(songNumber, job.stop);
    model.setNames(row, song.songName, song.artistName);
    if (job.stop.stop_requested())
        return endRow(model, row, RowState::Stopped, platform::failureOf(platform::Reason::Stopped));
    if (song.songLink.empty())
        return endRow(model, row, RowState::ParseFailed, song.failure);

    platform::Catalogue& catalogue = job.catalogue;
    const Text name = claimSongName(catalogue, song.songName, songNumber, songNameBudget());
    const bool withLyrics = job.options.downloadLyrics.load();
    // Relative to the Music folder: the song's own folder with lyrics, the Music folder itself without.
    const Text folder = withLyrics ? name : Text();
    const Text audio = withLyrics ? folder + "/" + name + ".flac" : name + ".flac";
    const Text folderPath = withLyrics ? job.musicFolder + "/" + folder : job.musicFolder;
    if (withLyrics) {
        const platform::Result<void> made = platform::createFolderBelow(job.musicFolder, folderPath);
        if (!made)
            return endRow(model, row, RowState::Failed, made.error());
    }
    // Hidden temporaries a killed process left in this folder go now.
    platform::removeStaleTemporaries(platform::toNativePath(folderPath));

    Lyrics lyrics;
    if (withLyrics) {
        lyrics = saveLyrics(job, song, folder, name, row);
        if (job.stop.stop_requested())
            return endRow(model, row, RowState::Stopped, platform::failureOf(platform::Reason::Stopped));
    }

    model.setState(row, RowState::Downloading);
    const std::optional<platform::SongRecord> record = catalogue.song(songNumber);
    platform::DownloadOptions options;
    // A partial file is only ever continued by the same song from the same address.
    options.ownerKey = std::to_string(songNumber) + " " + song.songLink;
    options.recorded = recordedValidator(record, job.musicFolder, audio);
    options.confineTo = job.musicFolder;
    // Every chunk: the model takes it under its lock in no time, and views look at it when they repaint.
    options.progress = [&model, row](long long received, long long total) {
        model.setProgress(row, received, total);
    };
    const platform::DownloadResult result =
        downloadUrlToFile(song.songLink, job.musicFolder + "/" + audio, options, job.stop);

    if (result.ok()) {
        platform::SongRecord done;
        if (result.notModified && record)
            done = *record;
        done.songNumber = songNumber;
        done.servedName = song.songName;
        done.safeName = name;
        if (!result.notModified) {
            done.audioSize = result.received;
            done.validator = result.validator;
        }
        done.completedAt = 0;
        std::vector<Text> files{audio};
        for (const Text& file :
             lyrics.fetched ? lyrics.files : (record ? record->files : std::vector<Text>{}))
            if (file != audio && std::find(files.begin(), files.end(), file) == files.end() &&
                platform::fileSize(job.musicFolder + "/" + file) >= 0)
                files.push_back(file);
        done.files = std::move(files);
        if (lyrics.fetched)
            done.lyricsSize = lyrics.size;
        catalogue.recordCompleted(done);
        // Without lyrics asked for, their note is none.
        return endRow(model, row, result.notModified ? RowState::UpToDate : RowState::Succeeded,
                      lyrics.failure);
    }
    if (result.partKept)
        catalogue.recordPart({audio + ".part", songNumber, song.songLink, result.total, result.validator});
    const bool stopped = result.failure.reason == platform::Reason::Stopped;
    endRow(model, row, stopped ? RowState::Stopped : RowState::Failed, result.failure);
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
            endRow(job.model, row, RowState::Failed, platform::failureOf(platform::Reason::Internal));
        } catch (const std::exception&) {
        }
    }
}
