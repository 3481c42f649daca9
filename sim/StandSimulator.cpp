/*
 * Runs a StandCore behind a PTY or TCP line on one worker thread. Loop waits in ppoll on an
 * eventfd, the line and the listen socket, and reads bytes into input_. ServeRequests cuts them
 * into requests for the core, and each answer waits in pending_ until due (core work, line time,
 * any fault delay), then goes to output_. Only one reply is pending at a time, so later requests
 * wait in input_. Control calls from other threads take mutex_, change the core or the line, then
 * Wake the loop so it recomputes its timeout. A prompt, in-step status reply lets the next request
 * mark its state as seen.
 */
#include "StandSimulator.h"

#include "RequestFramer.h"
#include "SimEndpoint.h"
#include "SimPacket.h"
#include "SimStateFile.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace kelvo {

namespace {

// A UART's buffers are small: what nobody picks up is lost.
constexpr size_t kInputLimit = 64 * 1024;
// A reply that would take output_ past 64 KiB is discarded whole.
constexpr size_t kOutputLimit = 64 * 1024;
// Upper bound of one wait, only a safety net: every real event has its deadline.
constexpr SimDuration kLongestWait = std::chrono::seconds(1);
// Appended after the reply by the ExtraBytes fault.
constexpr std::array<uint8_t, 2> kExtraBytes = {0x00, 0xFF};
// A status reply that took longer to go out proves nothing of being read:
// the program may have given up waiting for it.
constexpr SimDuration kPromptReply = std::chrono::milliseconds(100);

// Clamps a past time to zero so that ppoll never gets a negative wait.
SimDuration Until(SimTime now, SimTime when) {
    return when <= now ? SimDuration::zero() : when - now;
}

// Splits into seconds and nanoseconds: 1.5 s becomes {1, 500000000}.
timespec ToTimespec(SimDuration d) {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
    return timespec{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

// Any memory other than flash and EEPROM is the AT25.
size_t MemorySize(SimMemory memory) {
    switch (memory) {
    case SimMemory::Flash:
        return StandCore::kFlashSize;
    case SimMemory::Eeprom:
        return StandCore::kEepromSize;
    default:
        return At25Flash::kSize;
    }
}

} // namespace

StandSimulator::StandSimulator(SimOptions options)
    : options_(std::move(options)), core_(std::make_unique<StandCore>(options_, SimClock::now())),
      faults_(options_.seed) {}

StandSimulator::~StandSimulator() {
    Stop();
}

// Loads the saved memories before starting the scenario and opens the line last. If the eventfd or
// the line fails, both are released so that Start can be called again. The worker thread starts
// only after every step succeeds.
bool StandSimulator::Start(std::string* error) {
    if (Running()) {
        if (error)
            *error = "already running";
        return false;
    }
    if (!LoadState(error))
        return false;
    if (!core_->RunScenario(options_.scenario, SimClock::now(), error))
        return false;
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd_ < 0 || !OpenLine(error)) {
        if (wakeFd_ >= 0)
            ::close(wakeFd_);
        wakeFd_ = -1;
        endpoint_.reset();
        return false;
    }
    stopping_ = false;
    lastSave_ = SimClock::now();
    thread_ = std::thread([this] { Loop(); });
    return true;
}

bool StandSimulator::LoadState(std::string* error) {
    if (options_.statePath.empty())
        return true;
    stateFile_ = std::make_unique<SimStateFile>(options_.statePath);
    // When a state file exists, its contents are loaded first. The options' stand number then
    // overrides what it held, and so does the version when versionMajor is 0 or more.
    if (stateFile_->Exists()) {
        if (!stateFile_->Load(*core_, error))
            return false;
        core_->ApplyStandNumber(options_.standNumber);
        if (options_.versionMajor >= 0)
            core_->SetVersion(
                {static_cast<uint8_t>(options_.versionMajor), static_cast<uint8_t>(options_.versionMinor)});
    }
    // Written at once so that a bad path shows now, not at the first change.
    return stateFile_->Save(*core_, error);
}

bool StandSimulator::OpenLine(std::string* error) {
    endpoint_ = std::make_unique<SimEndpoint>();
    if (options_.transport == SimTransport::Pty)
        return endpoint_->OpenPty(options_.linkPath, error);
    return endpoint_->OpenTcp(options_.host, options_.port, error);
}

// Does nothing unless the thread runs. The thread is woken and joined before the mutex is taken,
// since the loop locks it on each pass. The last save ignores errors and the dirty flag.
void StandSimulator::Stop() {
    if (!thread_.joinable())
        return;
    stopping_ = true;
    Wake();
    thread_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    endpoint_.reset();
    ::close(wakeFd_);
    wakeFd_ = -1;
    if (stateFile_)
        stateFile_->Save(*core_, nullptr);
}

// Adds one to the eventfd counter; several wakes before the loop reads collapse into one.
void StandSimulator::Wake() {
    if (wakeFd_ >= 0) {
        uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
    }
}

uint16_t StandSimulator::Port() const {
    return endpoint_ ? endpoint_->Port() : 0;
}

std::string StandSimulator::SlavePath() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return endpoint_ ? endpoint_->SlavePath() : std::string();
}

