#include "common/shell_open.h"
#include "common/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

TEST(Threads, StartThreadPassesTheParameterAndReturnsAtOnce) {
    std::promise<int> seen;
    std::thread::id id;
    const ThreadHandle handle = startThread([&seen](int p) { seen.set_value(p); }, 42, &id);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(seen.get_future().get(), 42);
    EXPECT_NE(id, std::thread::id());
}

TEST(Threads, PumpWaitWaitsItsIntervalInEveryUnit) {
    const auto t0 = Clock::now();
    EXPECT_TRUE(pumpWait(120));
    EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(120));
    const auto t1 = Clock::now();
    EXPECT_TRUE(pumpWait(1, 1));
    EXPECT_GE(Clock::now() - t1, std::chrono::milliseconds(1000));
    EXPECT_TRUE(pumpWait(0));
    EXPECT_TRUE(pumpWait(-5));
}

TEST(Threads, PumpWaitRunsTheRegisteredPumpOnItsThreadOnly) {
    std::atomic<int> pumped{0};
    std::promise<void> done;
    startThread([&](int) {
        registerEventPump([&pumped](int ms) {
            ++pumped;
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        });
        pumpWait(100);
        done.set_value();
    });
    done.get_future().wait();
    EXPECT_GT(pumped.load(), 0);
    const int before = pumped.load();
    pumpWait(60); // this thread registered nothing: a plain wait
    EXPECT_EQ(pumped.load(), before);
}

TEST(Threads, APumpEndsWithItsThreadEvenWhenALaterThreadGetsItsId) {
    // The registering thread's pump reads a counter on that thread's stack, as a window's pump reads
    // its window: a later thread must never run it. Threads are told apart by their records, which
    // the handle kept here holds alive, since a later thread may well get the same id.
    auto laterCalls = std::make_shared<std::atomic<int>>(0);
    std::promise<std::thread::id> registered;
    const ThreadHandle first = startThread([&registered, laterCalls](int) {
        const ThreadRecord* const self = currentThreadHandle().get();
        int ownCalls = 0;
        registerEventPump([&ownCalls, self, laterCalls](int) {
            if (currentThreadHandle().get() == self) {
                ++ownCalls;
            } else {
                ++*laterCalls;
            }
        });
        pumpWait(1);
        registered.set_value(std::this_thread::get_id());
    });
    ASSERT_NE(first, nullptr);
    const std::thread::id firstId = registered.get_future().get();
    // Ids come back as soon as a thread has gone; try until a thread gets the same id.
    bool reused = false;
    for (int attempt = 0; attempt < 200 && !reused; ++attempt) {
        std::promise<bool> sameId;
        startThread([&sameId, firstId](int) {
            const bool same = std::this_thread::get_id() == firstId;
            if (same) {
                pumpWait(5);
            }
            sameId.set_value(same);
        });
        reused = sameId.get_future().get();
    }
    EXPECT_EQ(laterCalls->load(), 0);
    if (!reused) {
        GTEST_SKIP() << "no thread got the first thread's id again";
    }
}

TEST(Threads, KillThreadOfItsOwnHandleEndsTheThreadThere) {
    std::promise<bool> reachedAfterKill;
    std::promise<void> ended;
    startThread([&](int) {
        struct Guard {
            std::promise<void>& p;
            ~Guard() { p.set_value(); } // unwinding runs destructors: resources are released
        } guard{ended};
        killThread(currentThreadHandle());
        reachedAfterKill.set_value(true);
    });
    ended.get_future().wait();
    auto after = reachedAfterKill.get_future();
    EXPECT_EQ(after.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
}

TEST(Threads, KillThreadOfAnotherThreadEndsItAtItsNextWait) {
    std::promise<void> ended;
    std::atomic<bool> finishedNormally{false};
    const ThreadHandle handle = startThread([&](int) {
        struct Guard {
            std::promise<void>& p;
            ~Guard() { p.set_value(); }
        } guard{ended};
        pumpWait(10, 1);
        finishedNormally = true;
    });
    killThread(handle);
    EXPECT_EQ(ended.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_FALSE(finishedNormally.load());
    killThread(nullptr); // no handle: nothing happens
}

TEST(ShellOpen, GoesThroughTheReplaceableOpener) {
    Text opened;
    setShellOpener([&opened](const Text& target) { opened = target; });
    openInShell("http://blog.example/");
    setShellOpener({});
    EXPECT_EQ(opened, "http://blog.example/");
}

} // namespace
