// The Music folder's memory across runs, lists and restarts: which song number owns which safe name,
// what files a completed song left and how the server identified them, and which ".part" is whose.
// One SQLite database inside the Music folder, shared by every thread and every running instance.
//
// How a download run uses it, song by song:
//  - the name: nameOf(number) when the number has one; else claimName(number, safe name), and when
//    another number owns that, claimName(number, "safe name (number)"). The files themselves carry
//    their owner (storage/file_owner.h), so the catalogue is an index of them: a name whose files
//    say they are another song's is never given, and a lost catalogue is rebuilt from them.
//  - a re-run: song(number) gives the files, sizes and validator; when every file is on disk with its
//    recorded size, the download passes the validator as DownloadOptions::recorded, and a 304
//    (DownloadResult::notModified) means the song is up to date.
//  - a partial file: DownloadOptions::ownerKey names the song number and address, so a ".part" is
//    only ever continued by its own song; recordPart after a failure that kept one
//    (DownloadResult::partKept), and recordCompleted when the song is whole, in one transaction.
//  - folders and files: createFolderBelow / writeWholeFileBelow and DownloadOptions::confineTo keep
//    every write inside the Music folder; removeStaleTemporaries once for each folder a run writes in.
#pragma once

#include "base/bytes.h"
#include "base/result.h"
#include "net/http_download.h"

#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

struct sqlite3;

// The database's file name inside the Music folder.
inline constexpr const char* kCatalogueFileName = ".velmora-catalogue.sqlite";

// One completed song. Names and paths are texts as the engine holds them (code page 936 bytes), paths
// relative to the Music folder.
struct SongRecord {
    int songNumber = 0;
    Text servedName;           // the name the service gave
    Text safeName;             // the file name it owns in the Music folder (unique among songs)
    std::vector<Text> files;   // every file the song left, relative to the Music folder
    long long audioSize = -1;  // -1: not known
    net::Validator validator;  // the audio reply's validator; empty when the server sent none
    long long lyricsSize = -1; // -1: no lyrics were saved
    long long completedAt = 0; // seconds since 1970; 0 when recorded: the time of recording is used
};

// A ".part" in progress: whose it is and what it is part of.
struct PartRecord {
    Text path; // relative to the Music folder
    int songNumber = 0;
    std::string address;
    long long total = -1;
    net::Validator validator;
};

// How the catalogue came to be open.
enum class CatalogueOpening {
    Opened,       // the folder's catalogue, as it was
    Created,      // there was none: a new one was made
    SetAside,     // the file there was no catalogue of ours (not a database, another schema, or not
                  // writable): it was renamed to setAsideName() and a new one made
    NotPersisted, // the folder cannot hold a catalogue (read-only, say): this one lives in memory and
                  // is forgotten when the program ends; songs are still downloaded
};

// Every operation is safe from any thread and returns its failure: CatalogueBusy when another
// program held the database past the wait (or the wait was cancelled), a Write otherwise. A failed
// operation leaves the catalogue as it was. Nothing throws.
class Catalogue {
  public:
    // Opens (or makes) the catalogue of the Music folder at musicFolder (a text path). It never
    // deletes a file and never touches a song's file; see opening() for what it found.
    explicit Catalogue(const Text& musicFolder);
    ~Catalogue();
    Catalogue(const Catalogue&) = delete;
    Catalogue& operator=(const Catalogue&) = delete;

    CatalogueOpening opening() const { return opening_; }
    // The set-aside file's name (inside the Music folder) when opening() is SetAside.
    const std::string& setAsideName() const { return setAsideName_; }
    // What went wrong with the file found, in the database's own words, for a log; empty when none.
    const std::string& detail() const { return detail_; }
    bool persistent() const { return opening_ != CatalogueOpening::NotPersisted; }

    // Records the names the Music folder's files say are whose (their owner's marks), for the names
    // the catalogue does not know yet: a catalogue made anew after one was lost or set aside learns
    // again which song owns which name. Returns how many names it learned.
    int learnFromMarks();

    // Waits for another program's lock end when this stop is asked for (a stopped run). Set while no
    // operation runs, before the threads that use the catalogue start.
    void waitsEndWith(std::stop_token stop) { stop_ = std::move(stop); }

    // The song number that owns the safe name; nullopt when none does.
    Result<std::optional<int>> ownerOf(const Text& safeName);
    // The safe name the song number owns; nullopt when it owns none yet.
    Result<std::optional<Text>> nameOf(int songNumber);
    // Gives the safe name to the song number, atomically across threads and processes. True when
    // the number owns it now (it did already, or nobody did); false when another number owns it. A
    // number that owned another name before owns this one instead (the service renamed the song).
    Result<bool> claimName(int songNumber, const Text& safeName, const Text& servedName);

    // Records a completed song in one transaction: its row (claiming its safe name as claimName does)
    // and its files, and drops its ".part" records. Taken, with nothing changed, when another number
    // owns the safe name.
    Result<void> recordCompleted(const SongRecord& song);
    // The song's record; nullopt when the number has none. A number that only claimed a name has a
    // record with no files and completedAt 0.
    Result<std::optional<SongRecord>> song(int songNumber);

    Result<void> recordPart(const PartRecord& part); // adds or replaces the record of part.path
    Result<void> forgetPart(const Text& path);
    Result<std::optional<PartRecord>> part(const Text& path);

  private:
    struct Connection;
    void open(const std::string& folder);

    static int busyWait(void* self, int count);

    std::mutex mutex_;
    std::stop_token stop_;
    std::unique_ptr<Connection> connection_;
    CatalogueOpening opening_ = CatalogueOpening::NotPersisted;
    std::string setAsideName_;
    std::string detail_;
    std::string folder_; // the Music folder's UTF-8 path
};