// The poll set is built under the lock, and the lock is released for the wait so that control
// calls can run meanwhile. While silent_, the line and the listen socket are left out, so incoming
// bytes stay unread. POLLOUT is asked for only while output_ has bytes.
void StandSimulator::Loop() {
    while (!stopping_) {
        pollfd fds[3];
        nfds_t n = 0;
        int ioIndex = -1, listenIndex = -1;
        SimTime now = SimClock::now();
        SimDuration timeout{};
        {
            std::lock_guard<std::mutex> lock(mutex_);
            fds[n++] = {wakeFd_, POLLIN, 0};
            if (endpoint_->IoFd() >= 0 && !silent_) {
                ioIndex = static_cast<int>(n);
                fds[n++] = {endpoint_->IoFd(), static_cast<short>(POLLIN | (output_.empty() ? 0 : POLLOUT)),
                            0};
            }
            if (endpoint_->ListenFd() >= 0 && !silent_) {
                listenIndex = static_cast<int>(n);
                fds[n++] = {endpoint_->ListenFd(), POLLIN, 0};
            }
            timeout = PollTimeout(now);
        }
        timespec wait = ToTimespec(timeout);
        // An interrupted wait goes round again; any other error ends the loop.
        int ready = ::ppoll(fds, n, &wait, nullptr);
        if (ready < 0 && errno != EINTR)
            break;
        std::lock_guard<std::mutex> lock(mutex_);
        now = SimClock::now();
        if (fds[0].revents & POLLIN) {
            uint64_t count;
            [[maybe_unused]] ssize_t r = ::read(wakeFd_, &count, sizeof count);
        }
        // A control call during the wait may have closed or replaced the descriptor, so events are
        // taken only if it is still the one polled.
        if (ioIndex >= 0 && endpoint_->IoFd() == fds[ioIndex].fd) {
            if (fds[ioIndex].revents & (POLLIN | POLLHUP | POLLERR))
                ReadInput(now);
            if ((fds[ioIndex].revents & POLLOUT) && endpoint_->IoFd() >= 0)
                Flush();
        }
        if (listenIndex >= 0 && (fds[listenIndex].revents & POLLIN))
            AcceptClient();
        // Runs on every pass, timeouts included, so that due replies and scenario steps are
        // handled.
        Process(now);
    }
}

// Takes the earliest of one second, the pending reply's due time (or, with none pending, the end
// of the frame gap after the last input), the scenario deadline and the next save. E.g. a reply
// due in 40 ms and a step in 10 ms give 10 ms.
SimDuration StandSimulator::PollTimeout(SimTime now) const {
    SimDuration timeout = kLongestWait;
    // A reply or a request held up by a silence waits for its end.
    if (!silent_ && pending_)
        timeout = std::min(timeout, Until(now, pending_->due));
    else if (!silent_ && !input_.empty())
        timeout = std::min(timeout, Until(now, lastInput_ + std::chrono::milliseconds(options_.frameGapMs)));
    if (auto deadline = core_->Deadline())
        timeout = std::min(timeout, Until(now, *deadline));
    if (stateFile_ && core_->Dirty())
        timeout =
            std::min(timeout, Until(now, lastSave_ + std::chrono::milliseconds(options_.saveIntervalMs)));
    return timeout;
}

