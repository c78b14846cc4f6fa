#include "velmora/engine/song_worker.h"

#include "common/sites.h"
#include "net/http_fetch.h"
#include "net/web_address.h"
#include "storage/atomic_file.h"
#include "storage/files.h"
#include "text/codepage.h"
#include "text/escapes.h"
#include "text/text_ops.h"
#include "velmora/catalogue/song_files.h"
#include "velmora/engine/audio_finish.h"
#include "velmora/engine/retry_rules.h"
#include "velmora/engine/run_limits.h"
#include "velmora/engine/song_link_query.h"
#include "velmora/engine/song_names.h"
#include "velmora/engine/stoppable_sleep.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <exception>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

// A lyrics file is text of a few kilobytes; a reply far beyond that is not worth the memory.
constexpr FetchLimits kLyricsLimits{30000, 0, 16u << 20};

// How one try at the row ended: its final state and reason, unless the row is tried again.
struct RowEnd {
    RowEnd(RowState ended, Failure why = {}, std::vector<Note> said = {})
        : state(ended), failure(std::move(why)), notes(std::move(said)) {}

    RowState state = RowState::Failed;
    Failure failure;         // a failed or stopped row's reason
    std::vector<Note> notes; // what is said of a song that was saved
};

// The reason and notes first: whoever hears of the final state finds them already there.
void endRow(TaskModel& model, int row, RowState state, Failure failure = {}, std::vector<Note> notes = {}) {
    model.setFailure(row, std::move(failure));
    model.setNotes(row, std::move(notes));
    model.setState(row, state);
}

RowEnd stoppedEnd() {
    return {RowState::Stopped, failureOf(Reason::Stopped)};
}

// The validator to ask with: the song's recorded one, when every file it left is on disk with its
// recorded size and its audio is the file about to be downloaded. Otherwise the song is fetched whole.
net::Validator recordedValidator(const std::optional<SongRecord>& record, const Text& music,
                                 const Text& audio) {
    if (!record || record->completedAt == 0 || record->validator.empty())
        return {};
    bool audioListed = false;
    for (const Text& file : record->files) {
        const Result<long long> size = storage::regularFileSize(music + "/" + file);
        if (!size)
            return {};
        if (file == audio) {
            audioListed = true;
            if (*size != record->audioSize)
                return {};
        } else if (record->lyricsSize >= 0 && *size != record->lyricsSize) {
            return {};
        }
    }
    return audioListed ? record->validator : net::Validator{};
}

// The lyrics as fetched, before anything is written.
struct FetchedLyrics {
    bool any = false; // false: nothing to write
    Text text;
    std::optional<Note> note; // why there is nothing to write
};

// Fetches the lyrics. A reply that is not a whole success with at least one byte gives nothing:
// lyrics saved by an earlier run stay as they were.
FetchedLyrics fetchLyrics(const SongJob& job, const SongLink& song) {
    FetchedLyrics lyrics;
    lyrics.note = noteOf(NoteKind::LyricsNotSaved);
    if (song.lrcLink.empty()) {
        // Nothing went wrong: the service has no lyrics for this song, and the note says just that.
        lyrics.note = noteOf(NoteKind::LyricsAbsent);
        return lyrics;
    }
    const Result<Bytes> body = httpGetSuccessBody(song.lrcLink, kLyricsLimits, job.stop);
    if (!body) {
        lyrics.note = noteOf(NoteKind::LyricsNotSaved, body.error());
        return lyrics;
    }
    if (body->empty() || job.stop.stop_requested())
        return lyrics;
    // Lyrics keep every character: code page 936 bytes as ever, GB18030 forms for the rest.
    lyrics.text = urlDecode(asText(*body), true, codepage::kGb18030);
    lyrics.any = true;
    lyrics.note.reset();
    return lyrics;
}

struct Lyrics {
    bool fetched = false;
    long long size = -1;
    std::vector<Text> files;  // written now, relative to the Music folder
    std::optional<Note> note; // why they were not saved
};

