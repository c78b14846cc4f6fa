#include "net/http_download.h"

#include "storage/atomic_file.h"
#include "storage/files.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace net {

using storage::AtomicFile;

namespace {

// How many bytes before its end a partial file is asked for again when no strong validator vouches
// for the server's file: they must equal the partial file's own before anything is appended.
constexpr long long kOverlap = 64 * 1024;

// What a partial file needs to be continued: whose it is, the size of the whole file and the
// server's validator for it. Kept with the partial file; a note of any other form continues nothing.
struct ResumeNote {
    long long total = -1;
    Validator validator;
    std::string owner;

    static constexpr std::string_view kVersion = "2\n";

    static std::optional<ResumeNote> parse(const std::string& text) {
        if (text.rfind(kVersion, 0) != 0)
            return std::nullopt;
        // "2\n<total>\n<kind>\n<validator>\n<owner>": the owner last, so it may hold anything.
        std::size_t lineStart = kVersion.size();
        std::string lines[3];
        for (std::string& line : lines) {
            const std::size_t end = text.find('\n', lineStart);
            if (end == std::string::npos)
                return std::nullopt;
            line = text.substr(lineStart, end - lineStart);
            lineStart = end + 1;
        }
        ResumeNote note;
        char* end = nullptr;
        note.total = std::strtoll(lines[0].c_str(), &end, 10);
        if (lines[0].empty() || *end != '\0' || note.total <= 0 || lines[1].size() != 1 ||
            lines[1][0] < '0' || lines[1][0] > '2')
            return std::nullopt;
        note.validator = {static_cast<Validator::Kind>(lines[1][0] - '0'), lines[2]};
        note.owner = text.substr(lineStart);
        return note;
    }
    std::string text() const {
        return std::string(kVersion) + std::to_string(total) + "\n" +
               std::to_string(static_cast<int>(validator.kind)) + "\n" + validator.value + "\n" + owner;
    }
};

Validator validatorOf(const std::string& rawHeaders) {
    if (auto tag = headerValue(rawHeaders, "ETag"); tag && !tag->empty())
        return {Validator::Kind::ETag, *tag};
    if (auto date = headerValue(rawHeaders, "Last-Modified"); date && !date->empty())
        return {Validator::Kind::LastModified, *date};
    return {};
}

// "bytes first-last/total" of a 206 reply; nullopt when it is not of that form.
struct ContentRange {
    long long first = 0, last = 0, total = 0;
};
std::optional<ContentRange> contentRangeOf(const std::string& rawHeaders) {
    const std::optional<std::string> value = headerValue(rawHeaders, "Content-Range");
    if (!value || value->rfind("bytes ", 0) != 0)
        return std::nullopt;
    const char* text = value->c_str() + 6;
    char* end = nullptr;
    ContentRange range;
    range.first = std::strtoll(text, &end, 10);
    if (end == text || *end != '-')
        return std::nullopt;
    text = end + 1;
    range.last = std::strtoll(text, &end, 10);
    if (end == text || *end != '/')
        return std::nullopt;
    text = end + 1;
    range.total = std::strtoll(text, &end, 10);
    if (end == text || *end != '\0' || range.total <= 0)
        return std::nullopt;
    return range;
}

long long announcedLength(const std::string& rawHeaders) {
    const std::optional<std::string> value = headerValue(rawHeaders, "Content-Length");
    if (!value || value->empty() || value->find_first_not_of("0123456789") != std::string::npos ||
        value->size() > 18)
        return -1;
    return std::strtoll(value->c_str(), nullptr, 10);
}

// What the first request asks for: the rest of a partial file, or the whole file (conditionally when
// a validator was recorded).
struct Plan {
    std::optional<ResumeNote> resume;
    long long have = 0;    // bytes of the partial file
    long long askFrom = 0; // the range asked for starts here
    std::string overlap;   // the partial file's bytes from askFrom to its end
    Validator conditional; // sent as If-None-Match / If-Modified-Since
};

// One transfer into the file, continuing it when the plan says so.
class Attempt {
  public:
    Attempt(AtomicFile& file, const DownloadOptions& options) : file_(file), options_(options) {}