// Drains the descriptor until it would block; a chunk that would pass 64 KiB is dropped but still
// renews lastInput_. End of stream or an error closes a TCP client; a PTY stays open.
void StandSimulator::ReadInput(SimTime now) {
    uint8_t buffer[4096];
    for (;;) {
        ssize_t n = endpoint_->Read(buffer, sizeof buffer);
        if (n > 0) {
            if (input_.size() + static_cast<size_t>(n) <= kInputLimit)
                input_.insert(input_.end(), buffer, buffer + n);
            lastInput_ = now;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        // End of stream or a broken connection: the client has gone.
        if (!endpoint_->IsPty())
            CloseClient();
        return;
    }
}

// Writes as much as the endpoint takes, and the rest waits for POLLOUT. On an error a TCP client
// is closed and counted as a drop, while a PTY's output is discarded.
void StandSimulator::Flush() {
    while (!output_.empty()) {
        ssize_t n = endpoint_->Write(output_.data(), output_.size());
        if (n > 0) {
            output_.erase(output_.begin(), output_.begin() + n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (!endpoint_->IsPty()) {
            CloseClient();
            ++stats_.drops;
        }
        output_.clear();
        return;
    }
}

// Accepts until none are waiting. Each served client starts a new line generation with empty
// buffers and no pending reply, so nothing of the previous client reaches it.
void StandSimulator::AcceptClient() {
    for (;;) {
        switch (endpoint_->Accept()) {
        case SimEndpoint::Accepted::None:
            return;
        case SimEndpoint::Accepted::Refused:
            ++stats_.refused;
            break;
        case SimEndpoint::Accepted::Served:
            ++stats_.connections;
            NewLine();
            input_.clear();
            output_.clear();
            pending_.reset();
            break;
        }
    }
}

// The generation keeps a status sent on one connection from being confirmed by a request on
// another.
void StandSimulator::NewLine() {
    ++lineGeneration_;
    afterOutOfStep_ = false;
}

void StandSimulator::CloseClient(bool reset) {
    endpoint_->DropClient(reset);
    NewLine();
    input_.clear();
    output_.clear();
    pending_.reset();
}

// The core catches up first so that replies reflect the scenario at now. While silent, only saving
// happens. Otherwise a due reply goes out, and a drop or reset fault then closes a TCP client.
void StandSimulator::Process(SimTime now) {
    core_->Tick(now);
    if (silent_) {
        SaveIfDue(now);
        return;
    }
    if (pending_ && pending_->due <= now) {
        PendingReply reply = std::move(*pending_);
        pending_.reset();
        if (!reply.bytes.empty()) {
            // The program has asked again before this reply went out: it has
            // given up on it, and will take it for the answer to the newer request.
            const bool outOfStep = !input_.empty() || endpoint_->Readable() > 0;
            ++stats_.replies;
            // An overflowing reply is discarded, yet it is still counted and noted as sent.
            if (output_.size() + reply.bytes.size() <= kOutputLimit)
                output_.insert(output_.end(), reply.bytes.begin(), reply.bytes.end());
            Flush();
            NoteReplySent(reply, outOfStep, now);
        }
        if ((reply.drop || reply.reset) && !endpoint_->IsPty()) {
            CloseClient(reply.reset);
            ++(reply.reset ? stats_.resets : stats_.drops);
        }
    }
    ServeRequests(now);
    SaveIfDue(now);
}

// Which status reply the next request may confirm. Not one that went out late
// (the program may have stopped waiting for it), nor one sent out of step
// with the program's requests, nor the one after either: the program may
// have read the stray reply in its place and will discard it unread. A late
// reply whose newer request had not yet arrived when it went out is as
// stray as one that crossed it.
void StandSimulator::NoteReplySent(const PendingReply& reply, bool outOfStep, SimTime now) {
    // Prompt means sent within 100 ms of the request: a reply received at t and sent at t + 150 ms
    // confirms nothing, and it also bars the next reply.
    const bool prompt = now - reply.received <= kPromptReply;
    const bool inStep = !outOfStep && prompt && !afterOutOfStep_;
    afterOutOfStep_ = outOfStep || !prompt;
    // A state is offered for confirmation only when the whole reply has left output_ and the line
    // is still open.
    sentState_ = reply.statusState >= 0 && inStep && output_.empty() && endpoint_->IoFd() >= 0
                     ? reply.statusState
                     : -1;
    sentGeneration_ = lineGeneration_;
    // Heal time runs from MarkFaultEnd to the first prompt status reply not sent out of step.
    if (healMark_ && reply.statusState >= 0 && prompt && !outOfStep) {
        stats_.healMs = std::chrono::duration_cast<std::chrono::milliseconds>(now - *healMark_).count();
        healMark_.reset();
    }
}

void StandSimulator::MarkFaultEnd() {
    healMark_ = SimClock::now();
    // Stays -1 until a status reply measures the heal time.
    stats_.healMs = -1;
    core_->SetLineDown(false, *healMark_);
}

// Setting the current value again does nothing. Ending a silence first marks the fault end, which
// already reports the line back up, before SetLineDown is called with false again.
void StandSimulator::Silence(bool silent) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (silent == silent_)
        return;
    silent_ = silent;
    if (silent)
        ++stats_.silences;
    else
        MarkFaultEnd();
    core_->SetLineDown(silent, SimClock::now());
    Wake();
}

void StandSimulator::ServeRequests(SimTime now) {
    // One request is cut at a time, and none while a reply is pending, so requests are answered
    // strictly in order.
    while (!pending_ && !input_.empty() && endpoint_->IoFd() >= 0) {
        Frame frame = FrameRequest(input_.data(), input_.size());
        // An unknown code leaves no way to find the next frame, so all input is discarded.
        if (frame.kind == Frame::Kind::Unknown) {
            ++stats_.unknownCode;
            input_.clear();
            return;
        }
        if (frame.kind == Frame::Kind::NeedMore) {
            // A partial frame waits for more bytes until frameGapMs have passed since the last
            // input, then is discarded as incomplete.
            if (now - lastInput_ >= std::chrono::milliseconds(options_.frameGapMs)) {
                ++stats_.incomplete;
                input_.clear();
            }
            return;
        }
        std::vector<uint8_t> request(input_.begin(), input_.begin() + static_cast<long>(frame.length));
        input_.erase(input_.begin(), input_.begin() + static_cast<long>(frame.length));
        HandleRequest(request, now);
    }
}

void StandSimulator::HandleRequest(const std::vector<uint8_t>& request, SimTime now) {
    if (!CheckCS(request[0], request.data(), request.size())) {
        // Whatever follows a corrupted request cannot be trusted to frame.
        ++stats_.badChecksum;
        input_.clear();
        return;
    }
    // During a restart, requests are consumed and ignored, with no reply.
    if (core_->Restarting(now)) {
        ++stats_.ignored;
        return;
    }
    ++stats_.requests;
    ++stats_.byCode[request[0]];
    // The program asks again on the connection that carried the last status:
    // it has taken that status in.
    if (sentState_ >= 0 && sentGeneration_ == lineGeneration_)
        core_->NoteStateSeen(static_cast<uint8_t>(sentState_));
    // Cleared at every request, so a status can be confirmed at most once.
    sentState_ = -1;
    CoreReply reply = core_->Handle(request.data(), request.size(), now);
    if (reply.bytes.empty()) {
        ++stats_.ignored;
        return;
    }
    // The reply is due after the core's work plus ten bit times for each byte of request and
    // reply. At 9600 baud, 10 + 20 bytes add 31.25 ms.
    PendingReply pending{now + reply.work + LineTime(request.size() + reply.bytes.size()),
                         std::move(reply.bytes)};
    pending.received = now;
    // Only a status reply that no fault touched records its state, taken from reply byte 1, so a
    // faulted one never confirms a state.
    if (auto fault = faults_.Pick(request[0])) {
        ++stats_.faults;
        ++stats_.faultsByKind[static_cast<size_t>(*fault)];
        ApplyFault(*fault, pending, request[0]);
    } else if (request[0] == 'S') {
        pending.statusState = pending.bytes[1];
    }
    pending_ = std::move(pending);
}

// Changes the pending reply as the fault says. Faults that clear the bytes make the stand silent
// for this request, and Drop and Reset also close a TCP client when the reply is due.
void StandSimulator::ApplyFault(FaultKind kind, PendingReply& reply, uint8_t code) {
    auto& bytes = reply.bytes;
    switch (kind) {
    case FaultKind::NoReply:
        bytes.clear();
        break;
    case FaultKind::ShortReply:
        // Replies here are never empty, since an empty core reply returns before a fault is
        // picked.
        bytes.pop_back();
        break;
    case FaultKind::BadChecksum:
        bytes.back() = static_cast<uint8_t>(bytes.back() + 1);
        break;
    case FaultKind::WrongCode:
        // Only the code is wrong: the checksum still adds up.
        bytes[0] = static_cast<uint8_t>(code ^ 0x20);
        // 'U' answers with two fixed bytes that Apply never seals, so no checksum is set for it.
        if (code != 'U')
            SetCS(bytes.data(), bytes.size());
        break;
    case FaultKind::ExtraBytes:
        bytes.insert(bytes.end(), kExtraBytes.begin(), kExtraBytes.end());
        break;
    case FaultKind::Delay:
        reply.due += std::chrono::milliseconds(options_.faultDelayMs);
        break;
    case FaultKind::Drop:
        bytes.clear();
        reply.drop = true;
        break;
    case FaultKind::Reset:
        bytes.clear();
        reply.reset = true;
        break;
    }
}

// A baud of 0 or less removes line time altogether.
SimDuration StandSimulator::LineTime(size_t bytes) const {
    if (options_.baud <= 0)
        return SimDuration::zero();
    // 8N1: ten bit times per byte.
    auto seconds = std::chrono::duration<double>(static_cast<double>(bytes) * 10.0 / options_.baud);
    return std::chrono::duration_cast<SimDuration>(seconds);
}

// Saves only when the core is dirty and at least saveIntervalMs after the last save. The flag is
// cleared first, so a failed save is not retried until the memories change again.
void StandSimulator::SaveIfDue(SimTime now) {
    if (!stateFile_ || !core_->Dirty() ||
        now - lastSave_ < std::chrono::milliseconds(options_.saveIntervalMs))
        return;
    core_->ClearDirty();
    lastSave_ = now;
    stateFile_->Save(*core_, nullptr);
}

// Saves at once, whatever the interval, and starts the interval again.
bool StandSimulator::SaveState(std::string* error) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!stateFile_) {
        if (error)
            *error = "no state file";
        return false;
    }
    core_->ClearDirty();
    lastSave_ = SimClock::now();
    return stateFile_->Save(*core_, error);
}