// Writes the fetched lyrics, and their copy when asked, as the song's files.
Lyrics writeLyrics(const SongJob& job, const FetchedLyrics& fetched, const SongPlace& place,
                   const storage::CommitRules& rules, int row) {
    Lyrics lyrics;
    lyrics.note = fetched.note;
    if (!fetched.any)
        return lyrics;
    job.model.setState(row, RowState::LyricsSaving);
    lyrics.fetched = true;
    const SongLayout layout = songLayout(place.name, true);
    std::vector<Text> files{layout.lyrics};
    if (job.options.saveTextLyrics.load())
        files.push_back(layout.lyricsCopy);
    for (const Text& file : files) {
        const Result<void> written =
            storage::writeWholeFileBelow(job.musicFolder, job.musicFolder + "/" + file, fetched.text, rules);
        if (written) {
            lyrics.files.push_back(file);
            lyrics.size = static_cast<long long>(fetched.text.size());
        } else {
            lyrics.fetched = false;
            lyrics.note = noteOf(NoteKind::LyricsNotSaved, written.error());
        }
    }
    if (lyrics.fetched)
        lyrics.note.reset();
    return lyrics;
}

// One song being saved under its place's name: where its files go and whose they are, worked out from
// the first six as it is made.
struct SongSave {
    const SongJob& job;
    int row;
    int songNumber;
    const SongLink& song;
    const SongPlace& place;
    const FetchedLyrics& fetched;
    bool withLyrics = job.options.downloadLyrics.load();
    SongLayout layout = songLayout(place.name, withLyrics);
    // The song's own folder, or the Music folder itself.
    Text folderPath = layout.folder.empty() ? job.musicFolder : job.musicFolder + "/" + layout.folder;
    storage::FileOwner owner{std::to_string(songNumber), job.model.row(row).link};
    bool folderWasThere = storage::pathExists(folderPath);

    Text pathOf(const Text& file) const { return job.musicFolder + "/" + file; }
    // A folder this try made and left empty goes again: a failed song leaves no empty folder behind.
    void tidy() const {
        if (withLyrics && !folderWasThere)
            storage::removeEmptyFolder(folderPath);
    }
};

// Makes the song's folder when it has one and clears the hidden temporaries a killed process left in
// the folder its files go to; the row's end when the folder cannot be made.
std::optional<RowEnd> prepareFolder(const SongSave& save) {
    if (save.withLyrics) {
        const Result<void> made = storage::createFolderBelow(save.job.musicFolder, save.folderPath);
        if (!made)
            return RowEnd{RowState::Failed, made.error()};
    }
    if (save.job.sweep)
        save.job.sweep->once(save.folderPath);
    else
        storage::removeStaleTemporaries(storage::toNativePath(save.folderPath));
    return std::nullopt;
}

// Downloads the audio, continuing the song's own partial file, or asking only whether it changed when
// the catalogue vouches for what is on disk.
net::DownloadResult downloadAudio(const SongSave& save, const std::optional<SongRecord>& record) {
    const SongJob& job = save.job;
    TaskModel& model = job.model;
    const int row = save.row;
    net::DownloadOptions options;
    // A partial file is only ever continued by the same song from the same address.
    options.ownerKey = std::to_string(save.songNumber) + " " + save.song.songLink;
    options.recorded = save.place.mustProve ? net::Validator{}
                                            : recordedValidator(record, job.musicFolder, save.layout.audio);
    options.confineTo = job.musicFolder;
    options.commitRules = {save.owner, save.place.unmarkedAreOurs};
    // Every chunk: the model takes it under its lock in no time, and views look at it when they repaint.
    options.progress = [&model, row](long long received, long long total) {
        model.setProgress(row, received, total);
    };
    // Checked, and tagged when asked, before the file takes its name.
    AudioCheck check = AudioCheck::NotChecked;
    const Text* lyricsText = save.fetched.any ? &save.fetched.text : nullptr;
    options.finish =
        audioFinisher(job.options.writeTags.load()
                          ? std::optional(songTags(save.song.songName, save.song.artistName, lyricsText))
                          : std::nullopt,
                      check);
    const net::DownloadResult result =
        downloadUrlToFile(save.song.songLink, save.pathOf(save.layout.audio), options, job.stop);
    model.setAudioCheck(row, check);
    return result;
}

// The files the whole song has: its audio, then the lyrics written now or, when none were, those an
// earlier run recorded that are still on disk.
std::vector<Text> filesKept(const SongSave& save, const Lyrics& lyrics,
                            const std::optional<SongRecord>& record) {
    const Text& audio = save.layout.audio;
    std::vector<Text> kept{audio};
    for (const Text& file : lyrics.fetched ? lyrics.files : (record ? record->files : std::vector<Text>{}))
        if (file != audio && std::find(kept.begin(), kept.end(), file) == kept.end() &&
            storage::isFile(save.pathOf(file)))
            kept.push_back(file);
    return kept;
}

