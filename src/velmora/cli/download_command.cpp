#include "velmora/cli/download_command.h"

#include "common/command_options.h"
#include "common/failure_code.h"
#include "common/failure_text.h"
#include "common/network_options.h"
#include "common/sites.h"
#include "common/stop_signal.h"
#include "net/http_fetch.h"
#include "notice/remote_notice.h"
#include "storage/files.h"
#include "storage/user_folders.h"
#include "text/codepages.h"
#include "velmora/engine/audio_check.h"
#include "velmora/engine/download_engine.h"
#include "velmora/engine/link_file.h"
#include "velmora/engine/row_note.h"
#include "velmora/engine/row_state.h"
#include "velmora/engine/run_limits.h"
#include "velmora/engine/song_worker.h"
#include "velmora/engine/startup_texts.h"
#include "velmora/engine/thread_count.h"
#include "velmora/engine/velmora_texts.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string_view>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kProgram = "velmora";
// The status line is redrawn and finished songs are printed at this pace: a terminal is not worth
// more, and a worker never waits for it.
constexpr auto kTick = std::chrono::milliseconds(250);
// The window's bounds for the notice; here the fetch is also abandoned once the batch is over.
constexpr FetchLimits kNoticeLimits{3000, 5000, 1u << 20};

struct Arguments {
    std::optional<std::string> links;
    std::optional<std::string> threads;
    std::optional<std::string> music;
    bool lyrics = false;
    bool textLyrics = false;
    bool tags = false;
    bool json = false;
    bool quiet = false;
    std::optional<std::string> retries;
    int retryCount = kRetryLimit.byDefault; // retries, read
};

// An option's count: digits only, read as a decimal number held to 32 bits; nullopt for anything else.
std::optional<int> countOf(const std::string& value) {
    if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return threadLimitOf(value);
}

// "1 to 64", as usage errors and --help say a limit.
std::string rangeText(const RunLimit& limit) {
    return std::to_string(limit.fewest) + " to " + std::to_string(limit.most);
}

// "1 to 64 (default 4)".
std::string limitText(const RunLimit& limit) {
    return rangeText(limit) + " (default " + std::to_string(limit.byDefault) + ")";
}

// A field of a tab-separated line: every character of a name shows, but breaks and tabs inside it
// cannot split the line and no control character of the service's acts on the terminal.
std::string field(const Text& text) {
    return escapeControls(gb18030ToUtf8(text));
}

// What woke the batch's loop: shared with the signal handler's thread, which exists before the batch.
struct Wake {
    std::mutex mutex;
    std::condition_variable condition;
    void notify() {
        std::lock_guard lock(mutex);
        condition.notify_all();
    }
};

std::optional<Arguments> parse(int argc, char** argv, int& status) {
    const std::variant<CommandOptions, std::string> read =
        readCommandOptions(argc, argv, downloadCommandOptions());
    if (const std::string* reason = std::get_if<std::string>(&read)) {
        status = usageError(kProgram, *reason, kBatchUsage);
        return std::nullopt;
    }
    const CommandOptions& options = std::get<CommandOptions>(read);
    Arguments arguments{options.value("links"), options.value("threads"),   options.value("music"),
                        options.has("lyrics"),  options.has("text-lyrics"), options.has("tags"),
                        options.has("json"),    options.has("quiet"),       options.value("retries")};
    if (!arguments.links) {
        status = usageError(kProgram, "missing --links FILE", kBatchUsage);
        return std::nullopt;
    }
    if (const std::optional<std::string> reason = applyNetworkOptions(options)) {
        status = usageError(kProgram, *reason, kBatchUsage);
        return std::nullopt;
    }
    return arguments;
}

// The UTF-8 text cut to at most the given number of terminal columns; Chinese characters take two.
std::string fitted(const std::string& text, int columns) {
    int used = 0;
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        // Every character of the status line past the two-byte forms is a wide one.
        used += length >= 3 ? 2 : 1;
        if (used > columns)
            return text.substr(0, at);
        at += length;
    }
    return text;
}

