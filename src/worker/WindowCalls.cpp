/*
 * Hands calls from a worker thread to the window thread and blocks the worker until each call has
 * run or been dropped. Run queues a pointer to a Pending record that lives on the worker's stack,
 * calls the wake function and waits on workerSide_. RunOne, reached through Drain or ServeUntil,
 * pops the front record, runs it with the lock released and marks it done. Detach clears the
 * window, sets done on every queued record so each waiting worker returns false, then waits for a
 * call still in flight. inFlight_ and runner_ let that wait tell a call on another thread from one
 * on its own.
 */
#include "worker/WindowCalls.h"

#include "worker/IObdWindow.h"

namespace kelvo {

void WindowCalls::Attach(IObdWindow* window, std::function<void()> wake) {
    std::lock_guard lock(mutex_);
    window_ = window;
    wake_ = std::move(wake);
}

void WindowCalls::Detach() {
    std::unique_lock lock(mutex_);
    window_ = nullptr;
    wake_ = {};
    for (Pending* p : pending_)
        p->done = true;
    pending_.clear();
    workerSide_.notify_all();
    // The queue is already empty and window_ is null here, so no new call can start during the
    // wait; only a call popped earlier, which holds its own copy of the pointer, is waited for.
    WaitIdle(lock);
}

// A call already running on another thread still holds the window; wait for
// it. A Detach from inside a call (same thread) cannot wait for itself.
void WindowCalls::WaitIdle(std::unique_lock<std::mutex>& lock) {
    if (inFlight_ > 0 && runner_ == std::this_thread::get_id())
        return;
    workerSide_.wait(lock, [&] { return inFlight_ == 0; });
}

bool WindowCalls::IsAttached() const {
    std::lock_guard lock(mutex_);
    return window_ != nullptr;
}

bool WindowCalls::RunOne() {
    std::unique_lock lock(mutex_);
    if (pending_.empty() || window_ == nullptr)
        return false;
    Pending* p = pending_.front();
    pending_.pop_front();
    IObdWindow* window = window_;
    ++inFlight_;
    runner_ = std::this_thread::get_id();
    // The lock is released while the call runs, so the call may use this object itself, for
    // example call Detach, without blocking on mutex_.
    lock.unlock();
    bool ran = true;
    try {
        (*p->call)(*window);
    } catch (...) {
        // A window operation that throws must not leave the worker waiting.
        ran = false;
    }
    lock.lock();
    --inFlight_;
    // p is still valid: its worker stays blocked in Run until done is set, and Detach cannot drop
    // a record that was already popped.
    p->ran = ran;
    p->done = true;
    workerSide_.notify_all();
    return true;
}

size_t WindowCalls::Drain() {
    size_t count = 0;
    while (RunOne())
        ++count;
    return count;
}

bool WindowCalls::ServeUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        uint64_t seen;
        {
            std::lock_guard lock(mutex_);
            seen = notifications_;
        }
        Drain();
        if (done())
            return true;
        std::unique_lock lock(mutex_);
        // A Notify that lands between reading seen and this wait still ends it, because the count
        // is compared against the value read before draining.
        const bool woken = windowSide_.wait_until(
            lock, deadline, [&] { return (!pending_.empty() && window_) || notifications_ != seen; });
        if (!woken) {
            lock.unlock();
            Drain();
            return done();
        }
    }
}

void WindowCalls::Notify() {
    {
        std::lock_guard lock(mutex_);
        ++notifications_;
    }
    windowSide_.notify_all();
}

bool WindowCalls::Run(const Call& call) {
    Pending p;
    p.call = &call;
    std::unique_lock lock(mutex_);
    if (window_ == nullptr)
        return false;
    pending_.push_back(&p);
    if (wake_)
        wake_();
    windowSide_.notify_all();
    // The wait ends only once RunOne or Detach has set done, so the queue never holds a pointer to
    // a Pending whose Run has returned.
    workerSide_.wait(lock, [&] { return p.done; });
    return p.ran;
}

} // namespace kelvo
