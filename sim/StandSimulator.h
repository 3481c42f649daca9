#pragma once
// A simulated test stand controller serving one line (TCP or pseudo-terminal)
// on a thread of its own. Every control call is safe from any thread.
#include "FaultInjector.h"
#include "SimOptions.h"
#include "SimStats.h"
#include "StandCore.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kelvo {

class SimEndpoint;
class SimStateFile;

enum class SimMemory { Flash, Eeprom, At25 };

class StandSimulator {
public:
    explicit StandSimulator(SimOptions options);
    ~StandSimulator();
    StandSimulator(const StandSimulator&) = delete;
    StandSimulator& operator=(const StandSimulator&) = delete;

    // Opens the line and starts serving; false with a reason when it cannot.
    bool Start(std::string* error);
    // Stops serving, saves the memories when a state file is set. Idempotent.
    void Stop();
    bool Running() const { return thread_.joinable(); }

    uint16_t Port() const;
    std::string SlavePath() const;

    void SetState(uint8_t state);
    void SetStage(uint8_t stage);
    void SetFaultMask(uint32_t mask);
    void SetCurrents(uint16_t current, uint16_t current0);
    bool RunScenario(const std::string& nameOrPath, std::string* error);
    std::string ScenarioName() const;
    void SetChip(ChipKind kind);
    void QueueBoardText(const std::string& text);
    // Pretends a board passed and its IMEI was read; returns the IMEI.
    std::string NewImei();
    std::string Imei() const;

    void InjectFault(const FaultRule& rule);
    void ClearFaults();
    // Closes the TCP connection as a stand losing its link would; reset: with
    // a reset, as a TCP converter that reboots.
    void DropClient(bool reset = false);
    // Pulls the serial line out (a USB adapter unplugged): the pseudo-terminal
    // goes, so the program's port hangs up, and so does the link path. False
    // for a TCP simulator or a line already out.
    bool Unplug();
    // Plugs it back: a new pseudo-terminal behind the same link path.
    bool Replug(std::string* error);
    bool Plugged() const;
    // The line falls silent, as a converter that lost power: nothing is read,
    // nothing is sent, nothing is closed (no FIN, no RST), and new TCP
    // clients wait in the listen queue. Silent(false) speaks again. The
    // stand's own time goes on.
    void Silence(bool silent);
    // Stops the running scenario where it stands (the status stays).
    void FreezeScenario();

    StandStatus Status() const;
    // The U12 level code last set with 'u', the 200 Hz signal ('H'), and
    // the parameter of the last 's'.
    uint8_t U12Level() const;
    bool Signal200Hz() const;
    uint8_t SParameter() const;
    SimStats Stats() const;
    // Bytes of a memory; addresses wrap at the memory's size.
    std::vector<uint8_t> ReadMemory(SimMemory memory, uint32_t address, uint32_t length) const;
    void WriteMemory(SimMemory memory, uint32_t address, const std::vector<uint8_t>& bytes);
    bool At25Busy() const;
    bool At25SectorProtected(unsigned sector) const;
    bool SaveState(std::string* error);

private:
    struct PendingReply {
        SimTime due;
        std::vector<uint8_t> bytes;
        bool drop = false;
        bool reset = false;
        int statusState = -1; // an unspoilt status reply: the state it carries
        SimTime received{};   // when its request was taken
    };

    bool OpenLine(std::string* error);
    bool LoadState(std::string* error);
    void Loop();
    SimDuration PollTimeout(SimTime now) const;
    void Wake();
    void ReadInput(SimTime now);
    void Flush();
    void AcceptClient();
    // A new connection (or plug-in): what went out before proves nothing now.
    void NewLine();
    void CloseClient(bool reset = false);
    void NoteReplySent(const PendingReply& reply, bool outOfStep, SimTime now);
    void Process(SimTime now);
    void ServeRequests(SimTime now);
    void HandleRequest(const std::vector<uint8_t>& request, SimTime now);
    void ApplyFault(FaultKind kind, PendingReply& reply, uint8_t code);
    SimDuration LineTime(size_t bytes) const;
    void SaveIfDue(SimTime now);

    SimOptions options_;
    mutable std::mutex mutex_;
    std::unique_ptr<StandCore> core_;
    std::unique_ptr<SimEndpoint> endpoint_;
    std::unique_ptr<SimStateFile> stateFile_;
    FaultInjector faults_;
    SimStats stats_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    int wakeFd_ = -1;

    std::vector<uint8_t> input_;
    SimTime lastInput_{};
    std::optional<PendingReply> pending_;
    std::vector<uint8_t> output_;
    SimTime lastSave_{};
    // Counts connections (and plug-ins): a request confirms only what went
    // out on its own connection.
    uint64_t lineGeneration_ = 0;
    int sentState_ = -1;
    uint64_t sentGeneration_ = 0;
    bool afterOutOfStep_ = false;
    bool silent_ = false;
    // Since when a fault struck from outside is over (see SimStats::healMs).
    std::optional<SimTime> healMark_;
    void MarkFaultEnd();
};

} // namespace kelvo
