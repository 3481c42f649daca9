/*
 * One worker thread takes tasks from a queue under the mutex and runs each with the mutex
 * released. Post adds a task and wakes the worker, Pending counts queued tasks plus the one
 * running, and RequestStop empties the queue and sets the flag the loop checks on each wake.
 */
#include "records/TaskThread.h"

namespace kelvo {

TaskThread::TaskThread() : thread_([this] { Run(); }) {}

TaskThread::~TaskThread() {
    RequestStop();
    thread_.join();
}

void TaskThread::RequestStop() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        // Swapping the queue out lets the dropped tasks be destroyed after the lock is released,
        // not while holding it.
        dropped.swap(tasks_);
    }
    wake_.notify_all();
}

void TaskThread::Post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
}

size_t TaskThread::Pending() const {
    std::lock_guard lock(mutex_);
    return tasks_.size() + running_;
}

void TaskThread::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || !tasks_.empty(); });
        if (stop_)
            return;
        std::function<void()> task = std::move(tasks_.front());
        tasks_.pop_front();
        running_ = 1;
        lock.unlock();
        task();
        // The task's captures are destroyed before running_ drops to 0, so Pending still counts
        // the task until then.
        task = nullptr;
        lock.lock();
        running_ = 0;
    }
}

} // namespace kelvo