// The width of the terminal on standard output: its own, else what COLUMNS says; 0 when unknown.
int terminalColumns() {
    winsize size{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    const char* columns = std::getenv("COLUMNS");
    if (!columns || *columns == '\0')
        return 0;
    char* end = nullptr;
    const long value = std::strtol(columns, &end, 10);
    return *end == '\0' && value > 0 && value <= 100000 ? static_cast<int>(value) : 0;
}

// Standard output with the live status line at its bottom: lines are printed above it, and anything
// written to stderr first takes it away so the two never share a line. A write that fails is kept
// (the first error number), so the command can say its output was lost instead of ending well.
class Terminal {
  public:
    explicit Terminal(bool live) : live_(live) {}

    void line(const std::string& text) {
        clearStatus();
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fputc('\n', stdout);
        flush();
    }
    // 0 while everything written arrived.
    int lostOutput() const { return lost_; }
    void error(const std::string& text) {
        clearStatus();
        std::fprintf(stderr, "%s\n", text.c_str());
        std::fflush(stderr);
    }
    void status(const std::string& text) {
        if (!live_)
            return;
        // A line that wraps could no longer be redrawn in place: it is cut to the terminal's width.
        const int columns = terminalColumns();
        const std::string shown = columns > 1 ? fitted(text, columns - 1) : text;
        std::fputs("\r\x1b[K", stdout);
        std::fwrite(shown.data(), 1, shown.size(), stdout);
        flush();
        statusShown_ = true;
    }
    void clearStatus() {
        if (!statusShown_)
            return;
        std::fputs("\r\x1b[K", stdout);
        flush();
        statusShown_ = false;
    }

  private:
    void flush() {
        if ((std::fflush(stdout) != 0 || std::ferror(stdout)) && lost_ == 0) {
            lost_ = errno != 0 ? errno : EIO;
            std::clearerr(stdout);
        }
    }

    bool live_;
    bool statusShown_ = false;
    int lost_ = 0;
};

// The files a finished song left in the Music folder and their size.
struct SongFiles {
    std::vector<Text> paths;
    long long bytes = 0;
};

class Batch {
  public:
    Batch(const Text& musicFolder, const Arguments& arguments, int threads, const StopOnSignal& stopSignal,
          Wake& wake)
        : musicFolder_(musicFolder), json_(arguments.json), quiet_(arguments.quiet), stopSignal_(stopSignal),
          terminal_(!arguments.json && !arguments.quiet && ::isatty(STDOUT_FILENO) == 1), mutex_(wake.mutex),
          wake_(wake.condition), engine_(musicFolder, hooks()) {
        RunOptions& options = engine_.options();
        options.threadCount.store(threads);
        // The window's coupling: saving text lyrics ticks lyrics too.
        options.downloadLyrics.store(arguments.lyrics || arguments.textLyrics);
        options.saveTextLyrics.store(arguments.textLyrics);
        options.writeTags.store(arguments.tags);
        options.retries.store(arguments.retryCount);
    }

    int run(std::vector<LinkLine> lines);

  private:
    EngineHooks hooks() {
        EngineHooks hooks;
        hooks.runEnded = [this](const RunEnd&) {
            std::lock_guard lock(mutex_);
            runOver_ = true;
            wake_.notify_all();
        };
        return hooks;
    }
    void observe(int row, RowState state) {
        std::lock_guard lock(mutex_);
        if (isFinal(state))
            finished_.push_back(row);
    }

    void startNotice();
    void showNotice(const RemoteNotice& notice);
    void pollNotice(bool batchOver);
    bool reportable(int row, bool batchOver);
    void report(int row);
    SongFiles filesOf(int row);
    void redrawStatus();
    int finish(bool stopped);
    int withOutputChecked(int status, bool stopped);

    const Text musicFolder_;
    const bool json_;
    const bool quiet_;
    const StopOnSignal& stopSignal_;
    Terminal terminal_;
    Clock::time_point started_ = Clock::now();

    std::mutex& mutex_; // guards the four below, written on the engine's threads
    std::condition_variable& wake_;
    std::vector<int> finished_;
    bool runOver_ = false;

    std::vector<int> waiting_; // finished rows not yet printed: a reason may still be on its way
    long long bytes_ = 0;

    std::mutex noticeMutex_;
    std::optional<RemoteNotice> notice_;
    bool noticeShown_ = false;
    std::jthread noticeThread_;

    DownloadEngine engine_; // last: its threads end before anything they report to goes
};

void Batch::startNotice() {
    // Fetched beside the batch: a slow notice page never holds a song back.
    noticeThread_ = std::jthread([this](std::stop_token stop) {
        RemoteNotice notice;
        try {
            const Bytes page = httpGet(noticeAddress(), kNoticeLimits, stop);
            // A fetch cut short may have ended anywhere: an empty notice is what a missing page gives.
            if (!stop.stop_requested())
                notice = noticeFromPage(page, velmoraMarkers());
        } catch (const std::exception&) {
            notice = {};
        }
        std::lock_guard lock(noticeMutex_);
        notice_ = std::move(notice);
    });
}

void Batch::showNotice(const RemoteNotice& notice) {
    noticeShown_ = true;
    engine_.setInformation(notice.information);
    if (quiet_)
        return;
    // The window's two prompts, said once; nothing is opened from here.
    const StartupTexts texts = startupTexts(notice);
    if (texts.showUpdatePrompt)
        terminal_.error(terminalText(velmora_text::updateHeading()) + "\n" + terminalText(texts.updateText));
    terminal_.error(terminalText(velmora_text::disclaimerHeading()) + "\n" + terminalText(texts.hint));
}

void Batch::pollNotice(bool batchOver) {
    if (noticeShown_)
        return;
    if (batchOver) {
        noticeThread_.request_stop();
        noticeThread_ = {};
    }
    std::optional<RemoteNotice> notice;
    {
        std::lock_guard lock(noticeMutex_);
        notice = notice_;
    }
    if (notice)
        showNotice(*notice);
}

// A failed row's reason is written just after its state; the line waits for it.
bool Batch::reportable(int row, bool batchOver) {
    const TaskRecord record = engine_.model().row(row);
    const bool needsReason = isFailed(record.state) || record.state == RowState::Stopped;
    return batchOver || !needsReason || engine_.model().failure(row).failed();
}

SongFiles Batch::filesOf(int row) {
    // The engine's row knows the song's files: what this run left, never an earlier run's guess.
    SongFiles files;
    const std::optional<RowFiles> kept = engine_.model().files(row);
    if (!kept)
        return files;
    for (const Text& file : kept->files) {
        const Text path = musicFolder_ + "/" + file;
        const Result<long long> size = storage::regularFileSize(path);
        if (!size)
            continue;
        files.paths.push_back(path);
        files.bytes += *size;
    }
    return files;
}

void Batch::report(int row) {
    const TaskRecord record = engine_.model().row(row);
    const bool failed = isFailed(record.state);
    // Only the JSON objects tell of files and bytes.
    SongFiles files;
    if (json_)
        files = filesOf(row);
    bytes_ += files.bytes;
    if (quiet_ && !failed)
        return;
    const Failure failure = engine_.model().failure(row);
    // A song that was saved may still carry notes (its lyrics, its record): said apart from a reason.
    const std::vector<Note> notes = engine_.model().notes(row);
    const Text reason = failureText(failure);
    if (json_) {
        nlohmann::ordered_json song{
            {"type", "song"},
            {"id", record.id},
            {"link", gb18030ToUtf8(record.link)},
            {"song_number", songNumberOf(record.link)},
            {"name", gb18030ToUtf8(record.songName)},
            {"artist", gb18030ToUtf8(record.artistName)},
            {"state", gb18030ToUtf8(stateText(record.state))},
            {"reason", gb18030ToUtf8(reason)},
            {"reason_code", failureCode(failure)},
            {"detail", failure.detail},
            {"notes", nlohmann::ordered_json::array()},
            {"note_codes", nlohmann::ordered_json::array()},
            {"files", nlohmann::ordered_json::array()},
            {"bytes", files.bytes},
            {"audio", audioCheckName(engine_.model().audioCheck(row))},
        };
        for (const Text& path : files.paths)
            song["files"].push_back(storage::toNativePath(path));
        for (const Note& note : notes) {
            song["notes"].push_back(gb18030ToUtf8(noteText(note)));
            song["note_codes"].push_back(noteCode(note));
        }
        terminal_.line(
            jsonControlsEscaped(song.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)));
        return;
    }
    std::string line = std::to_string(record.id) + "\t" + field(record.songName) + "\t" +
                       field(record.artistName) + "\t" + field(stateText(record.state));
    // The text for people, then the code for scripts.
    if (failure.failed())
        line += "\t" + field(reason) + "\t" + failureCode(failure);
    for (const Note& note : notes)
        line += "\t" + field(noteText(note)) + "\t" + noteCode(note);
    terminal_.line(line);
}