void StandSimulator::SetState(uint8_t state) {
    std::lock_guard<std::mutex> lock(mutex_);
    core_->SetState(state);
    Wake();
}

void StandSimulator::SetStage(uint8_t stage) {
    std::lock_guard<std::mutex> lock(mutex_);
    core_->SetStage(stage);
    Wake();
}

void StandSimulator::SetFaultMask(uint32_t mask) {
    std::lock_guard<std::mutex> lock(mutex_);
    core_->SetFaultMask(mask);
    Wake();
}

void StandSimulator::SetCurrents(uint16_t current, uint16_t current0) {
    std::lock_guard<std::mutex> lock(mutex_);
    core_->SetCurrents(current, current0);
    Wake();
}

bool StandSimulator::RunScenario(const std::string& nameOrPath, std::string* error) {
    std::lock_guard<std::mutex> lock(mutex_);
    bool ok = core_->RunScenario(nameOrPath, SimClock::now(), error);
    Wake();
    return ok;
}

std::string StandSimulator::ScenarioName() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return core_->ScenarioName();
}

void StandSimulator::SetChip(ChipKind kind) {
    std::lock_guard<std::mutex> lock(mutex_);
    core_->SetChip(kind);
}

void StandSimulator::QueueBoardText(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    core_->QueueBoardText(text);
}

