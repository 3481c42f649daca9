#pragma once
// A thread that runs the tasks posted to it one after the other, for work
// that may wait on the network or the disk and must not hold its caller.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace kelvo {

class TaskThread {
public:
    TaskThread();
    // Stops: the task running ends, the ones still waiting are dropped.
    ~TaskThread();
    TaskThread(const TaskThread&) = delete;
    TaskThread& operator=(const TaskThread&) = delete;

    // Tells the running task to end and drops the waiting ones, without
    // waiting: stopping several threads at once costs the longest, not the sum.
    void RequestStop();
    void Post(std::function<void()> task);
    // Tasks posted and not yet finished.
    size_t Pending() const;
    // Set when the thread is stopping: a task's long waits end on it.
    const std::atomic<bool>* Stopping() const { return &stop_; }

private:
    void Run();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    size_t running_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace kelvo
