#pragma once
// The stand controller itself, without any transport: its memories, the
// board's dsPIC33, the running scenario and the answer to every request.
// Not thread-safe; StandSimulator serialises all calls.
#include "At25Flash.h"
#include "DsPicChip.h"
#include "ImeiGenerator.h"
#include "ScenarioPlayer.h"
#include "SimClock.h"
#include "SimOptions.h"
#include "SimStats.h"
#include "StandFirmwareImage.h"

#include <array>
#include <cstdint>
#include <deque>
#include <random>
#include <string>
#include <vector>

namespace kelvo {

struct CoreReply {
    std::vector<uint8_t> bytes; // empty: the stand stays silent
    SimDuration work{};         // how long the stand works before it answers
};

struct StandStatus {
    uint8_t state = 255;
    uint8_t stage = 0;
    uint16_t current = 0;  // I, board
    uint16_t current0 = 0; // I0, stand
    uint32_t mask = 0;
    uint8_t standNumber = 1;
    uint8_t versionMajor = 0;
    uint8_t versionMinor = 0;
};

// Where each stored board image lives.
struct ImageArea {
    uint16_t firstPage;
    uint16_t pageCount;
    uint16_t recordAddress; // length and checksum record in EEPROM
    int configAddress;      // configuration record in EEPROM, -1 for none
};
const ImageArea& ImageAreaOf(int kind);

class StandCore : public ScenarioContext {
public:
    static constexpr size_t kFlashSize = 0x10000;
    static constexpr size_t kEepromSize = 1024;
    static constexpr size_t kImeiBytes = 16;

    StandCore(const SimOptions& options, SimTime now);

    // A framed request whose checksum is correct.
    CoreReply Handle(const uint8_t* request, size_t length, SimTime now);
    // Lets the scenario catch up with the clock.
    void Tick(SimTime now) {
        now_ = now;
        player_.Advance(now, *this);
    }
    // The line is down (silent, unplugged) or back (see SimOptions::holdLimitMs).
    void SetLineDown(bool down, SimTime now);
    std::optional<SimTime> Deadline() const { return player_.Deadline(); }
    // While the controller restarts it hears nothing.
    bool Restarting(SimTime now) const { return now < restartUntil_; }

    // The program has taken in this state (see SimOptions::holdUntilSeen).
    void NoteStateSeen(uint8_t state);
    bool StateSeen() const { return stateSeen_; }
    const CycleRecord& Cycles() const { return cycles_; }
    // Stops the scenario where it stands: the status stays as it is.
    void Freeze() { player_.Stop(); }

    // Manual control; each one stops the running scenario.
    void SetState(uint8_t state);
    void SetStage(uint8_t stage);
    void SetFaultMask(uint32_t mask);
    void SetCurrents(uint16_t current, uint16_t current0);
    bool RunScenario(const std::string& nameOrPath, SimTime now, std::string* error);
    std::string ScenarioName() const { return player_.Name(); }

    void QueueBoardText(const std::string& text);
    std::string NewImei();
    std::string Imei() const;
    void SetChip(ChipKind kind) { chip_.SetKind(kind); }
    StandStatus Status();
    // The board supply and signal as the stand's outputs drive them.
    uint8_t U12Level() const { return u12Level_; }
    bool Signal200Hz() const { return signal200Hz_; }
    uint8_t SParameter() const { return sParameter_; }

    // Memories, for persistence, tests and the console.
    std::vector<uint8_t>& Flash() { return flash_; }
    std::vector<uint8_t>& Eeprom() { return eeprom_; }
    At25Flash& At25() { return at25_; }
    DsPicChip& Chip() { return chip_; }
    FirmwareVersion Version() const { return version_; }
    void SetVersion(FirmwareVersion v) { version_ = v; }
    ImeiGenerator& Imeis() { return imeis_; }
    void ApplyStandNumber(int number);
    // Set when a memory changed since the last ClearDirty.
    bool Dirty() const { return dirty_; }
    void ClearDirty() { dirty_ = false; }

    // ScenarioContext
    uint8_t ProgramBoard(int imageKind) override;
    uint8_t CycleFlags() override;
    std::mt19937_64& Random() override { return scenarioRandom_; }

private:
    void LoadFactoryContent();
    void StoreFactoryImage(int kind, uint16_t pages, const char* fileName, uint32_t seed);
    void EnterStep(const ScenarioStep& step);
    void ChangeState(uint8_t state);
    SimDuration Scaled(double standMs) const;
    uint16_t Noisy(uint16_t nominal, double spread);

    CoreReply HandleControl(const uint8_t* request, size_t length, SimTime now);
    CoreReply HandleMemory(const uint8_t* request, size_t length, SimTime now);
    CoreReply HandleChip(const uint8_t* request, size_t length, SimTime now);

    CoreReply StatusReply();
    CoreReply AdcReply(uint8_t channel);
    CoreReply BoardTextReply();
    CoreReply BoardTextSent(const uint8_t* request);
    CoreReply ImeiReply();
    CoreReply FlashRead(const uint8_t* request);
    CoreReply FlashWrite(const uint8_t* request);
    CoreReply EepromRead(const uint8_t* request);
    CoreReply EepromWrite(const uint8_t* request);
    CoreReply SectorErase(const uint8_t* request, SimTime now);
    CoreReply Protect(const uint8_t* request, SimTime now);
    CoreReply PageWrite(const uint8_t* request, SimTime now);
    CoreReply PageRead(const uint8_t* request, SimTime now);
    CoreReply FlashHalf(uint8_t code);
    CoreReply Apply(const uint8_t* request, SimTime now);
    CoreReply At25Pass(const uint8_t* request, size_t length, SimTime now);
    CoreReply StoredImage(uint8_t code);
    CoreReply ChipId();
    CoreReply ChipRead(const uint8_t* request);
    CoreReply ChipConfig();
    CoreReply ChipErase();
    CoreReply ChipWrite(const uint8_t* request);
    CoreReply ChipConfigByte(const uint8_t* request);

    // Checks a stored image against its record; 0 or the fault code, and the page count.
    uint8_t CheckStoredImage(int kind, uint16_t& pages);
    uint16_t ComputeStoredChecksum(int kind, uint16_t pages) const;
    void EepromCopy(size_t address, uint8_t* out, size_t n) const;
    void FinishUpdate(SimTime now);
    double U12Volts() const;

    SimOptions options_;
    std::vector<uint8_t> flash_;
    std::vector<uint8_t> eeprom_;
    At25Flash at25_;
    DsPicChip chip_;
    ImeiGenerator imeis_;
    std::array<uint8_t, kImeiBytes> imei_{};
    std::deque<uint8_t> boardText_;
    std::mt19937_64 scenarioRandom_;
    std::mt19937_64 noiseRandom_;
    ScenarioPlayer player_;
    FirmwareVersion version_;

    uint8_t state_ = 255;
    uint8_t stage_ = 0;
    uint32_t mask_ = 0;
    uint16_t nominalCurrent_ = 0;
    uint16_t manualCurrent0_ = 0;
    bool manualCurrents_ = false;
    uint8_t u12Level_ = 201;
    bool signal200Hz_ = false;
    uint8_t sParameter_ = 0;
    SimTime restartUntil_{};
    bool dirty_ = false;
    bool stateSeen_ = false;
    bool Holding();
    SimTime now_{};
    bool lineDown_ = false;
    SimTime lineBack_{};
    std::optional<SimTime> heldSince_;
    CycleRecord cycles_;
    bool testProgramming_ = false;
    bool mainProgramming_ = false;
};

} // namespace kelvo
