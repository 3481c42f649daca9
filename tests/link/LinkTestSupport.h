#pragma once
// Shared pieces of the link tests: a link opened against a scripted peer over
// either transport, and the protocol log read back as UTF-8 texts.
#include "link/COMTCP.h"
#include "settings/SERIAL_LOG.h"
#include "support/ScriptedPeer.h"
#include "support/TempDir.h"

#include <memory>
#include <string>
#include <vector>

namespace kelvo::test {

enum class Transport { kTcp, kPty };

// The serial port number the pty is mapped to in the test's data folder.
constexpr int kMappedCom = 7;

struct LinkRig {
    explicit LinkRig(Transport transport);

    // Opens the link and waits until it is usable. False on failure.
    bool Open();
    // The protocol log's texts (stamps cut off), Windows-1251 read back as UTF-8.
    std::vector<std::string> LogTexts() const;
    // Forgets what the log holds so far.
    void ClearLog();

    Transport transport;
    TempDir dir;
    std::unique_ptr<ScriptedPeer> peer;
    std::unique_ptr<SERIAL_LOG> log;
    std::unique_ptr<COMTCP> link;
};

// The texts of a protocol log file (stamps cut off), read back as UTF-8.
std::vector<std::string> ReadLogTexts(const std::string& path);

// A 15-byte status reply with a valid checksum; seed varies its bytes.
Bytes StatusReply(uint8_t seed);
// A packet of length n: code, payload made from seed, checksum.
Bytes MakePacket(uint8_t code, size_t n, uint8_t seed);

// Texts of the byte lines the log holds for a block.
std::vector<std::string> SentLines(const Bytes& bytes);
std::vector<std::string> ReceivedLines(const Bytes& bytes);

} // namespace kelvo::test
