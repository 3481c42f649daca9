#pragma once
// The tables behind the presentation of a stand status record: what a record
// holds, the graph's stage names, the history phrases and counters of a state
// change, the test-state picture, the fault lines and the board's text lines.
// No widgets here, so the rules are checked without a window.
#include "worker/IObdWindow.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kelvo {

struct StatusFields {
    uint8_t state = 0;
    uint8_t stage = 0;
    uint16_t current = 0;  // board supply, mA
    uint16_t current0 = 0; // the stand's own supply, mA
    uint32_t faultMask = 0;
    uint8_t standNumber = 0;
    uint8_t versionMinor = 0;
    uint8_t versionMajor = 0;
};

// 'S' in byte 0 and the 15 bytes adding up to 0 modulo 256.
bool StatusValid(const StatusRecord& record);
StatusFields ParseStatus(const StatusRecord& record);
// "v" + major + "." + minor.
std::string VersionText(const StatusFields& fields);

// The stage's name over the graph; empty for stages without one.
std::string GraphStageName(int stage);
// Stages 3 (a new test) and 10 (the IMEI is read) end a pending print.
bool StageClearsPrintPending(int stage);

// The history line of entering a state; empty when it writes none.
std::string HistoryPhrase(int state);

struct TestCounters {
    int32_t testCount = 0;
    int32_t testOkCount = 0;
    int32_t testProgCount = 0;
    int32_t mainProgCount = 0;
    bool testProgPending = false;
    bool mainProgPending = false;
};
// The counter effect of entering a state.
void CountTransition(TestCounters& counters, int state);

// Failed tests whose fault mask names the failed sub-tests.
bool StateListsFaults(int state);
// "     Ошибка: E" + code + " - " + name for every set bit 0..22, in bit order.
std::vector<std::string> FaultLines(uint32_t mask);

struct StateImage {
    int picture;         // index of the 64 by 64 state picture
    const char* tooltip; // UTF-8
};
StateImage StateImageFor(int state);

// Adds the board's characters to the line being assembled and returns the
// lines a line feed finished (empty lines are dropped). Carriage returns are
// skipped; bytes below 0x20 or from 0x80 up become "?".
std::vector<std::string> AssembleUartText(std::string& line, const uint8_t* chars, int count);

} // namespace kelvo
