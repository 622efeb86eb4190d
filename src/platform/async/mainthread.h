#pragma once

#include <chrono>
#include <functional>

namespace lv {

// True on the thread that runs the Qt event loop (the thread of the application object).
bool isMainThread();

// Entry points of main-thread objects call this; calling from any other thread is a bug.
void assertMainThread();

// Runs fn on a later turn of the main event loop, in posting order (also when a posted
// function spins a nested event loop). A long run of posted work is spread over several
// turns, so timers and input are served in between. Safe from any thread; once the
// application object is gone, fn is dropped unrun.
void postToMainThread(std::function<void()> fn);

// Runs the posted functions, and what they post in turn, until none are left or the
// bound has passed. For the end of the process, once the event loop has returned.
void drainMainThreadPosts(std::chrono::milliseconds bound);

namespace detail {
// Posted functions not yet run; lets tests settle the loop.
int pendingMainThreadPosts();
} // namespace detail

} // namespace lv