void Batch::redrawStatus() {
    // One reading of the run: the time left, or its place held while it is not known, said once.
    terminal_.status(terminalText(engine_.model().summaryText(true)));
}

int Batch::run(std::vector<LinkLine> lines) {
    TaskModel& model = engine_.model();
    model.replaceRows(std::move(lines));
    model.setStateObserver([this](int row, RowState state) { observe(row, state); });
    startNotice();

    bool stopAsked = false;
    const StopOnSignal& stopSignal = stopSignal_;
    started_ = Clock::now();
    if (engine_.start() != StartResult::Started) {
        std::lock_guard lock(mutex_);
        runOver_ = true;
    }
    for (bool over = false; !over;) {
        std::vector<int> finished;
        {
            std::unique_lock lock(mutex_);
            wake_.wait_for(lock, kTick, [&] { return runOver_ || (stopSignal.signalled() && !stopAsked); });
            over = runOver_;
            finished.swap(finished_);
            waiting_.insert(waiting_.end(), finished.begin(), finished.end());
        }
        if (stopSignal.signalled() && !stopAsked) {
            // The Stop button: transfers end, partial files stay for the next run.
            engine_.stop();
            stopAsked = true;
        }
        pollNotice(over);
        // Said once, as soon as the run has opened the Music folder's catalogue.
        if (const Text catalogue = engine_.takeCatalogueNotice(); !catalogue.empty() && !quiet_)
            terminal_.error(terminalText(catalogue));
        std::vector<int> later;
        for (const int row : waiting_) {
            if (reportable(row, over))
                report(row);
            else
                later.push_back(row);
        }
        waiting_.swap(later);
        if (!over)
            redrawStatus();
    }
    engine_.wait();
    const bool stopped = stopSignal.signalled();
    return finish(stopped);
}

