// Opening and closing the link over each transport, the serial device
// mapping, the serial line settings and the port list.
#include "LinkTestSupport.h"

#include "link/COM.h"
#include "link/ListSerialPorts.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>

#include <cerrno>

namespace kelvo::test {
namespace {

using namespace std::chrono_literals;

// The two-byte status request: code 0x53 and a checksum that brings the pair's sum to 0x100.
// PacketTest expects MakeShortRequest to build these same bytes for 'S'.
const Bytes kStatusRequest = {0x53, 0xAD};

// A pseudo-terminal mapped as COM number in a data folder of its own, and a
// closed COM pointed at it.
struct MappedPty {
    // peer is declared before dir and port, so it is built first and the body can already read its
    // device path. SetPort takes number - 1 because the port index is zero-based: COM4 is index 3
    // elsewhere in this file, and comPort 1 gives portIndex 0.
    explicit MappedPty(int number) : peer(ScriptedPeer::Pty()) {
        symlink(peer->DevicePath().c_str(), (dir.MakeDir("ports") + "COM" + std::to_string(number)).c_str());
        port.dataDir = dir.Path();
        port.SetPort(number - 1);
    }
    // Members are destroyed in reverse order, so port goes first, then its folder, then the
    // pseudo-terminal it pointed at.
    std::unique_ptr<ScriptedPeer> peer;
    TempDir dir;
    COM port;
};

// Empties the log file first, so the returned texts hold only what this one Open call wrote.
// Open's own result is ignored because each caller checks IsOpen itself.
std::vector<std::string> OpenLog(LinkRig& rig) {
    rig.ClearLog();
    rig.link->Open();
    return rig.LogTexts();
}

// Open writes its three log lines before it returns, but the connection completes later. So IsOpen
// is polled, and the peer must see one accepted connection.
TEST(TcpLinkTest, OpenLogsItsLinesAndConnects) {
    LinkRig rig(Transport::kTcp);
    EXPECT_EQ(OpenLog(rig),
              (std::vector<std::string>{"Откытие порта...", "Открытие TCP:127.0.0.1", "TCP: Открывание..."}));
    EXPECT_TRUE(WaitUntil([&] { return rig.link->IsOpen(); }));
    EXPECT_TRUE(rig.peer->WaitConnections(1));
}

// An empty host gives a link that is neither TCP nor serial. Every operation on it then fails:
// Open logs only its first line, Purge and Available are false, and Exchange records a send
// failure.
TEST(TcpLinkTest, EmptyHostMakesALinkThatNeverOpens) {
    COMTCP link("", 5000);
    EXPECT_FALSE(link.IsTcp());
    EXPECT_FALSE(link.IsSerial());
    TempDir dir;
    SERIAL_LOG log(dir.File("Kelvo.log"));
    log.SetActive(true);
    link.SetLog(&log);
    EXPECT_FALSE(link.Open());
    EXPECT_EQ(ReadLogTexts(dir.File("Kelvo.log")), std::vector<std::string>{"Откытие порта..."});
    EXPECT_FALSE(link.IsOpen());
    EXPECT_FALSE(link.Purge());
    int count = 1;
    EXPECT_FALSE(link.Available(count));
    // One buffer serves as both request and reply; 15 is the length of a status reply, as
    // StatusReply builds it.
    uint8_t buffer[15] = {0x53, 0xAD};
    EXPECT_FALSE(link.Exchange(buffer, 2, buffer, 15));
    EXPECT_EQ(link.lastResult, kExchangeSendFailed);
}

// The constructor fills defaults: port 0 becomes 4001, a 100-character host is cut to 79
// characters, and the time-out starts at 500 ms.
TEST(TcpLinkTest, PortZeroMeansTheStandPortAndLongHostsAreCut) {
    COMTCP link(std::string(100, 'h'), 0);
    EXPECT_EQ(link.tcpPort, 4001);
    EXPECT_EQ(link.host.size(), 79u);
    EXPECT_EQ(link.timeoutMs, 500);
}

TEST(TcpLinkTest, ReconnectsAfterThePeerClosed) {
    LinkRig rig(Transport::kTcp);
    ASSERT_TRUE(rig.Open());
    // The peer takes the request and sends nothing back, with the last flag set. The failed
    // Exchange must then mark linkBroken.
    rig.peer->Expect(kStatusRequest, {}, 0ms, true);
    Bytes reply(15);
    EXPECT_FALSE(rig.link->Exchange(kStatusRequest.data(), 2, reply.data(), 15));
    ASSERT_TRUE(rig.link->linkBroken);

    // Close must clear linkBroken, and the next Open must make a second connection rather than
    // reuse the broken one.
    rig.link->Close();
    EXPECT_FALSE(rig.link->linkBroken);
    ASSERT_TRUE(rig.Open());
    ASSERT_TRUE(rig.peer->WaitConnections(2));
    const Bytes status = StatusReply(0x61);
    rig.peer->Expect(kStatusRequest, status);
    ASSERT_TRUE(rig.link->Exchange(kStatusRequest.data(), 2, reply.data(), 15));
    EXPECT_EQ(reply, status);
    EXPECT_TRUE(rig.peer->Errors().empty());
}

// The port comes from a peer that is destroyed at the end of the inner block, so nothing listens
// there. Open may still return true while the connect is in progress; the wait then ends once
// IsOpen is true or tcp->lastError is set.
TEST(TcpLinkTest, RefusedConnectionNeverCountsAsOpen) {
    uint16_t freePort;
    {
        auto gone = ScriptedPeer::Tcp();
        freePort = gone->Port();
    }
    COMTCP link("127.0.0.1", freePort);
    if (link.Open()) {
        EXPECT_TRUE(WaitUntil([&] { return link.IsOpen() || link.tcp->lastError != 0; }, 10s));
    }
    // Asking again after the failure was seen must not turn it into success.
    EXPECT_FALSE(link.IsOpen());
    EXPECT_FALSE(link.IsOpen());
    EXPECT_EQ(link.tcp->lastError, ECONNREFUSED);
}

// An unparsable local interface makes Open fail at once. Setting a loopback address on the same
// object lets the next Open succeed, so the failed attempt leaves nothing that blocks a retry.
TEST(TcpLinkTest, UnknownLocalInterfaceFailsToOpen) {
    auto peer = ScriptedPeer::Tcp();
    COMTCP link("127.0.0.1", peer->Port());
    link.SetLocalInterface("not an address at all");
    EXPECT_FALSE(link.Open());
    link.SetLocalInterface("127.0.0.1");
    EXPECT_TRUE(link.Open());
    EXPECT_TRUE(WaitUntil([&] { return link.IsOpen(); }));
}

TEST(TcpClientTest, SendAndReceiveCountBytes) {
    auto peer = ScriptedPeer::Tcp();
    peer->Expect({1, 2, 3}, {9, 8});
    TTCPClient client;
    ASSERT_TRUE(client.Connect("0.0.0.0", 0, "127.0.0.1", peer->Port()));
    ASSERT_TRUE(WaitUntil([&] { return client.CheckConnected(); }));
    const uint8_t out[3] = {1, 2, 3};
    ASSERT_TRUE(client.Send(out, 3));
    ASSERT_TRUE(client.WaitInput(2, 5000));
    uint8_t in[4] = {};
    EXPECT_FALSE(client.Recv(in, 4)) << "fewer bytes than asked";
    EXPECT_EQ(client.lastResult, kTcpShort);
    EXPECT_EQ(in[0], 9);
    EXPECT_EQ(in[1], 8);
    EXPECT_EQ(client.bytesSent, 3u);
    EXPECT_EQ(client.bytesReceived, 2u);
    EXPECT_TRUE(client.Close());
    EXPECT_FALSE(client.IsConnected());
    // After Close the stored descriptor is no longer a socket, so SetBlocking fails with ENOTSOCK.
    EXPECT_FALSE(client.SetBlocking(true));
    EXPECT_EQ(client.lastError, ENOTSOCK);
}

// The peer is disconnected and flushed, then sends are repeated until one fails. If the write to
// the reset socket raised SIGPIPE, the process would end before the lastResult check.
TEST(TcpClientTest, SendingToAClosedPeerFailsWithoutKillingTheProcess) {
    auto peer = ScriptedPeer::Tcp();
    TTCPClient client;
    ASSERT_TRUE(client.Connect("0.0.0.0", 0, "127.0.0.1", peer->Port()));
    ASSERT_TRUE(WaitUntil([&] { return client.CheckConnected(); }));
    ASSERT_TRUE(peer->WaitConnections(1));
    peer->Disconnect();
    ASSERT_TRUE(peer->WaitFlushed());
    const uint8_t out[64] = {};
    // The first send may still be accepted; the reset that follows must
    // surface as an error, not as SIGPIPE.
    EXPECT_TRUE(WaitUntil([&] { return !client.Send(out, sizeof out); }));
    EXPECT_EQ(client.lastResult, kTcpSocketError);
}

// The pty is mapped as COM7 (kMappedCom), and its termios is read back after Open. Expected:
// 115200 both ways, 8 data bits, no parity, one stop bit, no hardware or software flow control,
// raw input and output, and DTR and RTS off.
TEST(SerialLinkTest, OpenLogsItsLinesAndConfiguresTheLine) {
    LinkRig rig(Transport::kPty);
    EXPECT_EQ(OpenLog(rig),
              (std::vector<std::string>{"Откытие порта...", "Открытие COM7", "COM: Порт открыт..."}));
    ASSERT_TRUE(rig.link->IsOpen());
    termios tio{};
    ASSERT_EQ(tcgetattr(rig.link->serial->Descriptor(), &tio), 0);
    EXPECT_EQ(cfgetospeed(&tio), B115200);
    EXPECT_EQ(cfgetispeed(&tio), B115200);
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | INPCK | ICRNL), 0u);
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
    EXPECT_FALSE(rig.link->serial->dtr);
    EXPECT_FALSE(rig.link->serial->rts);
}

