// Starting, waiting in and ending threads, shared by both programs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

struct ThreadRecord;
// A started thread; null when it could not be started. Never needs closing.
using ThreadHandle = std::shared_ptr<ThreadRecord>;

// Starts entry(parameter) on a new detached thread and returns at once. threadId receives the new
// thread's id when given.
ThreadHandle startThread(std::function<void(int)> entry, int parameter = 0,
                         std::thread::id* threadId = nullptr);

// Waits interval units (unit 0: ms, 1: s, 2: min, 3: h, other n: n ms). On the thread that registered
// an event pump (the GUI thread) events keep being processed meanwhile. Always true.
bool pumpWait(int interval, int unit = 0);

// Ends a thread. Called with the caller's own handle it does not return: the thread unwinds to where
// startThread began it and ends there. Another thread is asked to end at its next pumpWait.
void killThread(const ThreadHandle& handle);

// The handle of the calling thread when startThread started it, else null.
ThreadHandle currentThreadHandle();

// Registers the calling thread's event pump: pump(ms) processes pending events for at most ms. The
// registration belongs to the thread and ends with it.
void registerEventPump(std::function<void(int maxMilliseconds)> pump);
