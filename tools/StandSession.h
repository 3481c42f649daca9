#pragma once
// One stand session of the command-line tool: a worker on the chosen link,
// its window calls served on the calling thread by a console window, and
// tasks run one at a time until they end.
#include "ConsoleWindow.h"
#include "worker/TObdThread.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace kelvo {

class StandSession {
public:
    explicit StandSession(ConsoleWindow& window);
    ~StandSession();
    StandSession(const StandSession&) = delete;
    StandSession& operator=(const StandSession&) = delete;

    // Starts the worker (as copy 0, for its protocol log) and waits until its link is open and the first
    // status poll has been shown; false with the reason when the link does not open within connectTimeout.
    bool Open(WorkerSettings settings, std::chrono::milliseconds connectTimeout, std::string& error);
    // Queues one task with `queue` and serves the window until the worker has
    // run it; true when its operation succeeded.
    bool Run(const std::function<bool(TASK_LIST&)>& queue);
    void Close();

private:
    ConsoleWindow& window_;
    std::shared_ptr<WindowCalls> calls_ = std::make_shared<WindowCalls>();
    std::unique_ptr<TObdThread> worker_;
};

} // namespace kelvo