    DownloadResult run(HttpRequest request, Plan plan) {
        plan_ = std::move(plan);
        if (plan_.resume) {
            request.headerLines.push_back("Range: bytes=" + std::to_string(plan_.askFrom) + "-");
            // Only a strong ETag may make a range conditional; anything weaker is checked byte by byte.
            if (plan_.resume->validator.strong())
                request.headerLines.push_back("If-Range: " + plan_.resume->validator.value);
        } else if (!plan_.conditional.empty()) {
            request.headerLines.push_back((plan_.conditional.kind == Validator::Kind::ETag
                                               ? "If-None-Match: "
                                               : "If-Modified-Since: ") +
                                          plan_.conditional.value);
        }
        HttpBodySink sink;
        sink.head = [this](long status, const std::string& headers) { return head(status, headers); };
        sink.body = [this](std::string_view chunk) { return body(chunk); };
        const HttpReply reply = httpTransfer(request, &sink);
        return result(reply);
    }

    // What the partial file held is not part of what the server serves now: it must start over.
    bool mustStartOver() const { return startOver_; }

  private:
    // A 206 is appended only when it continues exactly the file the partial file is part of.
    bool continues(const std::string& headers) {
        const ResumeNote& note = *plan_.resume;
        const std::optional<ContentRange> range = contentRangeOf(headers);
        if (!range || range->first != plan_.askFrom || range->total != note.total ||
            range->last != note.total - 1)
            return false;
        validator_ = validatorOf(headers);
        if (note.validator.strong())
            return validator_ == note.validator; // present on both replies and equal
        // Without a strong validator the overlapping bytes decide; a validator that changed still says no.
        if (!validator_.empty() && !note.validator.empty() && validator_ != note.validator)
            return false;
        if (validator_.empty())
            validator_ = note.validator;
        return !plan_.overlap.empty();
    }

    bool head(long status, const std::string& headers) {
        if (status == 206 && plan_.resume) {
            if (!continues(headers)) {
                startOver_ = true;
                return false;
            }
            offset_ = plan_.have;
            total_ = plan_.resume->total;
            resumed_ = true;
        } else if (status == 304 && !plan_.resume && !plan_.conditional.empty()) {
            notModified_ = true;
            validator_ = validatorOf(headers);
            if (validator_.empty())
                validator_ = plan_.conditional;
            return true;
        } else if (status >= 200 && status < 300 && status != 206) {
            // The whole file from its first byte: whatever the partial file held goes.
            if (!file_.truncate()) {
                writeError_ = file_.error();
                writeFailed_ = true;
                return false;
            }
            offset_ = 0;
            total_ = announcedLength(headers);
            validator_ = validatorOf(headers);
            // Only a file whose size is known, and whose owner is named, can be continued later.
            if (file_.isPartial()) {
                const bool continuable = total_ > 0 && !options_.ownerKey.empty();
                // Where no note can be kept, the partial file cannot be continued: it goes on failure.
                (void)file_.setNote(continuable ? ResumeNote{total_, validator_, options_.ownerKey}.text()
                                                : std::string());
            }
        } else if (status == 416 && plan_.resume) {
            // The range lies beyond what the server now has: the partial file is of an older file.
            startOver_ = true;
            return false;
        } else {
            return false; // an error reply, or a range nobody asked for: no file
        }
        if (options_.progress)
            options_.progress(offset_, total_);
        return true;
    }

    bool body(std::string_view chunk) {
        if (notModified_)
            return true;
        if (resumed_ && compared_ < plan_.overlap.size()) {
            const std::size_t n = std::min(chunk.size(), plan_.overlap.size() - compared_);
            if (chunk.substr(0, n) != std::string_view(plan_.overlap).substr(compared_, n)) {
                resumed_ = false;
                startOver_ = true;
                return false;
            }
            compared_ += n;
            chunk.remove_prefix(n);
            if (chunk.empty())
                return true;
        }
        if (!file_.write(chunk)) {
            writeError_ = file_.error();
            writeFailed_ = true;
            return false;
        }
        received_ += static_cast<long long>(chunk.size());
        if (options_.progress)
            options_.progress(offset_ + received_, total_);
        return true;
    }

