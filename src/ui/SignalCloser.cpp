/*
 * Turns SIGTERM, SIGHUP and SIGINT into calls on the window thread. OnSignal writes the signal
 * number as one byte into a non-blocking pipe. A QSocketNotifier on the pipe's read end then runs
 * ReadSignal, which passes each byte to onSignal_. The pipe is file-level state, so only the first
 * SignalCloser installs anything.
 */
#include "ui/SignalCloser.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace kelvo {

namespace {

// A second SignalCloser finds this pipe open and stays uninstalled.
int pipeFds[2] = {-1, -1};
constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};

void OnSignal(int number) {
    // write may change errno, and the interrupted code may be about to read it.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    // The pipe is non-blocking, so when it is full the handler returns at once instead of hanging.
    [[maybe_unused]] const ssize_t n = write(pipeFds[1], &byte, 1);
    errno = saved;
}

} // namespace

SignalCloser::SignalCloser(std::function<void(int)> onSignal, QObject* parent)
    : QObject(parent), onSignal_(std::move(onSignal)) {
    if (pipeFds[0] >= 0 || pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    notifier_ = new QSocketNotifier(pipeFds[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &SignalCloser::ReadSignal);
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int s : kSignals)
        sigaction(s, &action, nullptr);
}

SignalCloser::~SignalCloser() {
    if (notifier_ == nullptr)
        return;
    // Default handlers come back before the pipe closes, so no later signal writes to a closed
    // descriptor.
    for (int s : kSignals)
        std::signal(s, SIG_DFL);
    delete notifier_;
    close(pipeFds[0]);
    close(pipeFds[1]);
    pipeFds[0] = pipeFds[1] = -1;
}

void SignalCloser::ReadSignal() {
    unsigned char byte = 0;
    // Reads until the empty non-blocking pipe fails, so several signals in one wake-up each reach
    // onSignal_.
    while (read(pipeFds[0], &byte, 1) == 1)
        if (onSignal_)
            onSignal_(byte);
}

} // namespace kelvo
