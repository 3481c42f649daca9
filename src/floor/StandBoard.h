#pragma once
// The stands as the floor sees them: the rows the kelvo copies keep in
// stand_status, whether each is still heard from, and which of them hold
// firmware other than the line's.
#include "floor/ConnectionPool.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kelvo {

struct FirmwareImage {
    std::string kind; // "test", "main" or "boot"
    std::string file;
    long long length = 0;
    std::string checksum;
    bool drift = false;
};

struct StandRow {
    std::string host;
    int copy = 0;
    int stand = 0;
    bool online = false;
    int64_t lastSeenMs = 0;
    std::string link;
    int state = 0;
    std::string stateText;
    int stage = 0;
    std::string stageText;
    double currentMa = 0;
    double current0Ma = 0;
    std::string imei;
    long long kit = 0;
    int passedToday = 0;
    int failedToday = 0;
    std::string kelvoVersion;
    std::string standVersion;
    std::array<FirmwareImage, 3> firmware;
};

// A stand is online while its last word is at most this old.
inline constexpr int kOnlineSeconds = 15;
// Stands heard from within this many days are listed, online or not.
inline constexpr int kListedDays = 7;

// The stands heard from lately, by stand number, host and copy, drift
// marked. No table yet (no stand has written) is an empty list.
bool ReadStands(ConnectionPool& db, std::vector<StandRow>& stands, std::string* error);

// For each kind, the checksum most stands hold is the line's; a stand with
// another is marked. A tie names no line's checksum; an unknown (empty)
// checksum is neither counted nor marked.
void MarkDrift(std::vector<StandRow>& stands);

// withLastSeen false leaves out what every heartbeat changes, for telling
// a real change from a heartbeat.
std::string StandJson(const StandRow& stand, bool withLastSeen = true);
std::string StandsJson(const std::vector<StandRow>& stands);

} // namespace kelvo