// The audio arrived (or was up to date): the folder says whose it is, lyrics that had to wait for the
// audio are written, and the catalogue records the song.
RowEnd completeSong(const SongSave& save, const net::DownloadResult& result,
                    const std::optional<SongRecord>& record, Lyrics lyrics) {
    const SongJob& job = save.job;
    if (save.withLyrics) {
        // The audio proved the name this song's: its folder says so too.
        (void)storage::markOwnerBelow(job.musicFolder, save.folderPath, save.owner);
        if (save.place.mustProve)
            lyrics = writeLyrics(job, save.fetched, save.place, {save.owner, true}, save.row);
    }
    SongRecord done;
    if (result.notModified && record)
        done = *record;
    done.songNumber = save.songNumber;
    done.servedName = save.song.songName;
    done.safeName = save.place.name;
    if (!result.notModified) {
        done.audioSize = result.received;
        done.validator = result.validator;
    }
    done.completedAt = 0;
    done.files = filesKept(save, lyrics, record);
    if (lyrics.fetched)
        done.lyricsSize = lyrics.size;
    job.model.setFiles(save.row, {save.layout.folder, done.files});
    const Result<void> recorded = job.catalogue.recordCompleted(done);
    // The files are whole and carry their owner; a catalogue that could not note them costs a
    // conditional request next time, never the song. The row says so.
    std::vector<Note> notes;
    if (lyrics.note)
        notes.push_back(*lyrics.note);
    if (!recorded)
        notes.push_back(noteOf(NoteKind::NotRecorded, recorded.error()));
    return RowEnd{result.notModified ? RowState::UpToDate : RowState::Succeeded, {}, std::move(notes)};
}

// The audio did not arrive: what the try left is kept and shown in the row, a partial file recorded as
// the song's for the next run to continue.
RowEnd keepWhatIsLeft(const SongSave& save, const net::DownloadResult& result, const Lyrics& lyrics) {
    const SongJob& job = save.job;
    const SongLayout& layout = save.layout;
    if (result.partKept)
        (void)job.catalogue.recordPart(
            {layout.partial, save.songNumber, save.song.songLink, result.total, result.validator});
    std::vector<Text> left = lyrics.files;
    // Damaged audio is kept as served, for the user to look at; a partial file waits for the next run.
    if (result.failure.reason == Reason::AudioDamaged && storage::isFile(save.pathOf(layout.audio)))
        left.insert(left.begin(), layout.audio);
    if (result.partKept)
        left.push_back(layout.partial);
    if (!left.empty())
        job.model.setFiles(save.row, {layout.folder, left});
    else
        save.tidy();
    const bool stopped = result.failure.reason == Reason::Stopped;
    return RowEnd{stopped ? RowState::Stopped : RowState::Failed, result.failure};
}

// Saves the song under the place's name; nullopt when a file there proved to be another's, with
// nothing of this song written under that name.
std::optional<RowEnd> saveSong(const SongJob& job, int row, int songNumber, const SongLink& song,
                               const SongPlace& place, const FetchedLyrics& fetched) {
    const SongSave save{job, row, songNumber, song, place, fetched};
    if (std::optional<RowEnd> failed = prepareFolder(save))
        return failed;

    // Where the name's files must prove themselves, the audio goes first and the lyrics follow it.
    Lyrics lyrics;
    if (save.withLyrics && !place.mustProve) {
        lyrics = writeLyrics(job, fetched, place, {save.owner, place.unmarkedAreOurs}, row);
        if (lyrics.note && lyrics.note->cause.reason == Reason::Taken && !lyrics.fetched) {
            save.tidy();
            return std::nullopt;
        }
        if (job.stop.stop_requested())
            return stoppedEnd();
    }

    job.model.setState(row, RowState::Downloading);
    const Result<std::optional<SongRecord>> record = job.catalogue.song(songNumber);
    if (!record) {
        save.tidy();
        return RowEnd{RowState::Failed, record.error()};
    }
    const net::DownloadResult result = downloadAudio(save, *record);
    if (result.failure.reason == Reason::Taken) {
        save.tidy();
        return std::nullopt;
    }
    if (result.ok())
        return completeSong(save, result, *record, std::move(lyrics));
    return keepWhatIsLeft(save, result, lyrics);
}

