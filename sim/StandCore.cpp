/*
 * Models the stand's controller: its program flash, EEPROM, AT25 flash, the chip on the board, the
 * IMEI source and the scenario player that drives its state. Handle first calls Tick with the
 * request time, then routes each request by its first byte to the chip, control or memory
 * handlers, which return sealed replies. Scenario steps and the manual setters both reach
 * ChangeState, which counts test cycles by the states entered; the manual setters stop the player
 * first. The player is given Holding as its hold test, which keeps a state until NoteStateSeen
 * marks it seen.
 */
#include "StandCore.h"

#include "SimPacket.h"
#include "StoredImageChecksum.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kelvo {

namespace {

constexpr size_t kBoardTextLimit = 4096;
constexpr uint16_t kStandCurrent = 48; // the controller's own supply current, mA
constexpr double kAdcVolts = 3.3;
constexpr double kAdcSteps = 1024.0;
constexpr double kU12Divider = 133.0 / 33.0;
constexpr uint8_t kCurrentControl = 32;
constexpr FirmwareVersion kDefaultVersion{2, 5};

// Each entry is read here for firstPage, recordAddress (EEPROM offset of a page count and
// checksum) and configAddress (EEPROM offset of 16 configuration bytes, -1 for none). ImageAreaOf
// and ProgramBoard index it unchecked, so an image kind must be 0..2.
const ImageArea kAreas[3] = {
    {0, 1536, 8, 128},
    {1536, 2304, 12, 144},
    {3840, 256, 16, -1},
};

// EEPROM parameter block of a stand fresh from the factory.
constexpr uint8_t kDefaultFlags = 0x03; // test, program test firmware
constexpr uint8_t kDefaultCompare = 2;
constexpr uint16_t kDefaultMaxCurrent = 300;
constexpr uint8_t kDefaultQuiescent = 20;

// Configuration words of the factory images: positions 0..5 given.
constexpr uint8_t kFactoryConfig[16] = {0x07, 0x87, 0xE7, 0xC7, 0x5F, 0xE3, 0xFF, 0xFF,
                                        0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0xFF, 0xFF};

// Turns volts into a 10-bit reading against 3.3 V, rounded and clamped to 0..1023: 1.65 V gives
// 512, and 5 V clamps to 1023.
uint16_t AdcRaw(double volts) {
    double raw = std::round(volts / kAdcVolts * kAdcSteps);
    return static_cast<uint16_t>(std::clamp(raw, 0.0, kAdcSteps - 1));
}

std::vector<uint8_t> Ack(uint8_t code) {
    return Sealed(NewPacket(code, 2));
}

} // namespace

const ImageArea& ImageAreaOf(int kind) {
    return kAreas[kind];
}

// Memories start erased (0xFF). The noise generator's seed is offset from the scenario generator's
// so the two streams differ for one seed. The version is settled before LoadFactoryContent builds
// firmware from it. The stand number is applied afterwards so it overrides the factory value 1,
// and dirty_ is cleared so construction leaves nothing marked changed.
StandCore::StandCore(const SimOptions& options, SimTime now)
    : options_(options), flash_(kFlashSize, 0xFF), eeprom_(kEepromSize, 0xFF), imeis_(options.seed),
      scenarioRandom_(options.seed), noiseRandom_(options.seed + 0x9E3779B97F4A7C15ull),
      player_(options.timeScale, [this](const ScenarioStep& s) { EnterStep(s); }) {
    (void)now;
    player_.SetHold([this] { return Holding(); });
    chip_.SetKind(options.chip);
    version_ = kDefaultVersion;
    if (options.versionMajor >= 0)
        version_ = {static_cast<uint8_t>(options.versionMajor), static_cast<uint8_t>(options.versionMinor)};
    if (!options.blank)
        LoadFactoryContent();
    ApplyStandNumber(options.standNumber);
    dirty_ = false;
}