// Reads from a pseudo-terminal's master until n bytes came or 10 s passed.
Bytes ReadMaster(int master, size_t n) {
    Bytes got;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (got.size() < n && std::chrono::steady_clock::now() < deadline) {
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        uint8_t buffer[64];
        const ssize_t r = ::read(master, buffer, std::min(sizeof buffer, n - got.size()));
        if (r > 0)
            got.insert(got.end(), buffer, buffer + r);
    }
    return got;
}

TEST(SerialLinkTest, ACookedTerminalIsMadeRawSoEveryByteCrossesUnchanged) {
    // A fresh pseudo-terminal keeps the kernel's cooked defaults: echo, line
    // editing, signal and flow-control characters, CR and NL translation.
    int master = -1, slave = -1;
    char name[256] = {};
    // The test opens its own pty instead of using ScriptedPeer, so the slave keeps the kernel
    // defaults. ICANON and ECHO are asserted set first, so the later checks cannot pass because
    // nothing needed changing.
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    termios tio{};
    ASSERT_EQ(tcgetattr(slave, &tio), 0);
    ASSERT_NE(tio.c_lflag & ICANON, 0u);
    ASSERT_NE(tio.c_lflag & ECHO, 0u);
    TempDir dir;
    // COM4 maps to index 3.
    ASSERT_EQ(symlink(name, (dir.MakeDir("ports") + "COM4").c_str()), 0);
    COM port;
    port.dataDir = dir.Path();
    port.SetPort(3);
    ASSERT_TRUE(port.Open());

    // Only Open can have cleared these flags, since the test never touched the slave's settings.
    ASSERT_EQ(tcgetattr(port.Descriptor(), &tio), 0);
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ECHONL | ISIG | IEXTEN), 0u);
    EXPECT_EQ(tio.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | IXON | IXOFF), 0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);

    // Line ends, erase, kill, end-of-file, interrupt, stop and start.
    const Bytes bytes = {0x0D, 0x0A, 0x7F, 0x15, 0x04, 0x03, 0x13, 0x11, 0x00, 0xFF};
    // The bytes go one way and then back. Each direction must arrive unchanged, with no
    // translation, swallowing or signalling.
    ASSERT_TRUE(port.Write(bytes.data(), bytes.size()));
    EXPECT_EQ(HexText(ReadMaster(master, bytes.size())), HexText(bytes));
    ASSERT_EQ(::write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    Bytes got(bytes.size());
    ASSERT_TRUE(port.WaitInput(bytes.size(), 10000));
    ASSERT_TRUE(port.Read(got.data(), got.size()));
    EXPECT_EQ(HexText(got), HexText(bytes));
    // An echo would have reached the master before this marker.
    const uint8_t marker = 0x5A;
    // With echo on, the first byte the master read here would be an echoed copy instead of 5A.
    ASSERT_TRUE(port.Write(&marker, 1));
    EXPECT_EQ(HexText(ReadMaster(master, 1)), "5A");
    port.Close();
    ::close(slave);
    ::close(master);
}