// One try at the row, from the song-link query to the saved files.
RowEnd tryRow(const SongJob& job, int row) {
    TaskModel& model = job.model;
    model.setState(row, RowState::Parsing);
    model.setAudioCheck(row, AudioCheck::NotChecked); // an earlier try's check is not this one's
    const Text link = model.row(row).link;
    // The one address rule of both programs: a row that is no http or https address asks nothing.
    if (!isWebAddress(link))
        return {RowState::ParseFailed, failureOf(Reason::Address)};
    const int songNumber = songNumberOf(link);
    if (songNumber <= 0)
        return {RowState::ParseFailed, failureOf(Reason::NoSuchSong)};
    const SongLink song = songLinkQuery(songNumber, job.stop);
    model.setNames(row, song.songName, song.artistName);
    if (job.stop.stop_requested())
        return stoppedEnd();
    if (song.songLink.empty())
        return {RowState::ParseFailed, song.failure};

    FetchedLyrics fetched;
    if (job.options.downloadLyrics.load()) {
        fetched = fetchLyrics(job, song);
        if (job.stop.stop_requested())
            return stoppedEnd();
    }
    // A name whose files prove to be another song's is passed over for the next one.
    std::vector<Text> taken;
    for (int attempt = 0; attempt < 4; ++attempt) {
        const Result<SongPlace> place =
            claimSongName(job.catalogue, song.songName, songNumber, songNameRoom(), job.musicFolder, taken);
        if (!place)
            return {RowState::Failed, place.error()};
        if (std::optional<RowEnd> end = saveSong(job, row, songNumber, song, *place, fetched))
            return std::move(*end);
        taken.push_back(place->name);
    }
    return {RowState::Failed, failureOf(Reason::Taken)};
}

// Waits before the next try, or until the run is stopped; false when it was stopped.
bool waitBeforeRetry(const SongJob& job, std::chrono::milliseconds wait) {
    const std::chrono::nanoseconds length =
        job.pauseLength ? job.pauseLength(static_cast<int>(wait.count())) : std::chrono::nanoseconds(wait);
    return sleepUnlessStopped(length, job.stop);
}

// Tries the row, and again after a wait while its failure may pass and the run allows more tries.
void processRow(const SongJob& job, int row) {
    TaskModel& model = job.model;
    const int retries = std::clamp(job.options.retries.load(), kRetryLimit.fewest, kRetryLimit.most);
    thread_local std::minstd_rand jitter(std::random_device{}());
    for (int retry = 1;; ++retry) {
        RowEnd end = tryRow(job, row);
        if (!isFailed(end.state) || retry > retries || !isTransient(end.failure) || job.stop.stop_requested())
            return endRow(model, row, end.state, std::move(end.failure), std::move(end.notes));
        const std::chrono::milliseconds wait =
            retryWait(retry, end.failure, std::uniform_real_distribution<double>(0., 1.)(jitter),
                      std::chrono::system_clock::now());
        // The reason of the try that failed stays in the tool tip while the row waits.
        model.setFailure(row, std::move(end.failure));
        model.setWaitingRetry(row, retry, retries);
        if (!waitBeforeRetry(job, wait))
            return endRow(model, row, RowState::Stopped, failureOf(Reason::Stopped));
        // The next try's tool tip shows its own transfer.
        model.setFailure(row, {});
    }
}

} // namespace

int songNumberOf(const Text& link) {
    const long long number = readDecimal(textAfterLast(link, songPagePrefix()));
    return number > 0 && number <= INT_MAX ? static_cast<int>(number) : 0;
}

void TemporarySweep::reset() {
    std::lock_guard lock(mutex_);
    swept_.clear();
}

void TemporarySweep::once(const Text& folderPath) {
    {
        std::lock_guard lock(mutex_);
        if (!swept_.insert(folderPath).second)
            return;
    }
    storage::removeStaleTemporaries(storage::toNativePath(folderPath));
}

void songWorker(const SongJob& job, int row) {
    try {
        processRow(job, row);
    } catch (const std::exception&) {
        try {
            endRow(job.model, row, RowState::Failed, failureOf(Reason::Internal));
        } catch (const std::exception&) {
        }
    }
}