// Out-of-range numbers, the -1 default among them, leave EEPROM byte 1 as it is.
void StandCore::ApplyStandNumber(int number) {
    if (number >= 0 && number <= 255)
        eeprom_[1] = static_cast<uint8_t>(number);
}

// EEPROM bytes used here: 1 stand number, 2 cycle flags, 3 compare value, 4..5 maximum current low
// byte first, 6 quiescent value. Both factory images are then stored and every AT25 sector is
// protected.
void StandCore::LoadFactoryContent() {
    BuildFactoryFirmware(flash_.data(), version_);
    eeprom_[1] = 1;
    eeprom_[2] = kDefaultFlags;
    eeprom_[3] = kDefaultCompare;
    PutLe16(&eeprom_[4], kDefaultMaxCurrent);
    eeprom_[6] = kDefaultQuiescent;
    StoreFactoryImage(0, 8, "kit_test_v3.hex", 0x1234567u);
    StoreFactoryImage(1, 16, "kit_main_v7.hex", 0x7654321u);
    for (unsigned s = 0; s < At25Flash::kSectorCount; ++s)
        at25_.SetSectorProtected(s, true);
}

// Fills the image from a linear congruential sequence, taking bits 16..23 of each state, with
// every fourth byte zero, and leaves the final 64 bytes untouched. The page count and the
// StoredImageChecksum over the full size go to recordAddress and recordAddress+2. The file name
// goes zero-padded into the 32-byte slot at 32+32*kind.
void StandCore::StoreFactoryImage(int kind, uint16_t pages, const char* fileName, uint32_t seed) {
    const ImageArea& area = kAreas[kind];
    uint8_t* image = at25_.Data() + static_cast<size_t>(area.firstPage) * At25Flash::kPageSize;
    size_t size = static_cast<size_t>(pages) * At25Flash::kPageSize;
    // dsPIC33 words (three bytes and a zero phantom byte), the last 64 bytes left erased.
    uint32_t x = seed;
    for (size_t i = 0; i + 64 < size; ++i) {
        x = x * 1103515245u + 12345u;
        image[i] = (i % 4 == 3) ? 0 : static_cast<uint8_t>(x >> 16);
    }
    PutLe16(&eeprom_[area.recordAddress], pages);
    PutLe16(&eeprom_[area.recordAddress + 2], StoredImageChecksum(image, size));
    std::memset(&eeprom_[32 + 32 * kind], 0, 32);
    std::memcpy(&eeprom_[32 + 32 * kind], fileName, std::strlen(fileName));
    if (area.configAddress >= 0)
        std::memcpy(&eeprom_[area.configAddress], kFactoryConfig, sizeof kFactoryConfig);
}

// Divides stand milliseconds by timeScale, with a non-positive scale taken as 1: at timeScale 4
// the default 400 ms erase lasts 100 ms.
SimDuration StandCore::Scaled(double standMs) const {
    double scale = options_.timeScale > 0 ? options_.timeScale : 1.0;
    return std::chrono::duration_cast<SimDuration>(
        std::chrono::duration<double, std::milli>(standMs / scale));
}

// Applies only the fields a step sets; every absent field keeps its present value.
void StandCore::EnterStep(const ScenarioStep& step) {
    if (step.state)
        ChangeState(*step.state);
    if (step.stage)
        stage_ = *step.stage;
    if (step.mask)
        mask_ = *step.mask;
    if (step.current)
        nominalCurrent_ = *step.current;
    if (!step.boardText.empty())
        QueueBoardText(step.boardText);
    if (step.newImei)
        NewImei();
}

// heldSince_ is set on the first call after a state change, because ChangeState resets it. With a
// positive limit and the line up, the hold ends holdLimitMs after the later of heldSince_ and
// lineBack_: held from 10 s with the line back at 12 s and a 3000 ms limit, it releases at 15 s.
bool StandCore::Holding() {
    if (!options_.holdUntilSeen || stateSeen_)
        return false;
    if (!heldSince_)
        heldSince_ = now_;
    if (options_.holdLimitMs <= 0 || lineDown_)
        return true;
    return now_ < std::max(*heldSince_, lineBack_) + std::chrono::milliseconds(options_.holdLimitMs);
}