// Each case reopens the port with one parity and stop-bit code and checks c_cflag. Parity 1 sets
// PARODD, 2 sets neither PARODD nor CMSPAR, 3 sets both and 4 sets only CMSPAR. Stop code 0 clears
// CSTOPB, while 1 and 2 set it. INPCK must be on exactly when the parity code is nonzero.
TEST(SerialLinkTest, LineCodesMapToTermios) {
    MappedPty pty(3);
    COM& port = pty.port;
    // A pseudo-terminal always clears PARENB, so parity shows in the other bits.
    const struct {
        int parity;
        int stopBits;
        tcflag_t set;
        tcflag_t clear;
    } cases[] = {
        {0, 0, 0, PARODD | CMSPAR | CSTOPB}, {1, 0, PARODD, CMSPAR | CSTOPB}, {2, 2, CSTOPB, PARODD | CMSPAR},
        {3, 1, PARODD | CMSPAR | CSTOPB, 0}, {4, 0, CMSPAR, PARODD | CSTOPB},
    };
    for (const auto& c : cases) {
        port.parity = c.parity;
        port.stopBits = c.stopBits;
        ASSERT_TRUE(port.Open()) << c.parity;
        termios tio{};
        ASSERT_EQ(tcgetattr(port.Descriptor(), &tio), 0);
        EXPECT_EQ(tio.c_cflag & c.set, c.set) << c.parity << " " << c.stopBits;
        EXPECT_EQ(tio.c_cflag & c.clear, 0u) << c.parity << " " << c.stopBits;
        EXPECT_EQ((tio.c_iflag & INPCK) != 0, c.parity != 0) << c.parity;
        port.Close();
    }
    // The entries follow BaudRate's index order. B0 at index 9 only marks the entry that is not
    // compared.
    const speed_t speeds[] = {B110,  B300,   B600,   B1200, B2400,  B4800,
                              B9600, B19200, B38400, B0,    B57600, B115200};
    port.parity = 0;
    for (int index = 0; index < 12; ++index) {
        port.baudIndex = index;
        ASSERT_TRUE(port.Open()) << "baud index " << index;
        termios tio{};
        ASSERT_EQ(tcgetattr(port.Descriptor(), &tio), 0);
        // 56000 has no constant; it is set as a custom rate.
        if (speeds[index] != B0) {
            EXPECT_EQ(cfgetospeed(&tio), speeds[index]) << index;
        }
        port.Close();
    }
    // Index 12 is one past the table, where BaudRate also gives 0. Open fails and the port stays
    // closed.
    port.baudIndex = 12;
    EXPECT_FALSE(port.Open());
    EXPECT_FALSE(port.IsOpen());
}

