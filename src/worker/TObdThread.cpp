#include "worker/TObdThread.h"

#include "link/Packet.h"
#include "link/SerialPortAdvice.h"
#include "settings/Cp1251.h"
#include "settings/DataFolder.h"
#include "worker/LinkStateText.h"
#include "worker/VoltText.h"

#include <algorithm>
#include <cstring>

namespace kelvo {

namespace {

constexpr const char* kOpening = "Откытие порта...";
constexpr const char* kPortOk = "Порт: OK...";
// A connect gets 1.5 s, then a fresh one starts half a second later. The
// kernel sends a lost SYN again only after 1 s and then after 3 s: a fresh
// connect every 2 s keeps the gaps near 1 s, so a stand back on the network
// is polled within about 2 s, and a LAN connect never needs longer.
constexpr std::chrono::milliseconds kConnectStep{10};
constexpr int kConnectSteps = 150;
constexpr std::chrono::milliseconds kReopenPause{500};
// A connect refused at once waits as long as one that never finished.
constexpr std::chrono::milliseconds kRefusedPause = kConnectStep * kConnectSteps + kReopenPause;
// A serial port that is gone is looked for again about once a second.
constexpr std::chrono::milliseconds kSerialRetry{1000};
// WaitFor serves window calls in slices so a lost wake-up can never hang it.
constexpr std::chrono::milliseconds kServeSlice{1000};

bool IsBlankOrControl(char c) {
    return static_cast<unsigned char>(c) <= ' ';
}

std::string TrimHost(const std::string& host) {
    const auto first = std::find_if_not(host.begin(), host.end(), IsBlankOrControl);
    const auto last = std::find_if_not(host.rbegin(), host.rend(), IsBlankOrControl).base();
    return first < last ? std::string(first, last) : std::string();
}

std::string WithSlash(std::string dir) {
    if (!dir.empty() && dir.back() != '/')
        dir += '/';
    return dir;
}

} // namespace

TObdThread::TObdThread(bool createSuspended, const WorkerSettings& settings,
                       std::shared_ptr<WindowCalls> window)
    : decimalSeparator(LocaleDecimalSeparator()), window_(std::move(window)) {
    if (!window_)
        window_ = std::make_shared<WindowCalls>();
    const std::string dataDir = WithSlash(settings.dataDir.empty() ? DataDir() : settings.dataDir);
    const std::string host = TrimHost(settings.host);
    if (!host.empty()) {
        link = std::make_unique<COMTCP>(host, settings.tcpPort);
        link->SetLocalInterface(settings.localInterface);
    } else {
        link = std::make_unique<COMTCP>(std::max(settings.comPort, 1), dataDir);
    }
    link->timeoutMs = settings.timeoutMs;
    if (settings.debug) {
        const int instance = settings.instance >= 0 ? settings.instance : InstanceNumber();
        protocolLog = std::make_unique<SERIAL_LOG>(dataDir + InstanceFileName("Kelvo", ".log", instance));
        protocolLog->SetActive(true);
        link->SetLog(protocolLog.get());
    }
    if (!createSuspended)
        Resume();
}

TObdThread::~TObdThread() {
    Terminate();
    WaitFor();
}

void TObdThread::Resume() {
    if (thread_.joinable() || finished_)
        return;
    thread_ = std::thread(&TObdThread::ThreadMain, this);
}

void TObdThread::Terminate() {
    terminated_ = true;
    tasks.Interrupt();
    { std::lock_guard lock(pauseMutex_); }
    pauseWake_.notify_all();
}

void TObdThread::WaitFor() {
    if (!thread_.joinable())
        return;
    while (!window_->ServeUntil([this] { return Finished(); }, kServeSlice)) {
    }
    thread_.join();
}

void TObdThread::ThreadMain() {
    try {
        Execute();
    } catch (...) {
        // Only a failure while reporting a failure gets here; nothing may
        // leave the thread.
    }
    link->Close();
    finished_ = true;
    window_->Notify();
}

void TObdThread::Execute() {
    while (!Terminated()) {
        try {
            if (!OpenLink())
                return;
            renewLink_ = false;
            PollLoop();
            if (!Terminated() && link->linkBroken && !LinkLost())
                return;
        } catch (const std::exception& e) {
            Escaped(EscapedText(e.what()));
        } catch (...) {
            Escaped(EscapedText({}));
        }
        // Whatever threw may throw again at once: never spin on it.
        if (renewLink_ && !Pause(kReopenPause))
            return;
    }
}

std::string TObdThread::LinkName() const {
    if (link->IsSerial())
        return "COM" + std::to_string(link->comPort);
    return link->host + ":" + std::to_string(link->tcpPort);
}

// The link broke or fell silent: the stand is unavailable until it is made
// anew. The dead descriptor is let go at once. A serial port is given a
// moment to go away for good (or come back) first; a TCP stand is called
// again at once.
bool TObdThread::LinkLost() {
    const bool silent = link->linkSilent;
    // A silent stand has been gone since its last reply.
    const Clock::time_point since = silent ? link->lastReply : Clock::now();
    link->Close();
    if (status != StatusRecord{}) {
        status = {};
        const StatusRecord copy = status;
        CallWindow([&copy](IObdWindow& w) { w.ShowStandStatus(copy); });
    }
    const auto limit = std::chrono::duration_cast<std::chrono::seconds>(kSilentLinkLimit);
    BeginOutage(silent ? SilentLinkText(LinkName(), static_cast<int>(limit.count()))
                       : LinkLostText(LinkName()),
                since);
    if (link->IsSerial())
        return Pause(kSerialRetry);
    // A connection taken and closed again before any reply (a converter
    // that serves another client) is made again no faster than a refused one.
    const auto again = link->openedAt + kRefusedPause;
    if (link->answeredSinceOpen || Clock::now() >= again)
        return true;
    return Pause(std::chrono::ceil<std::chrono::milliseconds>(again - Clock::now()));
}

void TObdThread::BeginOutage(const std::string& text, Clock::time_point since) {
    if (outage_)
        return;
    outage_ = true;
    outageSince_ = since;
    SetStatusText(0, text);
    Report(text);
    CallWindow([&text](IObdWindow& w) { w.AddMessage(text); });
}

void TObdThread::EndOutage() {
    if (!outage_)
        return;
    outage_ = false;
    const auto lasted = std::chrono::ceil<std::chrono::seconds>(Clock::now() - outageSince_);
    const std::string text = LinkBackText(LinkName(), static_cast<int>(lasted.count()));
    Report(text);
    CallWindow([&text](IObdWindow& w) { w.AddMessage(text); });
}

void TObdThread::Escaped(const std::string& text) {
    renewLink_ = true;
    ShowProgress({}, 0);
    SetStatusText(0, text);
    Report(text);
    CallWindow([&text](IObdWindow& w) { w.AddMessage(text); });
}

// Opens the link and tries again until it is open: a TCP stand about every
// 2 s, a serial port about every second. False on termination (or for a
// link that can never open).
bool TObdThread::OpenLink() {
    link->Close();
    SetStatusText(0, kOpening);
    PostDebugLine(kOpening);
    SetLed(0);
    std::string shown;
    for (;;) {
        if (Terminated())
            return false;
        const bool started = link->Open();
        if (started && WaitConnected())
            break;
        if (link->IsSerial()) {
            ShowOpenFailure(shown);
            if (!Pause(kSerialRetry))
                return false;
        } else if (!link->IsTcp() || !Pause(started ? kReopenPause : kRefusedPause)) {
            return false;
        }
    }
    SetStatusText(0, kPortOk);
    PostDebugLine(kPortOk);
    return !Terminated();
}

// Says why the serial port did not open, once for each reason in a row. A
// port the account may not use, or one another program holds, also gets a
// line in the message list: which device, and what to do about it.
void TObdThread::ShowOpenFailure(std::string& shown) {
    const int error = link->serial->openError;
    const std::string device = link->serial->DevicePath();
    const std::string reason = std::to_string(error) + " " + device;
    if (reason == shown)
        return;
    shown = reason;
    if (!IsAdvisedOpenError(error)) {
        const std::string text = SerialOpenFailedText(link->comPort, device, error);
        SetStatusText(0, text);
        Report(text);
        return;
    }
    const SerialPortAdvice advice = AdviseOnSerialPort(GatherSerialPortFacts(link->comPort, device, error));
    SetStatusText(0, advice.brief);
    Report(advice.full);
    CallWindow([&advice](IObdWindow& w) { w.AddMessage(advice.full); });
}

// A TCP connect finishes in the background; give it 1.5 s.
bool TObdThread::WaitConnected() {
    if (link->IsOpen())
        return true;
    if (!link->IsTcp())
        return false;
    for (int i = 0; i < kConnectSteps; ++i) {
        if (!Pause(kConnectStep))
            return false;
        if (link->IsOpen())
            return true;
    }
    return false;
}

bool TObdThread::Pause(std::chrono::milliseconds time) {
    std::unique_lock lock(pauseMutex_);
    return !pauseWake_.wait_for(lock, time, [this] { return Terminated(); });
}

void TObdThread::PollLoop() {
    while (!link->linkBroken && !renewLink_) {
        if (Terminated()) {
            link->Close();
            return;
        }
        lastPollTick = Clock::now();
        Poll();
        IdleUntil(lastPollTick + kPollPeriod);
    }
}

// Runs tasks until the next poll is due; a task still running then delays it.
void TObdThread::IdleUntil(Clock::time_point next) {
    for (;;) {
        RunTasks();
        if (Terminated() || renewLink_ || Clock::now() >= next)
            return;
        tasks.WaitUntil(next, terminated_);
    }
}

TObdThread::StatusReply TObdThread::AskStatus(uint8_t* reply, size_t length) {
    MakeShortRequest('S', reply);
    if (!link->Exchange(reply, 2, reply, length, 0))
        return StatusReply::None;
    if (CheckCS('S', reply, length))
        return StatusReply::Good;
    LogLine("Стенд: Ошибка CS");
    return StatusReply::Spoiled;
}

bool TObdThread::Poll() {
    uint8_t reply[15] = {};
    StatusReply got = AskStatus(reply, sizeof reply);
    // A reply garbled on a noisy line is asked for again at once: waiting a
    // whole poll period would leave the stand's state unseen that long.
    if (got == StatusReply::Spoiled && !link->linkBroken)
        got = AskStatus(reply, sizeof reply);
    if (got == StatusReply::Good) {
        SetStatusText(1, "Стенд: OK");
        EndOutage();
    } else {
        std::memset(reply, 0, sizeof reply);
        const bool none = got == StatusReply::None;
        SetStatusText(1, none ? "Стенд: Нет ответа" : "Стенд: CS Error");
        if (none)
            LogLine("Стенд: Нет ответа");
    }
    std::memcpy(status.data(), reply, status.size());
    const StatusRecord copy = status;
    CallWindow([&copy](IObdWindow& w) { w.ShowStandStatus(copy); });
    return got == StatusReply::Good;
}

void TObdThread::RunTasks() {
    TASK task;
    // After a task that threw, the rest wait for the fresh link.
    while (!renewLink_ && tasks.Take(task)) {
        if (Terminated())
            return;
        taskOk = false;
        RunGuarded(task);
        ++tasksRun_;
        window_->Notify();
    }
}

void TObdThread::RunGuarded(const TASK& task) {
    try {
        PrepareTask(task);
        RunTask(task);
    } catch (const std::exception& e) {
        Escaped(TaskEscapedText(task.code, task.a, task.b, e.what()));
    } catch (...) {
        Escaped(TaskEscapedText(task.code, task.a, task.b, {}));
    }
}

void TObdThread::PrepareTask(const TASK& task) {
    if (task.code >= taskWriteTestFirmware && task.code <= taskCompareBootloader)
        firmwareFileName = task.path;
    if (task.code == taskStandUpdate) {
        const size_t length = std::min(task.image.size(), kMaxStandImage);
        image.assign(task.image.begin(), task.image.begin() + static_cast<std::ptrdiff_t>(length));
        imageLength = static_cast<int32_t>(length);
    }
}

void TObdThread::RunTask(const TASK& task) {
    using Operation = void (TObdThread::*)(const TASK&);
    static constexpr std::array<Operation, taskCodeCount> kOperations{
        &TObdThread::TaskReadFlash,           // 0
        &TObdThread::TaskWriteFlash,          // 1
        &TObdThread::TaskStandUpdate,         // 2
        &TObdThread::TaskFlashChecksums,      // 3
        &TObdThread::TaskReadPage,            // 4
        &TObdThread::TaskApplyUpdate,         // 5
        &TObdThread::TaskAt25Info,            // 6
        &TObdThread::TaskWriteTestFirmware,   // 7
        &TObdThread::TaskCompareTestFirmware, // 8
        &TObdThread::TaskWriteMainFirmware,   // 9
        &TObdThread::TaskCompareMainFirmware, // 10
        &TObdThread::TaskWriteBootloader,     // 11
        &TObdThread::TaskCompareBootloader,   // 12
        &TObdThread::TaskReadConfig,          // 13
        &TObdThread::TaskWriteEeprom,         // 14
        &TObdThread::TaskEraseSector,         // 15
        &TObdThread::TaskReadEeprom,          // 16
        &TObdThread::Task200Hz,               // 17
        &TObdThread::TaskU12,                 // 18
        &TObdThread::TaskDsPicId,             // 19
        &TObdThread::TaskReadDsPic,           // 20
        &TObdThread::TaskDsPicConfig,         // 21
        &TObdThread::TaskEraseDsPic,          // 22
        &TObdThread::TaskProgramDsPic,        // 23
        &TObdThread::TaskConfigByte,          // 24
        &TObdThread::TaskTestImageCs,         // 25
        &TObdThread::TaskMainImageCs,         // 26
        &TObdThread::TaskBootImageCs,         // 27
        &TObdThread::TaskReadAdc,             // 28
        &TObdThread::TaskReadCurrents,        // 29
        &TObdThread::TaskReadImei,            // 30
        &TObdThread::TaskSendS,               // 31
        &TObdThread::TaskFetchUartText,       // 32
        &TObdThread::TaskSendUartText,        // 33
    };
    if (task.code < 0 || task.code >= taskCodeCount)
        return; // unknown codes are taken and ignored
    (this->*kOperations[static_cast<size_t>(task.code)])(task);
}

void TObdThread::PostDebugLine(const std::string& text) {
    message = text;
    CallWindow([&text](IObdWindow& w) { w.AddDebugLine(text); });
}

void TObdThread::LogLine(const std::string& text) {
    if (protocolLog)
        protocolLog->Write(text);
}

void TObdThread::Report(const std::string& text) {
    PostDebugLine(text);
    LogLine(text);
}

std::string TObdThread::ImeiText() const {
    std::string text;
    for (size_t i = 0; i < 15; ++i) {
        const uint8_t b = imei[i];
        text += b <= 9 ? static_cast<char>('0' + b) : static_cast<char>(b);
    }
    // The stand's bytes are Windows-1251; memory holds UTF-8.
    return Cp1251ToUtf8(text);
}

bool TObdThread::CallWindow(const WindowCalls::Call& call) {
    return window_->Run(call);
}

void TObdThread::SetStatusText(int panel, const std::string& text) {
    message = text;
    CallWindow([panel, &text](IObdWindow& w) { w.SetStatusText(panel, text); });
}

void TObdThread::SetLed(int picture) {
    value = picture;
    CallWindow([picture](IObdWindow& w) { w.SetLed(picture); });
}

void TObdThread::ShowProgress(const std::string& caption, int maximum) {
    message = caption;
    value = maximum;
    CallWindow([&caption, maximum](IObdWindow& w) { w.ShowProgress(caption, maximum); });
}

bool TObdThread::SetProgress(int position) {
    value = position;
    bool breakRequested = false;
    CallWindow([position, &breakRequested](IObdWindow& w) { breakRequested = w.SetProgress(position); });
    abort = breakRequested;
    return abort;
}

void TObdThread::ShowInfo(const std::string& text) {
    message = text;
    CallWindow([&text](IObdWindow& w) { w.ShowInfo(text); });
}

void TObdThread::ShowError(const std::string& text) {
    message = text;
    CallWindow([&text](IObdWindow& w) { w.ShowError(text); });
}

void TObdThread::ShowUpdateResult(const std::string& text) {
    message = text;
    CallWindow([&text](IObdWindow& w) { w.ShowUpdateResult(text); });
}

void StopWorker(std::unique_ptr<TObdThread>& worker) {
    if (!worker)
        return;
    worker->Terminate();
    worker->WaitFor();
    worker.reset();
}

} // namespace kelvo
