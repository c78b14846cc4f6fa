#include "platform/http_download.h"

#include "platform/atomic_file.h"
#include "platform/files.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

namespace {

// What a partial file needs to be continued: the size of the whole file and the server's validator
// for it (ETag, else Last-Modified; may be empty). Kept with the partial file as "size\nvalidator".
struct ResumeNote {
    long long total = -1;
    std::string validator;

    static ResumeNote parse(const std::string& text) {
        ResumeNote note;
        const std::size_t newline = text.find('\n');
        if (newline == std::string::npos)
            return note;
        char* end = nullptr;
        const long long total = std::strtoll(text.c_str(), &end, 10);
        if (end == text.c_str() + newline && total > 0)
            note = {total, text.substr(newline + 1)};
        return note;
    }
    std::string text() const { return std::to_string(total) + "\n" + validator; }
};

std::string validatorOf(const std::string& rawHeaders) {
    if (auto tag = headerValue(rawHeaders, "ETag"))
        return *tag;
    return headerValue(rawHeaders, "Last-Modified").value_or(std::string());
}

// "bytes first-last/total" of a 206 reply; nullopt when it is not of that form.
struct ContentRange {
    long long first = 0, total = 0;
};
std::optional<ContentRange> contentRangeOf(const std::string& rawHeaders) {
    const std::optional<std::string> value = headerValue(rawHeaders, "Content-Range");
    if (!value || value->rfind("bytes ", 0) != 0)
        return std::nullopt;
    const char* text = value->c_str() + 6;
    char* end = nullptr;
    ContentRange range;
    range.first = std::strtoll(text, &end, 10);
    const std::size_t slash = value->find('/');
    if (end == text || *end != '-' || slash == std::string::npos)
        return std::nullopt;
    range.total = std::strtoll(value->c_str() + slash + 1, &end, 10);
    if (*end != '\0' || range.total <= 0)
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

// One transfer into the file, continuing it from `offset` when a note says what it is part of.
class Attempt {
  public:
    Attempt(AtomicFile& file, const DownloadProgress& progress) : file_(file), progress_(progress) {}

    // Runs the exchange; `note` set means "ask for the rest of the file described by it".
    DownloadResult run(HttpRequest request, const std::optional<ResumeNote>& note) {
        note_ = note;
        if (note) {
            offset_ = file_.size();
            request.headerLines.push_back("Range: bytes=" + std::to_string(offset_) + "-");
            if (!note->validator.empty())
                request.headerLines.push_back("If-Range: " + note->validator);
        }
        HttpBodySink sink;
        sink.head = [this](long status, const std::string& headers) { return head(status, headers); };
        sink.body = [this](std::string_view chunk) { return body(chunk); };
        const HttpReply reply = httpTransfer(request, &sink);
        return result(reply);
    }

    // The server no longer serves what the partial file was part of: it must start over.
    bool mustStartOver() const { return startOver_; }

  private:
    bool head(long status, const std::string& headers) {
        if (status == 206 && note_) {
            const std::optional<ContentRange> range = contentRangeOf(headers);
            const std::string validator = validatorOf(headers);
            const bool same =
                range && range->first == offset_ && range->total == note_->total &&
                (note_->validator.empty() || validator.empty() || validator == note_->validator);
            if (!same) {
                startOver_ = true;
                return false;
            }
            total_ = note_->total;
            resumed_ = true;
        } else if (status >= 200 && status < 300 && status != 206) {
            // The whole file from its first byte: whatever the partial file held goes.
            if (!file_.truncate()) {
                writeFailed_ = true;
                return false;
            }
            offset_ = 0;
            total_ = announcedLength(headers);
            // Only a file whose size is known can be continued later.
            file_.setNote(total_ > 0 ? ResumeNote{total_, validatorOf(headers)}.text() : std::string());
        } else if (status == 416 && note_) {
            // The range lies beyond what the server now has: the partial file is of an older file.
            startOver_ = true;
            return false;
        } else {
            return false; // an error reply, or a range nobody asked for: no file
        }
        if (progress_)
            progress_(offset_, total_);
        return true;
    }

    bool body(std::string_view chunk) {
        if (!file_.write(chunk)) {
            writeFailed_ = true;
            return false;
        }
        received_ += static_cast<long long>(chunk.size());
        if (progress_)
            progress_(offset_ + received_, total_);
        return true;
    }

    DownloadResult result(const HttpReply& reply) {
        DownloadResult r;
        r.status = reply.status;
        r.received = offset_ + received_;
        r.total = total_;
        r.resumed = resumed_;
        if (writeFailed_)
            r.failure = DownloadFailure::Write;
        else if (startOver_)
            r.failure = DownloadFailure::Incomplete;
        else
            r.failure = transferFailure(reply);
        // A range nobody asked for is not the file, however it ended.
        const bool unaskedRange = reply.status == 206 && !resumed_;
        if (unaskedRange && (r.failure == DownloadFailure::None || r.failure == DownloadFailure::Incomplete))
            r.failure = DownloadFailure::Status;
        // A success needs every announced byte, and at least one: a reply without a body (204, an
        // empty 200) delivered no file.
        if (r.failure == DownloadFailure::None && (r.received == 0 || (total_ >= 0 && r.received != total_)))
            r.failure = DownloadFailure::Incomplete;
        return r;
    }

    AtomicFile& file_;
    const DownloadProgress& progress_;
    std::optional<ResumeNote> note_;
    long long offset_ = 0;
    long long received_ = 0;
    long long total_ = -1;
    bool resumed_ = false;
    bool startOver_ = false;
    bool writeFailed_ = false;
};

DownloadResult download(const HttpRequest& request, const std::string& target,
                        const DownloadProgress& progress) {
    AtomicFile file = AtomicFile::partial(target);
    if (!file.isOpen()) {
        // No room for a partial file's name (or no such file allowed): a plain one-go download.
        file = AtomicFile::fresh(target);
        if (!file.isOpen())
            return {DownloadFailure::Write};
    }
    std::optional<ResumeNote> note;
    if (file.isPartial() && file.size() > 0) {
        const ResumeNote stored = ResumeNote::parse(file.note());
        if (stored.total > file.size())
            note = stored;
    }
    Attempt first(file, progress);
    DownloadResult result = first.run(request, note);
    if (first.mustStartOver() && file.truncate()) {
        Attempt again(file, progress);
        result = again.run(request, std::nullopt);
    }
    if (result.ok()) {
        if (!file.commit())
            result.failure = DownloadFailure::Write;
        return result;
    }
    // Kept for the next download of the same target only when it can be continued.
    if (!file.isPartial() || file.size() <= 0 || ResumeNote::parse(file.note()).total <= 0)
        file.discard();
    return result;
}

} // namespace

DownloadResult httpDownloadToFile(const HttpRequest& request, const Text& path,
                                  const DownloadProgress& progress) {
    try {
        if (path.empty())
            return {DownloadFailure::Write};
        const std::string target = toNativePath(path);
        if (target.empty())
            return {DownloadFailure::Write};
        return download(request, target, progress);
    } catch (...) {
        return {DownloadFailure::Write};
    }
}

} // namespace platform
