// The catalogue over SQLite's C API: one connection per catalogue behind a mutex, WAL mode and a
// busy time-out so that instances on one Music folder take turns instead of failing.
#include "velmora/catalogue/catalogue.h"

#include "storage/file_owner.h"
#include "storage/files.h"
#include "velmora/catalogue/song_files.h"

#include <sqlite3.h>

#include <climits>
#include <dirent.h>
#include <utility>
#include <vector>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Raised whenever the tables change in a way an older program could not read.
constexpr int kSchemaVersion = 1;
constexpr int kBusyMilliseconds = 10000;

constexpr const char* kSchema = R"sql(
CREATE TABLE song(
    number INTEGER PRIMARY KEY,
    served_name BLOB NOT NULL,
    safe_name BLOB NOT NULL UNIQUE,
    audio_size INTEGER NOT NULL DEFAULT -1,
    validator_kind INTEGER NOT NULL DEFAULT 0,
    validator BLOB NOT NULL DEFAULT x'',
    lyrics_size INTEGER NOT NULL DEFAULT -1,
    completed_at INTEGER NOT NULL DEFAULT 0);
CREATE TABLE song_file(
    number INTEGER NOT NULL REFERENCES song(number) ON DELETE CASCADE,
    path BLOB NOT NULL,
    PRIMARY KEY(number, path)) WITHOUT ROWID;
CREATE TABLE part(
    path BLOB PRIMARY KEY,
    number INTEGER NOT NULL,
    address BLOB NOT NULL,
    total INTEGER NOT NULL,
    validator_kind INTEGER NOT NULL DEFAULT 0,
    validator BLOB NOT NULL DEFAULT x'');
CREATE INDEX part_number ON part(number);
)sql";

struct DatabaseCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Database = std::unique_ptr<sqlite3, DatabaseCloser>;

struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};