// lineBack_ moves only when the line comes back, so Holding measures its limit from the end of the
// latest outage.
void StandCore::SetLineDown(bool down, SimTime now) {
    lineDown_ = down;
    if (!down)
        lineBack_ = now;
}

// Stopping the player keeps the scenario from overwriting a state set by hand.
void StandCore::SetState(uint8_t state) {
    player_.Stop();
    ChangeState(state);
}

// Re-entering the current state is ignored: it is not counted and does not clear the seen flag or
// the hold. Entering 0 or 13 remembers which firmware is being programmed, and 19 credits that
// kind and clears both flags. So 0 then 19 raises testProgramming, programmed and testProgrammed
// by one each, while a 19 with no 0 or 13 before it counts only in programmed.
void StandCore::ChangeState(uint8_t state) {
    if (state == state_)
        return;
    state_ = state;
    stateSeen_ = false;
    heldSince_.reset();
    ++cycles_.changes;
    if (state == 0 || state == 13) {
        testProgramming_ = state == 0;
        mainProgramming_ = state == 13;
        ++(state == 0 ? cycles_.testProgramming : cycles_.mainProgramming);
    } else if (state == 19) {
        ++cycles_.programmed;
        cycles_.testProgrammed += testProgramming_ ? 1 : 0;
        cycles_.mainProgrammed += mainProgramming_ ? 1 : 0;
        testProgramming_ = mainProgramming_ = false;
    } else if (state == 20) {
        ++cycles_.tests;
    } else if (state == 31) {
        ++cycles_.passed;
    } else if (state >= 21 && state <= 30) {
        ++cycles_.failed;
    }
}

// A reply carrying a state that has since been replaced does not mark the new one seen.
void StandCore::NoteStateSeen(uint8_t state) {
    if (state == state_)
        stateSeen_ = true;
}

void StandCore::SetStage(uint8_t stage) {
    player_.Stop();
    stage_ = stage;
}

void StandCore::SetFaultMask(uint32_t mask) {
    player_.Stop();
    mask_ = mask;
}

// These currents are reported exactly, without noise, until RunScenario clears manualCurrents_.
void StandCore::SetCurrents(uint16_t current, uint16_t current0) {
    player_.Stop();
    manualCurrents_ = true;
    nominalCurrent_ = current;
    manualCurrent0_ = current0;
}

// A name or path MakeScenario rejects leaves the player and the manual currents as they were.
bool StandCore::RunScenario(const std::string& nameOrPath, SimTime now, std::string* error) {
    auto scenario = MakeScenario(nameOrPath, error);
    if (!scenario)
        return false;
    manualCurrents_ = false;
    player_.Start(std::move(scenario), now, *this);
    return true;
}

void StandCore::QueueBoardText(const std::string& text) {
    for (char c : text) {
        if (boardText_.size() >= kBoardTextLimit)
            boardText_.pop_front(); // the stand's buffer keeps the newest text
        boardText_.push_back(static_cast<uint8_t>(c));
    }
}

// Stores each digit as ASCII or as its value 0..9, as imeiDigitValues chooses, and zero-fills the
// rest of imei_.
std::string StandCore::NewImei() {
    std::string imei = imeis_.Next();
    imei_.fill(0);
    for (size_t i = 0; i < imei.size(); ++i)
        imei_[i] =
            options_.imeiDigitValues ? static_cast<uint8_t>(imei[i] - '0') : static_cast<uint8_t>(imei[i]);
    dirty_ = true;
    return imei;
}

// Reads the first 15 bytes back, turning values 0..9 into digits and passing other bytes through,
// so either encoding gives the same text.
std::string StandCore::Imei() const {
    std::string text;
    for (size_t i = 0; i < 15; ++i)
        text.push_back(imei_[i] <= 9 ? static_cast<char>('0' + imei_[i]) : static_cast<char>(imei_[i]));
    return text;
}