// ports/COM5 is a link to a file that does not exist. The device path is found, but opening it
// fails, and the third log line is the open error.
TEST(SerialLinkTest, MissingPortFailsWithItsLogLines) {
    TempDir dir;
    const std::string ports = dir.MakeDir("ports");
    ASSERT_EQ(symlink(dir.File("nothing-here").c_str(), (ports + "COM5").c_str()), 0);
    SERIAL_LOG log(dir.File("Kelvo.log"));
    log.SetActive(true);
    // This constructor takes a COM number and a data folder, and selects the serial transport.
    COMTCP link(5, dir.Path());
    link.SetLog(&log);
    EXPECT_FALSE(link.Open());
    EXPECT_FALSE(link.IsOpen());
    EXPECT_EQ(ReadLogTexts(dir.File("Kelvo.log")),
              (std::vector<std::string>{"Откытие порта...", "Открытие COM5", "COM: Ошибка открывания..."}));
}

// COM numbers below 1 are raised to 1 (index 0). The serial defaults are baud index 11 (115200 in
// BaudRate's table), stop code 0 and parity 0. The missing folder shows that construction does not
// touch the device.
TEST(SerialLinkTest, PortBelowOneBecomesComOne) {
    for (int port : {0, -3}) {
        COMTCP link(port, "/nonexistent/");
        EXPECT_EQ(link.comPort, 1);
        ASSERT_TRUE(link.IsSerial());
        EXPECT_EQ(link.serial->portIndex, 0);
        EXPECT_EQ(link.serial->baudIndex, 11);
        EXPECT_EQ(link.serial->stopBits, 0);
        EXPECT_EQ(link.serial->parity, 0);
    }
}