std::string StandSimulator::NewImei() {
    std::lock_guard<std::mutex> lock(mutex_);
    return core_->NewImei();
}

std::string StandSimulator::Imei() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return core_->Imei();
}

void StandSimulator::InjectFault(const FaultRule& rule) {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.Add(rule);
}

void StandSimulator::ClearFaults() {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.Clear();
}

// Only a connected TCP client can be dropped; the drop counts as a drop or a reset and starts heal
// timing.
void StandSimulator::DropClient(bool reset) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (endpoint_ && !endpoint_->IsPty() && endpoint_->IoFd() >= 0) {
        CloseClient(reset);
        ++(reset ? stats_.resets : stats_.drops);
        MarkFaultEnd();
        Wake(); // the loop may be waiting on the closed descriptor
    }
}

// Works only in PTY mode while the PTY is open. The line stays down, with buffers and the pending
// reply cleared, until Replug.
bool StandSimulator::Unplug() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!endpoint_ || options_.transport != SimTransport::Pty || !endpoint_->IsPty())
        return false;
    endpoint_->Close();
    NewLine();
    ++stats_.unplugs;
    core_->SetLineDown(true, SimClock::now());
    input_.clear();
    output_.clear();
    pending_.reset();
    Wake(); // the loop may be waiting on the closed descriptor
    return true;
}

