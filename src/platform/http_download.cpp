// The download's temporary file: created exclusively beside the target, removed unless committed.
#include "platform/http_download.h"

#include "platform/files.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <string>
#include <string_view>
#include <unistd.h>

namespace platform {

namespace {

class PartFile {
  public:
    explicit PartFile(const std::string& target) {
        static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
        // A short name in the target's folder: the target's own name may already be as long as names get.
        std::size_t slash = target.rfind('/');
        std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
        std::random_device entropy;
        for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
            std::string name = folder + ".part-";
            for (int i = 0; i < 8; ++i)
                name += kLetters[entropy() % (sizeof kLetters - 1)];
            // 0666 lets the umask decide, as for any file the program writes.
            fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd_ >= 0)
                path_ = name;
            else if (errno != EEXIST)
                break;
        }
    }
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;
    ~PartFile() {
        if (fd_ >= 0)
            ::close(fd_);
        if (!path_.empty())
            ::unlink(path_.c_str());
    }

    bool isOpen() const { return fd_ >= 0; }

    bool write(std::string_view bytes) {
        while (!bytes.empty()) {
            ssize_t written = ::write(fd_, bytes.data(), bytes.size());
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return false;
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
        return true;
    }

    // Closes the file and moves it over the target; afterwards nothing is left to clean up.
    bool commit(const std::string& target) {
        int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0)
            return false;
        if (std::rename(path_.c_str(), target.c_str()) != 0)
            return false;
        path_.clear();
        return true;
    }

  private:
    int fd_ = -1;
    std::string path_;
};

} // namespace

bool httpDownloadToFile(const HttpRequest& request, const Text& path) {
    try {
        if (path.empty())
            return false;
        std::string target = toNativePath(path);
        if (target.empty())
            return false;
        PartFile part(target);
        if (!part.isOpen())
            return false;
        HttpReply reply = httpTransfer(request, [&part](long status, std::string_view chunk) {
            return status < 400 && part.write(chunk);
        });
        // Only a success reply carries the file: a redirect that could not be followed has a body too.
        if (reply.failed != HttpStep::None || reply.status < 200 || reply.status >= 300)
            return false;
        return part.commit(target);
    } catch (...) {
        return false;
    }
}

} // namespace platform