// A closed serial link purges as true. This differs from the hostless link above and from
// PurgeRxTx on a closed COM, both of which return false.
TEST(SerialLinkTest, PurgeOnAClosedSerialLinkIsTrue) {
    COMTCP link(3, "/nonexistent/");
    EXPECT_TRUE(link.Purge());
}

// A second Open on an open port fails and keeps the same descriptor. other maps index 1, the same
// COM2 pty, and cannot open while port holds it. Closing twice succeeds, and other can then open.
TEST(SerialLinkTest, OpeningAnOpenPortFailsAndLeavesItOpen) {
    MappedPty pty(2);
    COM& port = pty.port;
    ASSERT_TRUE(port.Open());
    const int fd = port.Descriptor();
    EXPECT_FALSE(port.Open());
    EXPECT_TRUE(port.IsOpen());
    EXPECT_EQ(port.Descriptor(), fd);

    // Exclusive while open; free again once closed.
    COM other;
    other.dataDir = pty.dir.Path();
    other.SetPort(1);
    EXPECT_FALSE(other.Open());
    EXPECT_TRUE(port.Close());
    EXPECT_TRUE(port.Close()) << "closing a closed port is fine";
    EXPECT_TRUE(other.Open());
}

// SetPort with the current index (1, COM2) keeps the port open. A different index closes the port
// and stores the new index.
TEST(SerialLinkTest, SetPortClosesAnOpenPort) {
    MappedPty pty(2);
    COM& port = pty.port;
    ASSERT_TRUE(port.Open());
    port.SetPort(1);
    EXPECT_TRUE(port.IsOpen());
    port.SetPort(4);
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.portIndex, 4);
}

// "A" (0x41) goes out and 3 bytes are asked for, but the peer sends only 0x42 and 0x43. WriteRead
// fails with bytesRead 2, keeps both bytes and sets lastFailed. GetByte then gets nothing, and
// GetByteValue gives 0.
TEST(SerialLinkTest, ComReadAndWriteKeepTheirCounts) {
    MappedPty pty(1);
    auto& peer = pty.peer;
    COM& port = pty.port;
    peer->Expect({0x41}, {0x42, 0x43});
    port.baudIndex = 11;
    ASSERT_TRUE(port.Open());
    uint8_t reply[3] = {};
    EXPECT_FALSE(port.WriteRead(reinterpret_cast<const uint8_t*>("A"), 1, reply, 3, 100, true));
    EXPECT_EQ(port.bytesRead, 2u);
    EXPECT_EQ(reply[0], 0x42);
    EXPECT_EQ(reply[1], 0x43);
    EXPECT_TRUE(port.lastFailed);
    uint8_t b = 0x99;
    EXPECT_FALSE(port.GetByte(b)) << "nothing more comes";
    EXPECT_EQ(port.GetByteValue(), 0);
    EXPECT_TRUE(peer->WaitIdle());
    EXPECT_TRUE(peer->Errors().empty());

    // A COM that was never opened answers every call with false or zero instead of touching a
    // descriptor.
    COM closed;
    EXPECT_FALSE(closed.Write(reply, 1));
    EXPECT_FALSE(closed.Read(reply, 1));
    EXPECT_EQ(closed.InQueue(), 0);
    EXPECT_EQ(closed.ModemStatus(), 0u);
    EXPECT_FALSE(closed.SetDtr(true));
    EXPECT_FALSE(closed.PurgeRxTx());
}