// How the run found the Music folder's catalogue, for the JSON summary.
const char* catalogueWord(std::optional<CatalogueOpening> opening) {
    if (!opening)
        return "unopened";
    switch (*opening) {
    case CatalogueOpening::Opened:
        return "opened";
    case CatalogueOpening::Created:
        return "created";
    case CatalogueOpening::SetAside:
        return "set_aside";
    case CatalogueOpening::NotPersisted:
        return "in_memory";
    }
    return "unopened";
}

int Batch::finish(bool stopped) {
    terminal_.clearStatus();
    const TaskModel& model = engine_.model();
    int done = 0, failed = 0, stoppedRows = 0, notStarted = 0;
    const int rows = model.rowCount();
    for (int row = 0; row < rows; ++row) {
        const RowState state = model.state(row);
        if (isFailed(state))
            ++failed;
        else if (state == RowState::Stopped)
            ++stoppedRows;
        else if (isFinal(state))
            ++done;
        else
            ++notStarted;
    }
    // A signal that came once every song had ended stopped nothing: the run keeps the status it earned.
    const bool cutShort = stopped && (stoppedRows > 0 || notStarted > 0);
    const int status = cutShort ? kBatchStopped : failed > 0 || done != rows ? kBatchFailed : kBatchDone;
    if (quiet_)
        return withOutputChecked(status, cutShort);
    if (json_) {
        const nlohmann::ordered_json summary{
            {"type", "summary"},
            {"total", rows},
            {"done", done},
            {"failed", failed},
            {"stopped", stoppedRows},
            {"not_started", notStarted},
            {"bytes", bytes_},
            {"seconds", std::chrono::duration<double>(Clock::now() - started_).count()},
            {"music_folder", storage::toNativePath(musicFolder_)},
            {"catalogue", catalogueWord(engine_.catalogueOpening())},
            {"exit_status", status},
            {"retries", model.counts().retries},
        };
        terminal_.line(jsonControlsEscaped(
            summary.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)));
    } else {
        terminal_.error(terminalText(model.summaryText()));
    }
    return withOutputChecked(status, cutShort);
}

int Batch::withOutputChecked(int status, bool stopped) {
    const int lost = terminal_.lostOutput();
    if (lost == 0)
        return status;
    // The songs are on disk, but whoever reads the output did not get it: that is no success.
    terminal_.error(std::string(kProgram) + ": " + terminalText(standardOutputLostText(lost)));
    return stopped ? status : kBatchFailed;
}

} // namespace

const std::vector<HelpOption>& downloadCommandOptions() {
    static const std::vector<HelpOption> options = [] {
        std::vector<HelpOption> table{
            {{"links"},
             "FILE",
             "Import FILE (one song page address per line) as the window's Import does and download every "
             "song without opening the window. Exit status: 0 every song done or up to date, 1 some song "
             "failed, 2 usage error or a link file that was not imported, 130 stopped by SIGINT or SIGTERM "
             "(partial files are kept and the next run continues them)."},
            {{"threads"},
             "N",
             "With --links: run at most N songs at once, " + limitText(kThreadLimit) +
                 ". Each song is a thread and a connection to the one service; past " +
                 std::to_string(kThreadLimit.most) + " the service, not the count, sets the pace."},
            {{"lyrics"}, "", "With --links: also download each song's lyrics (default: no lyrics)."},
            {{"text-lyrics"}, "", "With --links: download the lyrics and save a .txt copy beside them."},
            {{"tags"},
             "",
             "With --links: write each song's title, artist and, with --lyrics, its lyrics into the FLAC "
             "file as Vorbis comments (default: the audio as served)."},
            {{"music"}, "DIR", "With --links: save the songs in DIR instead of the window's Music folder."},
            {{"json"},
             "",
             "With --links: print one JSON object per finished song and a summary object at the end."},
            {{"quiet"}, "", "With --links: print only the songs that failed; no progress and no notices."},
            {{"retries"},
             "N",
             "With --links: try a song again up to N times, " + limitText(kRetryLimit) +
                 ", when its failure may pass: no connection, a silent, slow or cut-off transfer, a server "
                 "error (5xx), too many requests (429). The waits are 1 s, 2 s, 4 s ... with some jitter, or "
                 "what the server's Retry-After says (at most 5 minutes); a partial file is continued. A "
                 "missing song (404, 410, no such song), an unreadable reply and a file that cannot be "
                 "written are not tried again. 0: one try."},
        };
        for (HelpOption& option : networkCommandOptions("--links"))
            table.push_back(std::move(option));
        return table;
    }();
    return options;
}