// Gaussian noise has a standard deviation of nominal times spread plus 1.5; for 300 mA at 3 % that
// is 10.5 mA. The result is rounded and clamped to 16 bits, and a zero nominal stays exactly zero.
uint16_t StandCore::Noisy(uint16_t nominal, double spread) {
    if (nominal == 0)
        return 0;
    std::normal_distribution<double> noise(0.0, nominal * spread + 1.5);
    double v = std::round(nominal + noise(noiseRandom_));
    return static_cast<uint16_t>(std::clamp(v, 0.0, 65535.0));
}

StandStatus StandCore::Status() {
    StandStatus s;
    s.state = state_;
    s.stage = stage_;
    s.mask = mask_;
    if (manualCurrents_) {
        s.current = nominalCurrent_;
        s.current0 = manualCurrent0_;
    } else {
        s.current = Noisy(nominalCurrent_, 0.03);
        s.current0 = Noisy(kStandCurrent, 0.02);
    }
    // EEPROM stand numbers 0 and 255 are reported as 1.
    s.standNumber = (eeprom_[1] == 0 || eeprom_[1] == 255) ? 1 : eeprom_[1];
    s.versionMajor = version_.major;
    s.versionMinor = version_.minor;
    return s;
}

uint8_t StandCore::CycleFlags() {
    // An erased byte (0xFF) falls back to the factory flags.
    return eeprom_[2] == 0xFF ? kDefaultFlags : eeprom_[2];
}

// Returns 0 on success or the first nonzero fault: chip presence first, then the stored image
// check, which also yields the page count. Only after both pass is the chip erased and programmed
// with that many AT25 pages, then given the area's configuration record if it has one.
uint8_t StandCore::ProgramBoard(int imageKind) {
    if (uint8_t presence = chip_.Presence())
        return presence;
    uint16_t pages = 0;
    if (uint8_t fault = CheckStoredImage(imageKind, pages))
        return fault;
    const ImageArea& area = kAreas[imageKind];
    chip_.Erase();
    chip_.ProgramImage(at25_.Data() + static_cast<size_t>(area.firstPage) * At25Flash::kPageSize,
                       static_cast<size_t>(pages) * At25Flash::kPageSize);
    if (area.configAddress >= 0)
        chip_.ApplyConfigRecord(&eeprom_[area.configAddress]);
    return 0;
}

CoreReply StandCore::Handle(const uint8_t* request, size_t length, SimTime now) {
    // Time advances before dispatch, so the reply reflects scenario steps due by now; any code not
    // listed below goes to HandleMemory.
    Tick(now);
    switch (request[0]) {
    case 'D':
    case 'r':
    case 'c':
    case 'b':
    case 'w':
    case 'G':
        return HandleChip(request, length, now);
    case 'S':
    case 'H':
    case 'u':
    case 'v':
    case 'i':
    case '$':
    case '@':
    case 'J':
    case 's':
        return HandleControl(request, length, now);
    default:
        return HandleMemory(request, length, now);
    }
}

// H, u, s and v read request[1], so those requests must hold at least two bytes; H, u and s only
// store the byte and acknowledge.
CoreReply StandCore::HandleControl(const uint8_t* request, size_t, SimTime) {
    switch (request[0]) {
    case 'S':
        return StatusReply();
    case 'H':
        signal200Hz_ = request[1] != 0;
        return {Ack('H')};
    case 'u':
        u12Level_ = request[1];
        return {Ack('u')};
    case 's':
        sParameter_ = request[1];
        return {Ack('s')};
    case 'v':
        return AdcReply(request[1]);
    case 'i': {
        StandStatus s = Status();
        auto p = NewPacket('i', 6);
        PutLe16(&p[1], s.current);
        PutLe16(&p[3], s.current0);
        return {Sealed(std::move(p))};
    }
    case '$':
        return BoardTextReply();
    case '@':
        return BoardTextSent(request);
    case 'J':
        return ImeiReply();
    default:
        return {};
    }
}