// One prepared statement; binds blobs (names are bytes, compared byte for byte) and integers.
class Statement {
  public:
    Statement(sqlite3* db, const char* sql) {
        sqlite3_stmt* prepared = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &prepared, nullptr) == SQLITE_OK)
            statement_.reset(prepared);
    }
    bool ok() const { return statement_ != nullptr; }
    Statement& bind(int index, std::string_view bytes) {
        if (ok())
            sqlite3_bind_blob64(statement_.get(), index, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& bind(int index, long long value) {
        if (ok())
            sqlite3_bind_int64(statement_.get(), index, value);
        return *this;
    }
    // Binds the values to ?1, ?2, ... in their order.
    template <typename... Values> Statement& bindAll(const Values&... values) {
        int index = 0;
        (bind(++index, values), ...);
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step() { return ok() ? sqlite3_step(statement_.get()) : SQLITE_ERROR; }
    bool run() { return step() == SQLITE_DONE; }
    long long integer(int column) const { return sqlite3_column_int64(statement_.get(), column); }
    std::string bytes(int column) const {
        const void* data = sqlite3_column_blob(statement_.get(), column);
        const int size = sqlite3_column_bytes(statement_.get(), column);
        return data ? std::string(static_cast<const char*>(data), static_cast<std::size_t>(size))
                    : std::string();
    }

  private:
    std::unique_ptr<sqlite3_stmt, StatementFinalizer> statement_;
};

bool execute(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// What a failed statement means for the caller: a lock held past the wait, or a write that failed.
Failure failureOf(sqlite3* db) {
    const int code = sqlite3_errcode(db) & 0xff;
    Failure failure;
    switch (code) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        failure = failureOf(Reason::CatalogueBusy);
        break;
    case SQLITE_FULL:
        failure = writeFailure(ENOSPC);
        break;
    case SQLITE_READONLY:
    case SQLITE_PERM:
        failure = writeFailure(EACCES);
        break;
    default:
        failure = writeFailure(EIO);
        break;
    }
    failure.detail = sqlite3_errmsg(db);
    return failure;
}

Failure noCatalogue() {
    Failure failure = writeFailure(EIO);
    failure.detail = "no catalogue";
    return failure;
}

// Runs work with the open connection's database under the lock. Without a connection, or when
// anything below throws (no memory for a statement), the answer is noCatalogue(): the one place where
// the catalogue's queries turn an exception into a failure.
template <class Held, class Work>
auto onConnection(std::mutex& mutex, const Held& connection, Work&& work) -> decltype(work(nullptr)) {
    try {
        std::lock_guard lock(mutex);
        if (!connection)
            return noCatalogue();
        return work(connection->db.get());
    } catch (...) {
        return noCatalogue();
    }
}

// The first column of the first row of a query, the statement finished before it returns (a statement
// left open would hold a read transaction); nullopt on an error (see sqlite3_errcode).
std::optional<std::string> firstValue(sqlite3* db, const char* sql) {
    Statement query(db, sql);
    if (query.step() != SQLITE_ROW)
        return std::nullopt;
    return query.bytes(0);
}
std::optional<long long> firstInteger(sqlite3* db, const char* sql) {
    const std::optional<std::string> value = firstValue(db, sql);
    if (!value)
        return std::nullopt;
    return std::strtoll(value->c_str(), nullptr, 10);
}

// A write transaction that takes the database's write lock at once (waiting up to the busy time-out),
// so that what it reads stays true until it commits; rolled back unless committed.
class Transaction {
  public:
    explicit Transaction(sqlite3* db) : db_(db), begun_(execute(db, "BEGIN IMMEDIATE")) {}
    ~Transaction() {
        if (begun_)
            execute(db_, "ROLLBACK");
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    bool begun() const { return begun_; }
    bool commit() {
        if (!begun_ || !execute(db_, "COMMIT"))
            return false;
        begun_ = false;
        return true;
    }

  private:
    sqlite3* db_;
    bool begun_;
};

net::Validator validatorFrom(long long kind, std::string value) {
    if (kind < 0 || kind > static_cast<long long>(net::Validator::Kind::LastModified))
        return {};
    return {static_cast<net::Validator::Kind>(kind), std::move(value)};
}

bool createSchema(sqlite3* db) {
    Transaction transaction(db);
    if (!transaction.begun())
        return false;
    // Another instance may have made the tables while this one waited for the lock.
    const std::optional<long long> count = firstInteger(db, "SELECT count(*) FROM sqlite_master");
    if (!count)
        return false;
    if (*count == 0) {
        if (!execute(db, kSchema) ||
            !execute(db, ("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str()))
            return false;
    }
    return transaction.commit();
}

// What is found at the catalogue's place in the folder.
enum class Verdict {
    Usable,  // ours, open and writable
    Foreign, // not a database, not ours, or not writable: to be set aside
    NoPlace, // the folder cannot hold it (read-only, busy past the time-out, ...): nothing to set aside
};

struct Attempted {
    Verdict verdict = Verdict::NoPlace;
    Database db;
    bool created = false;
    std::string detail;
};

Attempted attemptOpen(const std::string& path) {
    Attempted a;
    struct stat st {};
    const bool existed = ::lstat(path.c_str(), &st) == 0;
    if (existed && !S_ISREG(st.st_mode)) {
        // A folder, a link or a pipe in its place: never opened (a pipe would hold the open for good).
        a.verdict = Verdict::Foreign;
        a.detail = "not a regular file";
        return a;
    }
    sqlite3* raw = nullptr;
    const int opened = sqlite3_open_v2(
        path.c_str(), &raw,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW, nullptr);
    a.db.reset(raw);
    if (opened != SQLITE_OK) {
        a.detail = raw ? sqlite3_errmsg(raw) : "cannot open";
        a.verdict = existed && (opened == SQLITE_NOTADB || opened == SQLITE_CORRUPT || opened == SQLITE_PERM)
                        ? Verdict::Foreign
                        : Verdict::NoPlace;
        a.db.reset();
        return a;
    }
    sqlite3* db = a.db.get();
    sqlite3_busy_timeout(db, kBusyMilliseconds);
    const auto fail = [&a, db](Verdict verdict) {
        a.detail = sqlite3_errmsg(db);
        a.verdict = verdict;
        a.db.reset();
        return std::move(a);
    };
    // Reading the header tells a database from any other file.
    const std::optional<long long> version = firstInteger(db, "PRAGMA user_version");
    if (!version) {
        const int code = sqlite3_errcode(db);
        return fail(code == SQLITE_NOTADB || code == SQLITE_CORRUPT ? Verdict::Foreign : Verdict::NoPlace);
    }
    const long long schema = *version;
    if (sqlite3_db_readonly(db, "main") == 1) {
        a.detail = "the file cannot be written";
        a.verdict = Verdict::Foreign;
        a.db.reset();
        return a;
    }
    if (schema != 0 && schema != kSchemaVersion) {
        a.detail = "another schema (user_version " + std::to_string(schema) + ")";
        a.verdict = Verdict::Foreign;
        a.db.reset();
        return a;
    }
    if (schema == 0) {
        const std::optional<long long> tables = firstInteger(db, "SELECT count(*) FROM sqlite_master");
        if (!tables) {
            const int code = sqlite3_errcode(db);
            return fail(code == SQLITE_NOTADB || code == SQLITE_CORRUPT ? Verdict::Foreign
                                                                        : Verdict::NoPlace);
        }
        if (*tables != 0) {
            a.detail = "a database of another program";
            a.verdict = Verdict::Foreign;
            a.db.reset();
            return a;
        }
        if (firstValue(db, "PRAGMA journal_mode = WAL") != "wal")
            return fail(Verdict::NoPlace);
        if (!createSchema(db))
            return fail(sqlite3_errcode(db) == SQLITE_READONLY ? Verdict::Foreign : Verdict::NoPlace);
        a.created = true;
        // Another instance may have made it meanwhile, or left another version.
        if (firstInteger(db, "PRAGMA user_version") != kSchemaVersion)
            return fail(Verdict::NoPlace);
    }
    // Changed only once the file is known to be ours; a no-op when it is in WAL mode already.
    if (firstValue(db, "PRAGMA journal_mode = WAL") != "wal" || !execute(db, "PRAGMA foreign_keys = ON"))
        return fail(Verdict::NoPlace);
    a.verdict = Verdict::Usable;
    return a;
}

// "20261212-235959", local time.
std::string timestamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

// Renames the file (and what SQLite keeps beside it) to a dated name that nothing uses yet. The file
// is kept, never deleted: it may hold what its owner wants back. Returns the new name, or empty.
std::string setAside(const std::string& folder, const std::string& name) {
    const std::string stamp = name + ".damaged-" + timestamp();
    for (int n = 1; n < 100; ++n) {
        const std::string aside = n == 1 ? stamp : stamp + "-" + std::to_string(n);
        if (::renameat2(AT_FDCWD, (folder + "/" + name).c_str(), AT_FDCWD, (folder + "/" + aside).c_str(),
                        RENAME_NOREPLACE) == 0) {
            for (const char* companion : {"-wal", "-shm", "-journal"})
                ::renameat2(AT_FDCWD, (folder + "/" + name + companion).c_str(), AT_FDCWD,
                            (folder + "/" + aside + companion).c_str(), RENAME_NOREPLACE);
            return aside;
        }
        if (errno != EEXIST)
            return {};
    }
    return {};
}

} // namespace

struct Catalogue::Connection {
    Database db;
};

Catalogue::Catalogue(const Text& musicFolder) {
    try {
        open(storage::toNativePath(musicFolder));
    } catch (...) {
        connection_.reset();
    }
    if (!connection_) {
        // A catalogue in memory: names still have owners within this run.
        opening_ = CatalogueOpening::NotPersisted;
        sqlite3* raw = nullptr;
        sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr);
        Database db(raw);
        if (db && createSchema(db.get()) && execute(db.get(), "PRAGMA foreign_keys = ON")) {
            try {
                connection_ = std::make_unique<Connection>(Connection{std::move(db)});
            } catch (...) {
            }
        }
    }
}

Catalogue::~Catalogue() = default;

void Catalogue::open(const std::string& folder) {
    folder_ = folder;
    if (folder.empty())
        return;
    const std::string path = folder + "/" + kCatalogueFileName;
    bool setAsideOne = false;
    for (int attempt = 0; attempt < 3; ++attempt) {
        struct stat before {};
        const bool existed = ::lstat(path.c_str(), &before) == 0;
        Attempted a = attemptOpen(path);
        if (a.verdict == Verdict::Usable) {
            sqlite3_busy_handler(a.db.get(), &Catalogue::busyWait, this);
            connection_ = std::make_unique<Connection>(Connection{std::move(a.db)});
            opening_ = setAsideOne ? CatalogueOpening::SetAside
                       : a.created ? CatalogueOpening::Created
                                   : CatalogueOpening::Opened;
            return;
        }
        if (detail_.empty())
            detail_ = a.detail;
        if (a.verdict == Verdict::NoPlace || setAsideOne)
            return;
        // Only the file that was judged is set aside, not one another instance has put there since.
        struct stat now {};
        if (existed &&
            (::lstat(path.c_str(), &now) != 0 || now.st_ino != before.st_ino || now.st_dev != before.st_dev))
            continue;
        setAsideName_ = setAside(folder, kCatalogueFileName);
        if (setAsideName_.empty())
            return;
        setAsideOne = true;
    }
}

int Catalogue::learnFromMarks() {
    std::vector<std::pair<int, std::string>> found;
    {
        const int fd = ::open(folder_.empty() ? "." : folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0 || folder_.empty()) {
            if (fd >= 0)
                ::close(fd);
            return 0;
        }
        DIR* listing = ::fdopendir(fd);
        if (!listing) {
            ::close(fd);
            return 0;
        }
        while (const dirent* entry = ::readdir(listing)) {
            const std::string name = entry->d_name;
            if (name.empty() || name[0] == '.')
                continue;
            struct stat st {};
            if (::fstatat(::dirfd(listing), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            std::string safeName;
            std::optional<storage::FileOwner> owner;
            if (S_ISDIR(st.st_mode)) {
                safeName = name;
                owner = storage::readOwner(::dirfd(listing), name);
                if (!owner) {
                    // A folder keeps its song's audio under its own name.
                    const int inner = ::openat(::dirfd(listing), name.c_str(),
                                               O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                    if (inner >= 0) {
                        owner = storage::readOwner(inner, songAudioName(name));
                        ::close(inner);
                    }
                }
            } else if (S_ISREG(st.st_mode)) {
                // A song without its lyrics keeps its audio in the Music folder itself.
                safeName = songNameOfAudio(name);
                if (!safeName.empty())
                    owner = storage::readOwner(::dirfd(listing), name);
            }
            char* end = nullptr;
            const long number = owner ? std::strtol(owner->key.c_str(), &end, 10) : 0;
            if (owner && end && *end == '\0' && number > 0 && number <= INT_MAX)
                found.emplace_back(static_cast<int>(number), storage::fromNativePath(safeName));
        }
        ::closedir(listing);
    }
    int learned = 0;
    for (const auto& [number, safeName] : found) {
        const Result<std::optional<int>> owner = ownerOf(safeName);
        const Result<std::optional<Text>> name = nameOf(number);
        if (!owner || owner->has_value() || !name || name->has_value())
            continue;
        const Result<bool> claimed = claimName(number, safeName, safeName);
        if (claimed && *claimed)
            ++learned;
    }
    return learned;
}

int Catalogue::busyWait(void* self, int count) {
    constexpr int kStepMs = 20;
    if (static_cast<Catalogue*>(self)->stop_.stop_requested() || count * kStepMs >= kBusyMilliseconds)
        return 0;
    ::usleep(kStepMs * 1000);
    return 1;
}

Result<std::optional<int>> Catalogue::ownerOf(const Text& safeName) {
    return onConnection(mutex_, connection_, [&](sqlite3* db) -> Result<std::optional<int>> {
        Statement query(db, "SELECT number FROM song WHERE safe_name = ?1");
        const int step = query.bind(1, safeName).step();
        if (step == SQLITE_DONE)
            return std::optional<int>();
        if (step != SQLITE_ROW)
            return failureOf(db);
        return std::optional<int>(static_cast<int>(query.integer(0)));
    });
}

Result<std::optional<Text>> Catalogue::nameOf(int songNumber) {
    return onConnection(mutex_, connection_, [&](sqlite3* db) -> Result<std::optional<Text>> {
        Statement query(db, "SELECT safe_name FROM song WHERE number = ?1");
        const int step = query.bind(1, songNumber).step();
        if (step == SQLITE_DONE)
            return std::optional<Text>();
        if (step != SQLITE_ROW)
            return failureOf(db);
        return std::optional<Text>(query.bytes(0));
    });
}

namespace {

// The song's row with its name claimed: inserted, or updated when the number has one. SQLITE_CONSTRAINT
// when another number owns the safe name.
int upsertSong(sqlite3* db, const SongRecord& song, bool completed) {
    if (!completed) {
        return Statement(db, "INSERT INTO song(number, served_name, safe_name) VALUES(?1, ?2, ?3) "
                             "ON CONFLICT(number) DO UPDATE SET served_name = excluded.served_name, "
                             "safe_name = excluded.safe_name")
            .bindAll(song.songNumber, song.servedName, song.safeName)
            .step();
    }
    const long long completedAt =
        song.completedAt > 0 ? song.completedAt : static_cast<long long>(std::time(nullptr));
    return Statement(
               db, "INSERT INTO song(number, served_name, safe_name, audio_size, validator_kind, validator, "
                   "lyrics_size, completed_at) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) "
                   "ON CONFLICT(number) DO UPDATE SET served_name = excluded.served_name, "
                   "safe_name = excluded.safe_name, audio_size = excluded.audio_size, "
                   "validator_kind = excluded.validator_kind, validator = excluded.validator, "
                   "lyrics_size = excluded.lyrics_size, completed_at = excluded.completed_at")
        .bindAll(song.songNumber, song.servedName, song.safeName, song.audioSize,
                 static_cast<long long>(song.validator.kind), song.validator.value, song.lyricsSize,
                 completedAt)
        .step();
}

bool isConflict(int step) {
    return (step & 0xff) == SQLITE_CONSTRAINT;
}

// A read transaction, so that a row and its files agree whatever another instance writes; ended
// however the reading ends.
class ReadTransaction {
  public:
    explicit ReadTransaction(sqlite3* db) : db_(db), begun_(execute(db, "BEGIN")) {}
    ~ReadTransaction() {
        if (begun_)
            execute(db_, "COMMIT");
    }
    ReadTransaction(const ReadTransaction&) = delete;
    ReadTransaction& operator=(const ReadTransaction&) = delete;
    bool begun() const { return begun_; }

  private:
    sqlite3* db_;
    bool begun_;
};

} // namespace

Result<bool> Catalogue::claimName(int songNumber, const Text& safeName, const Text& servedName) {
    return onConnection(mutex_, connection_, [&](sqlite3* db) -> Result<bool> {
        if (safeName.empty())
            return false;
        SongRecord song;
        song.songNumber = songNumber;
        song.servedName = servedName;
        song.safeName = safeName;
        // One statement: the uniqueness of safe names decides between instances racing for one.
        const int step = upsertSong(db, song, false);
        if (step == SQLITE_DONE)
            return true;
        if (isConflict(step))
            return false;
        return failureOf(db);
    });
}

Result<void> Catalogue::recordCompleted(const SongRecord& song) {
    return onConnection(mutex_, connection_, [&](sqlite3* db) -> Result<void> {
        if (song.safeName.empty())
            return writeFailure(EINVAL);
        Transaction transaction(db);
        if (!transaction.begun())
            return failureOf(db);
        const int step = upsertSong(db, song, true);
        if (isConflict(step))
            return failureOf(Reason::Taken);
        if (step != SQLITE_DONE ||
            !Statement(db, "DELETE FROM song_file WHERE number = ?1").bind(1, song.songNumber).run() ||
            !Statement(db, "DELETE FROM part WHERE number = ?1").bind(1, song.songNumber).run())
            return failureOf(db);
        for (const Text& file : song.files)
            if (!Statement(db, "INSERT OR IGNORE INTO song_file(number, path) VALUES(?1, ?2)")
                     .bindAll(song.songNumber, file)
                     .run())
                return failureOf(db);
        if (!transaction.commit())
            return failureOf(db);
        return {};
    });
}

Result<std::optional<SongRecord>> Catalogue::song(int songNumber) {
    return onConnection(mutex_, connection_, [&](sqlite3* db) -> Result<std::optional<SongRecord>> {
        const ReadTransaction transaction(db);
        if (!transaction.begun())
            return failureOf(db);
        Statement row(db,
                      "SELECT served_name, safe_name, audio_size, validator_kind, validator, lyrics_size, "
                      "completed_at FROM song WHERE number = ?1");
        const int step = row.bind(1, songNumber).step();
        if (step == SQLITE_DONE)
            return std::optional<SongRecord>();
        if (step != SQLITE_ROW)
            return failureOf(db);
        SongRecord song;
        song.songNumber = songNumber;
        song.servedName = row.bytes(0);
        song.safeName = row.bytes(1);
        song.audioSize = row.integer(2);
        song.validator = validatorFrom(row.integer(3), row.bytes(4));
        song.lyricsSize = row.integer(5);
        song.completedAt = row.integer(6);
        Statement files(db, "SELECT path FROM song_file WHERE number = ?1 ORDER BY path");
        files.bind(1, songNumber);
        int fileStep;
        while ((fileStep = files.step()) == SQLITE_ROW)
            song.files.push_back(files.bytes(0));
        if (fileStep != SQLITE_DONE)
            return failureOf(db);
        return std::optional<SongRecord>(std::move(song));
    });
}

Result<void> Catalogue::recordPart(const PartRecord& part) {
    return onConnection(mutex_, connection_, [&](sqlite3* db) -> Result<void> {
        if (part.path.empty())
            return writeFailure(EINVAL);
        if (!Statement(db,
                       "INSERT OR REPLACE INTO part(path, number, address, total, validator_kind, validator) "
                       "VALUES(?1, ?2, ?3, ?4, ?5, ?6)")
                 .bindAll(part.path, part.songNumber, part.address, part.total,
                          static_cast<long long>(part.validator.kind), part.validator.value)
                 .run())
            return failureOf(db);
        return {};
    });
}

Result<void> Catalogue::forgetPart(const Text& path) {
    return onConnection(mutex_, connection_, [&](sqlite3* db) -> Result<void> {
        if (!Statement(db, "DELETE FROM part WHERE path = ?1").bind(1, path).run())
            return failureOf(db);
        return {};
    });
}

Result<std::optional<PartRecord>> Catalogue::part(const Text& path) {
    return onConnection(mutex_, connection_, [&](sqlite3* db) -> Result<std::optional<PartRecord>> {
        Statement query(db,
                        "SELECT number, address, total, validator_kind, validator FROM part WHERE path = ?1");
        const int step = query.bind(1, path).step();
        if (step == SQLITE_DONE)
            return std::optional<PartRecord>();
        if (step != SQLITE_ROW)
            return failureOf(db);
        PartRecord part;
        part.path = path;
        part.songNumber = static_cast<int>(query.integer(0));
        part.address = query.bytes(1);
        part.total = query.integer(2);
        part.validator = validatorFrom(query.integer(3), query.bytes(4));
        return std::optional<PartRecord>(std::move(part));
    });
}
