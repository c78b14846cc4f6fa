// The flusher keeps what its flushes said: the system tells a failed write-back to one flush only.
#include "storage/disk_flusher.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace {

TEST(DiskFlusher, FinishSaysWhetherAFlushFailed) {
    // A pipe cannot be flushed (EINVAL), a file can; with no flush asked for there is nothing to say.
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    ASSERT_GE(std::fputs("bytes", file), 0);
    ASSERT_EQ(std::fflush(file), 0);
    struct Case {
        int fd;
        int requests;
        int expected;
    };
    for (const Case& c : {Case{pipeEnds[1], 1, EINVAL}, Case{pipeEnds[1], 3, EINVAL}, Case{pipeEnds[1], 0, 0},
                          Case{::fileno(file), 2, 0}}) {
        storage::DiskFlusher flusher(c.fd);
        for (int i = 0; i < c.requests; ++i)
            flusher.request();
        EXPECT_EQ(flusher.finish(), c.expected) << c.fd << " " << c.requests;
        EXPECT_EQ(flusher.finish(), c.expected) << "asked again";
    }
    std::fclose(file);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
}

} // namespace
