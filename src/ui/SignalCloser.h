#pragma once
// Turns SIGTERM, SIGHUP and SIGINT into an ordinary close of the main
// window, so a shutdown, a logout or Ctrl+C keeps the shift's counters.
// The handler only writes to a pipe; the window thread reads it.
#include <QObject>

#include <functional>

class QSocketNotifier;

namespace kelvo {

class SignalCloser : public QObject {
    Q_OBJECT
public:
    // onSignal runs on the window thread once per signal received.
    explicit SignalCloser(std::function<void(int)> onSignal, QObject* parent = nullptr);
    ~SignalCloser() override;
    bool Installed() const { return notifier_ != nullptr; }

private:
    void ReadSignal();
    std::function<void(int)> onSignal_;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace kelvo
