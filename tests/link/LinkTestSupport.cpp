/*
 * Builds the link fixture: a temp folder with an active protocol log, a ScriptedPeer over TCP or a
 * pty, and a COMTCP link pointed at that peer. Open waits until the link is usable and, for TCP,
 * until the peer has counted one more connection. ReadLogTexts turns the Windows-1251 log into
 * UTF-8 lines without their stamps. The packet helpers build checksummed packets and the texts of
 * the per-byte log lines.
 */
#include "LinkTestSupport.h"

#include "link/Packet.h"
#include "settings/Cp1251.h"
#include "support/WaitUntil.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

namespace kelvo::test {

namespace {

// "DD/MM/YYYY hh:mm:ss:mmmm:  "
constexpr size_t kStampLength = 27;

} // namespace

// For a pty, the peer's device is linked as ports/COM7 and the serial constructor gets the data
// folder. The log is attached last, so it holds everything from the first Open onward.
LinkRig::LinkRig(Transport t) : transport(t) {
    log = std::make_unique<SERIAL_LOG>(dir.File("Kelvo.log"));
    log->SetActive(true);
    if (transport == Transport::kTcp) {
        peer = ScriptedPeer::Tcp();
        link = std::make_unique<COMTCP>("127.0.0.1", peer->Port());
    } else {
        peer = ScriptedPeer::Pty();
        const std::string ports = dir.MakeDir("ports");
        symlink(peer->DevicePath().c_str(), (ports + "COM" + std::to_string(kMappedCom)).c_str());
        link = std::make_unique<COMTCP>(kMappedCom, dir.Path());
    }
    link->SetLog(log.get());
}

bool LinkRig::Open() {
    // Connections are counted before Open, so a reopen waits for one more than before, not for a
    // total of one. A pty link only has to report IsOpen.
    const int before = peer->Connections();
    if (!link->Open() || !WaitUntil([this] { return link->IsOpen(); }))
        return false;
    return transport != Transport::kTcp || peer->WaitConnections(before + 1);
}

std::vector<std::string> LinkRig::LogTexts() const {
    return ReadLogTexts(dir.File("Kelvo.log"));
}

// Splits on CRLF. A line of at least 27 characters loses its stamp; a shorter one is kept with a
// "<no stamp>" mark, and trailing text without CRLF with "<unterminated>". This way a malformed
// log shows up in the compared vector instead of being dropped. An empty or missing file gives an
// empty vector.
std::vector<std::string> ReadLogTexts(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string raw{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::string text = Cp1251ToUtf8(raw);
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
        const std::string line = text.substr(start, end - start);
        lines.push_back(line.size() >= kStampLength ? line.substr(kStampLength) : "<no stamp> " + line);
    }
    if (start != text.size())
        lines.push_back("<unterminated> " + text.substr(start));
    return lines;
}

void LinkRig::ClearLog() {
    dir.WriteFile("Kelvo.log", "");
}

// Byte i is seed + 13 * i, modulo 256; byte 0 is then replaced by the code, and SetCS writes the
// last byte. For seed 0x61, byte 1 is 0x6E. n counts the code and the checksum byte.
Bytes MakePacket(uint8_t code, size_t n, uint8_t seed) {
    Bytes packet(n);
    for (size_t i = 0; i < n; ++i)
        packet[i] = static_cast<uint8_t>(seed + i * 13);
    packet[0] = code;
    SetCS(packet.data(), packet.size());
    return packet;
}

Bytes StatusReply(uint8_t seed) {
    return MakePacket('S', 15, seed);
}

static std::vector<std::string> ByteLines(const Bytes& bytes, const char* format) {
    std::vector<std::string> lines;
    char buf[16];
    for (uint8_t b : bytes) {
        std::snprintf(buf, sizeof buf, format, b);
        lines.push_back(buf);
    }
    return lines;
}

// A sent byte shows left of ">", so 0x53 gives " 53   >  ". A received byte shows right of "<".
std::vector<std::string> SentLines(const Bytes& bytes) {
    return ByteLines(bytes, " %02X   >  ");
}

std::vector<std::string> ReceivedLines(const Bytes& bytes) {
    return ByteLines(bytes, "      <  %02X");
}

} // namespace kelvo::test
