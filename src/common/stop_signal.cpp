#include "common/stop_signal.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

// The write end of the pipe the handler reports on; -1 while no StopOnSignal lives.
volatile std::sig_atomic_t signalPipe = -1;

extern "C" void onStopSignal(int signal) {
    const int fd = signalPipe;
    if (fd >= 0) {
        const auto byte = static_cast<unsigned char>(signal);
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
}

} // namespace

StopOnSignal::StopOnSignal(std::function<void()> onStop) : onStop_(std::move(onStop)) {
    if (::pipe2(fds_, O_CLOEXEC) != 0) {
        fds_[0] = fds_[1] = -1;
        return;
    }
    // The watcher is started before the handler can write: a signal never finds the pipe unread.
    watcher_ = std::thread([this] {
        unsigned char byte = 0;
        while (::read(fds_[0], &byte, 1) == 1 && byte != 0) {
            // Later signals find the stop already asked for: nothing more to do, nothing lost.
            if (source_.request_stop() && onStop_)
                onStop_();
        }
    });
    signalPipe = fds_[1];
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

StopOnSignal::~StopOnSignal() {
    if (fds_[1] < 0)
        return;
    // The handler stays: with no pipe to write to it does nothing.
    signalPipe = -1;
    const unsigned char done = 0;
    [[maybe_unused]] const ssize_t written = ::write(fds_[1], &done, 1);
    watcher_.join();
    ::close(fds_[0]);
    ::close(fds_[1]);
}