// Needs an unplugged PTY; a new generation and the fault end are marked even if reopening fails.
bool StandSimulator::Replug(std::string* error) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!endpoint_ || options_.transport != SimTransport::Pty || endpoint_->IsPty()) {
        if (error)
            *error = "the line is not out";
        return false;
    }
    const bool ok = endpoint_->OpenPty(options_.linkPath, error);
    NewLine();
    MarkFaultEnd();
    Wake();
    return ok;
}

// In TCP mode an existing endpoint counts as plugged.
bool StandSimulator::Plugged() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return endpoint_ && (options_.transport != SimTransport::Pty || endpoint_->IsPty());
}

void StandSimulator::FreezeScenario() {
    std::lock_guard<std::mutex> lock(mutex_);
    core_->Freeze();
    Wake();
}

// Ticks the core first so that the status includes the steps due by now.
StandStatus StandSimulator::Status() const {
    std::lock_guard<std::mutex> lock(mutex_);
    core_->Tick(SimClock::now());
    return core_->Status();
}

SimStats StandSimulator::Stats() const {
    std::lock_guard<std::mutex> lock(mutex_);
    SimStats s = stats_;
    s.cycles = core_->Cycles();
    s.stateSeen = core_->StateSeen();
    return s;
}

// At most one memory's size is returned, and the address wraps: 8 EEPROM bytes from 1020 are
// 1020..1023, then 0..3.
std::vector<uint8_t> StandSimulator::ReadMemory(SimMemory memory, uint32_t address, uint32_t length) const {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t size = MemorySize(memory);
    const uint8_t* data = memory == SimMemory::Flash    ? core_->Flash().data()
                          : memory == SimMemory::Eeprom ? core_->Eeprom().data()
                                                        : core_->At25().Data();
    std::vector<uint8_t> out(std::min<size_t>(length, size));
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = data[(address + i) % size];
    return out;
}

void StandSimulator::WriteMemory(SimMemory memory, uint32_t address, const std::vector<uint8_t>& bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t size = MemorySize(memory);
    uint8_t* data = memory == SimMemory::Flash    ? core_->Flash().data()
                    : memory == SimMemory::Eeprom ? core_->Eeprom().data()
                                                  : core_->At25().Data();
    // Wraps like ReadMemory; bytes beyond the memory's size write over earlier ones.
    for (size_t i = 0; i < bytes.size(); ++i)
        data[(address + i) % size] = bytes[i];
}

uint8_t StandSimulator::U12Level() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return core_->U12Level();
}

bool StandSimulator::Signal200Hz() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return core_->Signal200Hz();
}

uint8_t StandSimulator::SParameter() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return core_->SParameter();
}

// Busy is judged at the current clock.
bool StandSimulator::At25Busy() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return core_->At25().Busy(SimClock::now());
}

bool StandSimulator::At25SectorProtected(unsigned sector) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return core_->At25().SectorProtected(sector);
}

} // namespace kelvo