    DownloadResult result(const HttpReply& reply) {
        DownloadResult r;
        r.status = reply.status;
        r.received = offset_ + received_;
        r.total = total_;
        r.resumed = resumed_;
        r.validator = validator_;
        if (writeFailed_)
            r.failure = writeFailure(writeError_);
        else if (startOver_)
            r.failure = failureOf(Reason::Incomplete);
        else
            r.failure = reply.failure;
        // A stop that came after the last announced byte stopped nothing: the file is whole.
        if (r.failure.reason == Reason::Stopped && !notModified_ && total_ > 0 && r.received == total_ &&
            reply.status >= 200 && reply.status < 300)
            r.failure = {};
        if (notModified_) {
            if (r.failure.reason == Reason::Status)
                r.failure = {};
            r.notModified = r.ok();
            r.received = 0;
            return r;
        }
        // A range nobody asked for is not the file, however it ended (its head was refused: no write
        // failed, whatever the transport calls the refusal).
        const bool unaskedRange = reply.status == 206 && !resumed_;
        const Reason seen = r.failure.reason;
        if (unaskedRange && (seen == Reason::None || seen == Reason::Incomplete ||
                             (seen == Reason::Write && !writeFailed_))) {
            r.failure = statusFailure(reply.status);
            r.failure.detail = "a range nobody asked for";
        }
        // A success needs every announced byte, and at least one: a reply without a body (204, an
        // empty 200) delivered no file.
        if (r.ok() && (r.received == 0 || (total_ >= 0 && r.received != total_)))
            r.failure = failureOf(Reason::Incomplete);
        return r;
    }