// Layout: code, state, stage, current at 3..4 and idle current at 5..6 low byte first, mask at
// 7..10 low byte first, stand number at 11, then minor before major at 12 and 13; byte 14 is not
// set here.
CoreReply StandCore::StatusReply() {
    StandStatus s = Status();
    auto p = NewPacket('S', 15);
    p[1] = s.state;
    p[2] = s.stage;
    PutLe16(&p[3], s.current);
    PutLe16(&p[5], s.current0);
    for (int i = 0; i < 4; ++i)
        p[7 + i] = static_cast<uint8_t>(s.mask >> (8 * i));
    p[11] = s.standNumber;
    p[12] = s.versionMinor;
    p[13] = s.versionMajor;
    return {Sealed(std::move(p))};
}

// Interpolates linearly between calibration points: code 167 lies between 134 and 201, t = 33/67,
// giving 8.5 + 0.4925 × 3.5 ≈ 10.22 V.
double StandCore::U12Volts() const {
    // Calibration points of the supply's level codes.
    static const double kLevels[][2] = {{0, 0.0}, {109, 7.5}, {134, 8.5}, {201, 12.0}, {255, 13.3}};
    for (size_t i = 1; i < std::size(kLevels); ++i) {
        if (u12Level_ <= kLevels[i][0]) {
            double t = (u12Level_ - kLevels[i - 1][0]) / (kLevels[i][0] - kLevels[i - 1][0]);
            return kLevels[i - 1][1] + t * (kLevels[i][1] - kLevels[i - 1][1]);
        }
    }
    return 13.3;
}

// Channel 20 divides the supply voltage by the 133/33 divider, so 12 V reads as about 2.98 V, raw
// 924. Unlisted channels get a fixed value derived from the channel number. Every reading then
// gets ±2 counts of jitter, kept within 0..1023.
CoreReply StandCore::AdcReply(uint8_t channel) {
    uint16_t raw = 0;
    switch (channel) {
    case 7:
        raw = AdcRaw(3.3 / 2);
        break;
    case 14:
        raw = AdcRaw(5.0 / 2);
        break;
    case 20:
        raw = AdcRaw(U12Volts() / kU12Divider);
        break;
    case 31:
        raw = AdcRaw(2.048);
        break;
    default:
        raw = static_cast<uint16_t>((channel * 97u + 40u) % 1024u);
        break;
    }
    int jitter = std::uniform_int_distribution<int>(-2, 2)(noiseRandom_);
    raw = static_cast<uint16_t>(std::clamp(raw + jitter, 0, 1023));
    auto p = NewPacket('v', 5);
    p[1] = channel;
    PutLe16(&p[2], raw);
    return {Sealed(std::move(p))};
}

// Moves up to 8 queued bytes into bytes 2..9 with their count at byte 1; an empty queue replies
// with count 0.
CoreReply StandCore::BoardTextReply() {
    auto p = NewPacket('$', 11);
    uint8_t count = 0;
    while (count < 8 && !boardText_.empty()) {
        p[2 + count++] = boardText_.front();
        boardText_.pop_front();
    }
    p[1] = count;
    return {Sealed(std::move(p))};
}

CoreReply StandCore::BoardTextSent(const uint8_t* request) {
    // Only a powered kit hears its serial port; it echoes the command and agrees.
    if (state_ == kCurrentControl) {
        // The 16-byte field is cut at its first zero byte, and a field with no zero keeps all 16
        // bytes.
        std::string text(reinterpret_cast<const char*>(request + 1), 16);
        text.resize(std::strlen(text.c_str()));
        QueueBoardText(text + "\r\nOK\r\n");
    }
    return {Ack('@')};
}

// Copies the raw imei_ bytes in whichever encoding NewImei stored them.
CoreReply StandCore::ImeiReply() {
    auto p = NewPacket('J', 18);
    std::copy(imei_.begin(), imei_.end(), p.begin() + 1);
    return {Sealed(std::move(p))};
}

} // namespace kelvo
