#pragma once
// Settings of one simulated stand, filled from the command line or by a test.
#include <cstdint>
#include <string>

namespace kelvo {

enum class SimTransport { Tcp, Pty };

// The dsPIC33 the stand finds on the board: a good one, none, or another part.
enum class ChipKind { Ok, None, Wrong };

struct SimOptions {
    SimTransport transport = SimTransport::Tcp;
    std::string host = "127.0.0.1";
    uint16_t port = 4001; // 0 picks a free port
    std::string linkPath; // with a pty: also a symlink to the slave here
    std::string scenario = "idle";
    double timeScale = 1.0; // stand time runs this many times faster than real time
    uint64_t seed = 1;
    int standNumber = -1;  // -1 keeps what the EEPROM holds
    int versionMajor = -1; // -1: the version the stand's firmware carries
    int versionMinor = 0;
    std::string statePath;        // memories persist here when not empty
    int baud = 0;                 // 0: replies leave at once; otherwise paced as an 8N1 line
    bool imeiDigitValues = false; // 'J' sends digit values 0..9 instead of ASCII
    ChipKind chip = ChipKind::Ok;
    bool blank = false;        // start with erased memories instead of factory content
    int eraseMs = 400;         // AT25 sector erase time, stand milliseconds
    int faultDelayMs = 5500;   // the late-reply fault, real milliseconds
    int frameGapMs = 50;       // a partial request older than this is dropped, real milliseconds
    int saveIntervalMs = 1000; // how often changed memories are written to statePath
    // A scenario step that changed the state lasts until the program has been
    // seen to take that state in: a status reply with it went out unspoilt and
    // another request followed on the same connection. However faults strike,
    // no test cycle then passes the program unseen (the soak counts on it).
    bool holdUntilSeen = false;
    // With holdUntilSeen: a state is held at most this long (0: for ever)
    // past its time or past the end of the last line fault, whichever is
    // later; while the line is down (silent, unplugged) it is held anyway. A
    // program that heals slower than this then misses states, and its counts
    // disagree with the stand's.
    int holdLimitMs = 0;
};

} // namespace kelvo
