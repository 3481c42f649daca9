#pragma once
// Synchronous calls from the worker into the window. The worker queues a call
// and blocks until the window thread has run it; the window thread drains the
// queue when woken (the Qt side posts itself a queued event from the wake
// function), and tests drain it from their own thread with ServeUntil.
//
// Once Detach has returned no call reaches the window any more: pending calls
// are dropped and later ones return at once, so a worker that outlives its
// window can never touch it.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace kelvo {

class IObdWindow;

class WindowCalls {
public:
    using Call = std::function<void(IObdWindow&)>;

    WindowCalls() = default;
    WindowCalls(const WindowCalls&) = delete;
    WindowCalls& operator=(const WindowCalls&) = delete;

    // Window side. `wake` is called (from the worker thread, under the
    // queue's lock, so it must only post) whenever a call has been queued.
    void Attach(IObdWindow* window, std::function<void()> wake = {});
    void Detach();
    bool IsAttached() const;

    // Runs every pending call on the calling thread; returns how many ran.
    size_t Drain();
    // Drains until `done` holds or the timeout passes; `done` is checked on
    // the calling thread after each drain and after every Notify.
    bool ServeUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
    // Makes ServeUntil look at its condition again (e.g. the worker ended).
    void Notify();

    // Worker side: runs `call` on the window thread and waits for it. False
    // when no window is attached or it was detached before the call ran.
    bool Run(const Call& call);

private:
    struct Pending {
        const Call* call = nullptr;
        bool done = false;
        bool ran = false;
    };

    bool RunOne();
    void WaitIdle(std::unique_lock<std::mutex>& lock);

    mutable std::mutex mutex_;
    std::condition_variable windowSide_; // a call was queued, or Notify
    std::condition_variable workerSide_; // a call finished or was dropped
    std::deque<Pending*> pending_;
    IObdWindow* window_ = nullptr;
    std::function<void()> wake_;
    int inFlight_ = 0;
    std::thread::id runner_;
    uint64_t notifications_ = 0;
};

} // namespace kelvo