bool wantsDownloadCommand(int argc, char** argv) {
    return namesAnOption(argc, argv, downloadCommandOptions());
}

int runDownloadCommand(int argc, char** argv, const Text& programFolder) {
    // First of all: a signal while a large link file is read asks for a stop like any other, and the
    // handler outlives the batch, so a second one during its teardown cannot end the process early.
    Wake wake;
    const StopOnSignal stopSignal([&wake] { wake.notify(); });
    int status = kBatchUsage;
    const std::optional<Arguments> arguments = parse(argc, argv, status);
    if (!arguments)
        return status;

    int threads = kThreadLimit.byDefault;
    if (arguments->threads) {
        const std::string& value = *arguments->threads;
        const std::optional<int> count = countOf(value);
        if (!count)
            return usageError(kProgram, "option '--threads' needs a whole number, not '" + value + "'",
                              kBatchUsage);
        threads = *count;
        if (threads > kThreadLimit.most)
            return usageError(kProgram,
                              "option '--threads' takes " + rangeText(kThreadLimit) + ", not '" + value + "'",
                              kBatchUsage);
        if (threads < kThreadLimit.fewest) {
            // The window's words for a Download with no thread count.
            std::fprintf(stderr, "%s\n%s\n", terminalText(velmora_text::threadCountHeading()).c_str(),
                         terminalText(velmora_text::threadCountBody()).c_str());
            return kBatchUsage;
        }
    }

    Arguments chosen = *arguments;
    if (chosen.retries) {
        const std::string& value = *chosen.retries;
        const std::optional<int> count = countOf(value);
        if (!count || !kRetryLimit.holds(*count))
            return usageError(kProgram,
                              "option '--retries' takes " + rangeText(kRetryLimit) + ", not '" + value + "'",
                              kBatchUsage);
        chosen.retryCount = *count;
    }

    const Text linkPath = storage::fromNativePath(*arguments->links);
    LinkFileRead read = readLinkFile(linkPath);
    if (stopSignal.signalled()) {
        std::fprintf(stderr, "%s\n", terminalText(failureText(failureOf(Reason::Stopped))).c_str());
        return kBatchStopped;
    }
    if (read.refusal != LinkFileRefusal::None) {
        std::fprintf(stderr, "%s\n%s\n", terminalText(velmora_text::refusedImportHeading()).c_str(),
                     terminalText(linkFileRefusalText(read.refusal, linkPath, read.why)).c_str());
        return kBatchUsage;
    }

    Text musicFolder = arguments->music ? storage::fromNativePath(*arguments->music)
                                        : storage::ownFilesFolder(programFolder, "Music",
                                                                  storage::UserFolderKind::Music, "Velmora");
    while (musicFolder.size() > 1 && musicFolder.back() == '/')
        musicFolder.pop_back();
    if (musicFolder.empty())
        return usageError(kProgram, "option '--music' needs a folder", kBatchUsage);
    const Result<void> made =
        storage::pathExists(musicFolder) ? Result<void>() : storage::createFolder(musicFolder);
    if (!made || storage::isFile(musicFolder) || !storage::pathExists(musicFolder))
        return usageError(kProgram,
                          "cannot use '" + storage::toNativePath(musicFolder) + "' as the Music folder" +
                              (made ? std::string() : ": " + terminalText(failureText(made.error()))),
                          kBatchUsage);

    try {
        Batch batch(musicFolder, chosen, threads, stopSignal, wake);
        return batch.run(std::move(read.lines));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", kProgram.data(), error.what());
        return kBatchFailed;
    }
}