// Numbers 1 to 32 map to ttyS0 to ttyS31, 33 to 64 to ttyUSB, and 65 to 96 to ttyACM; for example,
// 33 gives ttyUSB0. Numbers outside 1 to 96 give an empty path.
TEST(SerialDeviceTest, NumbersMapToTheStandardDevices) {
    const struct {
        int number;
        const char* device;
    } cases[] = {{1, "/dev/ttyS0"},
                 {32, "/dev/ttyS31"},
                 {33, "/dev/ttyUSB0"},
                 {64, "/dev/ttyUSB31"},
                 {65, "/dev/ttyACM0"},
                 {96, "/dev/ttyACM31"},
                 {97, ""},
                 {0, ""}};
    for (const auto& c : cases)
        EXPECT_EQ(SerialDevicePath(c.number, "/nonexistent/"), c.device) << c.number;
}

// A ports/COMn entry wins, and the path returned is the link itself, not its target /dev/null.
// Unmapped COM4 falls back to ttyS3. A data folder without its trailing slash still finds the
// mapping.
TEST(SerialDeviceTest, AMappingInThePortsFolderWins) {
    TempDir dir;
    const std::string ports = dir.MakeDir("ports");
    ASSERT_EQ(symlink("/dev/null", (ports + "COM3").c_str()), 0);
    EXPECT_EQ(SerialDevicePath(3, dir.Path()), ports + "COM3");
    EXPECT_EQ(SerialDevicePath(4, dir.Path()), "/dev/ttyS3");
    std::string noSlash = dir.Path();
    noSlash.pop_back();
    EXPECT_EQ(SerialDevicePath(3, noSlash), ports + "COM3");
}

TEST(SerialDeviceTest, BaudAndMultiplierTables) {
    const int rates[] = {110, 300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 56000, 57600, 115200};
    // The multiplier shrinks as the rate grows: 100 at 110 baud, down to 1 from 19200 upward.
    const int multipliers[] = {100, 35, 18, 9, 5, 3, 2, 1, 1, 1, 1, 1};
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(BaudRate(i), rates[i]) << i;
        EXPECT_EQ(ByteTimeMultiplier(i), multipliers[i]) << i;
    }
    EXPECT_EQ(BaudRate(12), 0);
    EXPECT_EQ(BaudRate(-1), 0);
}

// Three working links are mapped, next to a dangling link (COM3), plain files (COM4, COM05) and a
// name that is not a number (COMX). The list starts with a stale entry. Every listed name must
// read "COM" plus its number, which the stale entry cannot pass, so the list must be replaced
// rather than appended to.
TEST(ListSerialPortsTest, MappedPortsAreListedSortedAsText) {
    auto peer = ScriptedPeer::Pty();
    TempDir dir;
    const std::string ports = dir.MakeDir("ports");
    for (const char* name : {"COM2", "COM10", "COM1"})
        ASSERT_EQ(symlink(peer->DevicePath().c_str(), (ports + name).c_str()), 0);
    symlink(dir.File("gone").c_str(), (ports + "COM3").c_str()); // target missing
    dir.WriteFile("ports/COM4", "not a device");
    dir.WriteFile("ports/COM05", "");
    dir.WriteFile("ports/COMX", "");

    std::vector<SerialPortEntry> list = {{"stale", 99, "x"}};
    ASSERT_TRUE(ListSerialPorts(list, dir.Path()));
    std::vector<std::string> mapped;
    for (const auto& entry : list) {
        EXPECT_EQ(entry.name, "COM" + std::to_string(entry.number));
        // rfind with position 0 tests whether the device path starts with the data folder. Entries
        // outside it are system devices, which must not reuse numbers 1, 2 or 10.
        if (entry.device.rfind(dir.Path(), 0) == 0)
            mapped.push_back(entry.name + "=" + std::to_string(entry.number));
        else
            EXPECT_TRUE(entry.number != 1 && entry.number != 2 && entry.number != 10) << entry.device;
    }
    // The names sort as text, so COM10 comes before COM2. The loop below checks that every
    // neighbouring pair is strictly ascending, which also rules out duplicates.
    EXPECT_EQ(mapped, (std::vector<std::string>{"COM1=1", "COM10=10", "COM2=2"}));
    for (size_t i = 1; i < list.size(); ++i)
        EXPECT_LT(list[i - 1].name, list[i].name);
}

} // namespace
} // namespace kelvo::test
