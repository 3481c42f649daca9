/*
 * Tests a queue that carries window calls across threads. Run, on one thread, hands an operation
 * on the attached window to the thread inside ServeUntil, which runs it there. Run returns true
 * only once that has happened. Run returns false with no window, after Detach, or when the
 * operation throws. Callers set their own done flag and then call Notify, so that the serving loop
 * checks its condition again before its timeout.
 */
#include "worker/WindowCalls.h"

#include "worker/RecordingWindow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <stdexcept>
#include <thread>

namespace kelvo {
namespace {

using namespace std::chrono_literals;

TEST(WindowCalls, CallRunsOnTheServingThreadAndTheCallerWaits) {
    WindowCalls calls;
    test::RecordingWindow window;
    calls.Attach(&window);
    std::thread::id ranOn;
    std::atomic<bool> returned{false};
    bool result = false;
    std::thread worker([&] {
        result = calls.Run([&](IObdWindow& w) {
            ranOn = std::this_thread::get_id();
            w.AddDebugLine("one");
        });
        returned = true;
        // Notify comes after returned is set, so the serving loop wakes to a condition that
        // already holds rather than waiting out the 60 s.
        calls.Notify();
    });
    EXPECT_TRUE(calls.ServeUntil([&] { return returned.load(); }, 60s));
    worker.join();
    EXPECT_TRUE(result);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_EQ(window.events, std::vector<std::string>{"debug one"});
}

TEST(WindowCalls, NothingRunsWithoutAWindow) {
    WindowCalls calls;
    bool ran = false;
    EXPECT_FALSE(calls.Run([&](IObdWindow&) { ran = true; }));
    EXPECT_FALSE(ran);
}

TEST(WindowCalls, DetachDropsPendingCallsAndLaterOnes) {
    WindowCalls calls;
    test::RecordingWindow window;
    std::mutex m;
    std::condition_variable cv;
    int woken = 0;
    // The second argument to Attach fires when a call is queued. The test waits for the first
    // firing to know the worker's Run is pending before it detaches.
    calls.Attach(&window, [&] {
        std::lock_guard lock(m);
        ++woken;
        cv.notify_all();
    });
    bool first = true;
    std::thread worker([&] { first = calls.Run([](IObdWindow& w) { w.AddDebugLine("late"); }); });
    {
        std::unique_lock lock(m);
        ASSERT_TRUE(cv.wait_for(lock, 60s, [&] { return woken == 1; }));
    }
    calls.Detach();
    worker.join();
    // Detach ended the pending Run with false, and its operation never reached the window.
    EXPECT_FALSE(first);
    EXPECT_FALSE(calls.Run([](IObdWindow& w) { w.AddDebugLine("after"); }));
    EXPECT_EQ(calls.Drain(), 0u);
    EXPECT_TRUE(window.events.empty());
    // The Run made after Detach queued nothing, so the hook fired only once.
    EXPECT_EQ(woken, 1);
}

TEST(WindowCalls, AThrowingWindowOperationDoesNotStrandTheCaller) {
    WindowCalls calls;
    test::RecordingWindow window;
    calls.Attach(&window);
    std::atomic<bool> returned{false};
    bool result = true;
    std::thread worker([&] {
        result = calls.Run([](IObdWindow&) { throw std::runtime_error("window gone wrong"); });
        returned = true;
        calls.Notify();
    });
    EXPECT_TRUE(calls.ServeUntil([&] { return returned.load(); }, 60s));
    worker.join();
    EXPECT_FALSE(result);
}

// The condition never holds, so ServeUntil returns false once its 20 ms are up.
TEST(WindowCalls, ServeUntilGivesUpAtItsTimeout) {
    WindowCalls calls;
    EXPECT_FALSE(calls.ServeUntil([] { return false; }, 20ms));
}

} // namespace
} // namespace kelvo
