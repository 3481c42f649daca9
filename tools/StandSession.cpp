#include "StandSession.h"

#include <cstring>

namespace kelvo {

namespace {

constexpr const char* kOpening = "Откытие порта...";
constexpr const char* kLinkOpen = "Порт: OK...";
// Serving in slices keeps the waits responsive to a worker that ends.
constexpr std::chrono::milliseconds kServeSlice{1000};

} // namespace

StandSession::StandSession(ConsoleWindow& window) : window_(window) {
    calls_->Attach(&window_);
}

StandSession::~StandSession() {
    Close();
    calls_->Detach();
}

bool StandSession::Open(WorkerSettings settings, std::chrono::milliseconds connectTimeout,
                        std::string& error) {
    settings.instance = 0;
    worker_ = std::make_unique<TObdThread>(true, settings, calls_);
    worker_->Resume();
    const bool serial = settings.host.empty();
    // The worker waits for a serial port that is not there; a command line
    // tool says so at once instead.
    const auto serialFailed = [this, serial] {
        const std::string& text = window_.LinkText();
        return serial && !text.empty() && text != kOpening && text != kLinkOpen;
    };
    // The first status poll follows the link's opening lines, so once it has
    // been shown nothing of the opening is left to arrive.
    const bool open = calls_->ServeUntil(
        [&] {
            return (window_.LinkText() == kLinkOpen && window_.LastStatus()) || worker_->Finished() ||
                   serialFailed();
        },
        connectTimeout + std::chrono::milliseconds(2 * settings.timeoutMs));
    if (open && !worker_->Finished() && !serialFailed())
        return true;
    worker_->Terminate();
    worker_->WaitFor();
    if (serial) {
        const COM& port = *worker_->link->serial;
        error = "cannot open COM" + std::to_string(settings.comPort);
        if (port.openError != 0)
            error += " (" + port.DevicePath() + ": " + std::strerror(port.openError) + ")";
    } else {
        error = "cannot connect to " + settings.host + ":" + std::to_string(settings.tcpPort);
    }
    Close();
    return false;
}

bool StandSession::Run(const std::function<bool(TASK_LIST&)>& queue) {
    if (!worker_)
        return false;
    const uint64_t before = worker_->TasksRun();
    if (!queue(worker_->tasks))
        return false;
    const auto done = [&] { return worker_->TasksRun() > before || worker_->Finished(); };
    while (!calls_->ServeUntil(done, kServeSlice)) {
    }
    // The count is raised after the task has set its result.
    return worker_->TasksRun() > before && worker_->taskOk;
}

void StandSession::Close() {
    StopWorker(worker_);
}

} // namespace kelvo