    AtomicFile& file_;
    const DownloadOptions& options_;
    Plan plan_;
    long long offset_ = 0;
    long long received_ = 0;
    long long total_ = -1;
    std::size_t compared_ = 0;
    Validator validator_;
    bool resumed_ = false;
    bool notModified_ = false;
    bool startOver_ = false;
    bool writeFailed_ = false;
    int writeError_ = 0;
};

// The first request's plan for this file and these options.
Plan planFor(const AtomicFile& file, const DownloadOptions& options) {
    Plan plan;
    plan.conditional = options.recorded;
    const long long have = file.isPartial() ? file.size() : 0;
    if (have <= 0 || options.ownerKey.empty())
        return plan;
    std::optional<ResumeNote> note = ResumeNote::parse(file.note());
    if (!note || note->owner != options.ownerKey || note->total <= have)
        return plan;
    plan.have = have;
    plan.askFrom = note->validator.strong() ? have : std::max(0ll, have - kOverlap);
    if (plan.askFrom < have) {
        const Result<std::string> overlap =
            file.readAt(plan.askFrom, static_cast<std::size_t>(have - plan.askFrom));
        if (!overlap || static_cast<long long>(overlap->size()) != have - plan.askFrom)
            return Plan{{}, 0, 0, {}, options.recorded};
        plan.overlap = *overlap;
    }
    plan.resume = std::move(note);
    return plan;
}

// Without a strong validator the partial file's head must be the server's too: a file changed in its
// first bytes at the same size (a re-tag) would otherwise be continued into the old head and the new
// tail. Asks for the head the overlap does not cover and compares it byte for byte.
bool headStillServed(const HttpRequest& base, const AtomicFile& file, const Plan& plan) {
    if (!plan.resume || plan.resume->validator.strong() || plan.askFrom == 0)
        return true;
    const long long length = std::min(kOverlap, plan.askFrom);
    const Result<std::string> head = file.readAt(0, static_cast<std::size_t>(length));
    if (!head || static_cast<long long>(head->size()) != length)
        return false;
    const std::string& mine = *head;
    HttpRequest request = base;
    request.headerLines.push_back("Range: bytes=0-" + std::to_string(length - 1));
    std::string theirs;
    bool fits = false;
    HttpBodySink sink;
    sink.head = [&](long status, const std::string& headers) {
        const std::optional<ContentRange> range = contentRangeOf(headers);
        const Validator validator = validatorOf(headers);
        fits = status == 206 && range && range->first == 0 && range->last == length - 1 &&
               range->total == plan.resume->total &&
               (validator.empty() || plan.resume->validator.empty() || validator == plan.resume->validator);
        return fits;
    };
    sink.body = [&](std::string_view chunk) {
        if (theirs.size() + chunk.size() > static_cast<std::size_t>(length))
            return false;
        theirs.append(chunk);
        return true;
    };
    httpTransfer(request, &sink);
    return fits && theirs == mine;
}

// The folder the target goes in, held open; confined below options.confineTo when that is set.
std::optional<std::pair<storage::FolderHandle, std::string>>
placeOf(const std::string& target, const DownloadOptions& options, storage::FolderRefusal* refusal) {
    const std::size_t slash = target.rfind('/');
    std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    if (name.empty())
        return std::nullopt;
    if (options.confineTo.empty()) {
        const std::string folder = slash == std::string::npos ? "."
                                   : slash == 0               ? "/"
                                                              : target.substr(0, slash);
        return std::make_pair(storage::FolderHandle::open(folder), std::move(name));
    }
    std::string root = storage::toNativePath(options.confineTo);
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    if (root.empty() || target.size() <= root.size() + 1 || target.compare(0, root.size(), root) != 0 ||
        target[root.size()] != '/')
        return std::nullopt;
    // The folders between the root and the file; empty for a file right in the root.
    const std::string relative =
        slash > root.size() ? target.substr(root.size() + 1, slash - root.size() - 1) : "";
    return std::make_pair(storage::FolderHandle::openBelow(root, relative, false, refusal), std::move(name));
}

DownloadResult download(const HttpRequest& request, const std::string& target,
                        const DownloadOptions& options) {
    storage::FolderRefusal refusal = storage::FolderRefusal::None;
    std::optional<std::pair<storage::FolderHandle, std::string>> place = placeOf(target, options, &refusal);
    if (!place)
        return {writeFailure(EINVAL)};
    if (!place->first.isOpen()) // a plain open says no more than its errno
        return {failureOf(refusal == storage::FolderRefusal::None ? storage::FolderRefusal::Denied : refusal,
                          errno)};
    const auto& [folder, name] = *place;
    // Without an owner no partial file is continued or left; without room for a partial file's name,
    // or with a link in its place, the download is a plain one-go download to an unnamed file.
    AtomicFile file =
        AtomicFile::partial(folder, options.ownerKey.empty() ? std::string() : name, request.stop);
    if (!file.isOpen() && file.error() == ECANCELED)
        return {failureOf(Reason::Stopped)};
    if (!file.isOpen()) {
        file = AtomicFile::fresh(folder, name);
        if (!file.isOpen())
            return {writeFailure(file.error())};
    }
    Plan plan = planFor(file, options);
    if (!headStillServed(request, file, plan)) {
        if (request.stop.stop_requested())
            return {failureOf(Reason::Stopped)};
        if (!file.truncate())
            return {writeFailure(file.error())};
        plan = Plan{};
        plan.conditional = options.recorded;
    }
    Attempt first(file, options);
    DownloadResult result = first.run(request, std::move(plan));
    if (first.mustStartOver() && file.truncate()) {
        Attempt again(file, options);
        result = again.run(request, Plan{});
    }
    if (result.ok() && !result.notModified && options.finish) {
        FinishVerdict verdict = options.finish(file, result.resumed);
        // A continued file that is not whole was spliced from two different ones: fetched whole once.
        if (verdict.damaged && result.resumed && file.truncate()) {
            Attempt whole(file, options);
            result = whole.run(request, Plan{});
            if (result.ok())
                verdict = options.finish(file, false);
        }
        if (result.ok()) {
            result.received = file.size();
            if (verdict.failure.failed()) {
                // Kept as it is, under its name and the same rules; the failure says what is wrong with it.
                result.failure = verdict.failure;
                if (verdict.keep) {
                    const Result<void> kept = file.commit(options.commitRules);
                    if (!kept)
                        result.failure = kept.error();
                }
                file.discard();
                return result;
            }
        }
    }
    if (result.ok() && !result.notModified) {
        const Result<void> committed = file.commit(options.commitRules);
        if (!committed)
            result.failure = committed.error();
        return result;
    }
    // Kept for the next download of the same target only when it can be continued.
    const std::optional<ResumeNote> note = file.isPartial() ? ResumeNote::parse(file.note()) : std::nullopt;
    if (!note || file.size() <= 0)
        file.discard();
    else
        result.partKept = !result.ok();
    return result;
}

} // namespace

DownloadResult httpDownloadToFile(const HttpRequest& request, const Text& path,
                                  const DownloadOptions& options) {
    try {
        if (path.empty())
            return {writeFailure(ENOENT)};
        const std::string target = storage::toNativePath(path);
        if (target.empty())
            return {writeFailure(EILSEQ)};
        return download(request, target, options);
    } catch (...) {
        return {writeFailure(ENOMEM)};
    }
}

} // namespace net
