// Links that heal themselves: a TCP converter that resets the connection, a
// USB serial adapter pulled out and plugged back, a port that is not there
// yet. The worker makes the link anew and polls again; it never ends.
#include "StandSimulator.h"
#include "settings/Cp1251.h"
#include "support/TempDir.h"
#include "worker/RecordingWindow.h"
#include "worker/ServeCalls.h"
#include "worker/SimulatedStandTest.h"
#include "worker/TObdThread.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>

namespace kelvo {
namespace {

using namespace std::chrono_literals;

size_t Occurrences(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

class LinkHealing : public test::SimulatedStandTest {
protected:
    void StartSimulator(SimTransport transport) {
        SimOptions options;
        options.port = 0;
        options.transport = transport;
        if (transport == SimTransport::Pty) {
            dir.MakeDir("ports");
            options.linkPath = dir.File("ports/COM7");
        }
        sim = std::make_unique<StandSimulator>(options);
        std::string error;
        ASSERT_TRUE(sim->Start(&error)) << error;
    }

    void StartWorker(const std::function<void(WorkerSettings&)>& adjust = {}) {
        calls->Attach(&window);
        WorkerSettings settings;
        if (sim && sim->Port() != 0) {
            settings.host = "127.0.0.1";
            settings.tcpPort = sim->Port();
        } else {
            settings.comPort = 7;
        }
        settings.dataDir = dir.Path();
        settings.instance = 0;
        settings.debug = true;
        if (adjust)
            adjust(settings);
        worker = std::make_unique<TObdThread>(true, settings, calls);
        worker->Resume();
    }

    bool ServeUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 30s) {
        return test::ServeCallsUntil(*calls, done, timeout);
    }
    bool ServeUntilEvent(const std::string& event, size_t count = 1) {
        return ServeUntil([&] { return window.Count(event) >= count; });
    }
    std::string ProtocolLog() const { return Cp1251ToUtf8(dir.ReadFile("Kelvo.log")); }
    // The link has been made `opened` times and a poll after the last time
    // delivered the stand's record.
    bool PollsAgainAfterReopening(size_t opened) {
        return ServeUntil([&] {
            if (window.Count("status0 Порт: OK...") < opened)
                return false;
            for (auto it = window.events.rbegin(); it != window.events.rend(); ++it) {
                if (*it == "status0 Порт: OK...")
                    return false;
                if (it->rfind("stand 53 ", 0) == 0)
                    return true;
            }
            return false;
        });
    }
};

struct TcpLossCase {
    const char* name;
    std::function<void(StandSimulator&)> strike;
};

void PrintTo(const TcpLossCase& c, std::ostream* os) {
    *os << c.name;
}

class TcpLoss : public LinkHealing, public ::testing::WithParamInterface<TcpLossCase> {};

TEST_P(TcpLoss, WorkerConnectsAgainAndPolls) {
    StartSimulator(SimTransport::Tcp);
    StartWorker();
    ASSERT_TRUE(ServeUntilEvent("status1 Стенд: OK"));
    GetParam().strike(*sim);
    ASSERT_TRUE(ServeUntil([&] { return sim->Stats().connections >= 2; }));
    ASSERT_TRUE(PollsAgainAfterReopening(2));
    EXPECT_FALSE(worker->Finished());
    // The lost link showed the stand as unavailable once, not on every poll.
    EXPECT_LE(window.Count("status1 Стенд: Нет ответа"), 1u);
}

INSTANTIATE_TEST_SUITE_P(Strikes, TcpLoss,
                         ::testing::Values(
                             // The converter reboots between two polls: the next request meets the reset.
                             TcpLossCase{"ResetBetweenPolls", [](StandSimulator& s) { s.DropClient(true); }},
                             TcpLossCase{"ResetInsteadOfAReply",
                                         [](StandSimulator& s) {
                                             s.InjectFault({FaultKind::Reset, 'S', 1, 1.0});
                                         }},
                             TcpLossCase{"CloseInsteadOfAReply",
                                         [](StandSimulator& s) {
                                             s.InjectFault({FaultKind::Drop, 'S', 1, 1.0});
                                         }}),
                         [](const auto& info) { return std::string(info.param.name); });

// A loopback port with a socket bound to it but not listening: a connect to
// it is refused at once, as by a converter that is still booting.
class RefusingPort {
public:
    RefusingPort() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port_ = ntohs(address.sin_port);
    }
    ~RefusingPort() { ::close(fd_); }
    uint16_t Port() const { return port_; }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

// A connect that fails at once is tried again at the rhythm of one that
// never finishes (1.5 s, then half a second), until the worker is stopped:
// refused by a converter still booting, or failing before a packet is sent
// (the cable out at start-up: no route, no local address; a local address
// this machine does not have fails the same way, sending nothing).
TEST_F(LinkHealing, TcpConnectFailingAtOnceIsTriedAgain) {
    RefusingPort refusing;
    ASSERT_NE(refusing.Port(), 0);
    const struct {
        const char* name;
        std::function<void(WorkerSettings&)> adjust;
    } cases[] = {
        {"refused", [](WorkerSettings&) {}},
        {"no local address", [](WorkerSettings& s) { s.localInterface = "192.0.2.1"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StartWorker([&](WorkerSettings& s) {
            s.host = "127.0.0.1";
            s.tcpPort = refusing.Port();
            c.adjust(s);
        });
        const auto attempts = [&] { return Occurrences(ProtocolLog(), "Открытие TCP:127.0.0.1"); };
        ASSERT_TRUE(ServeUntil([&] { return attempts() >= 1; }));
        const auto first = std::chrono::steady_clock::now();
        ASSERT_TRUE(ServeUntil([&] { return attempts() >= 2; }));
        EXPECT_GE(std::chrono::steady_clock::now() - first, 1500ms)
            << "tried again before a connect's time was up";
        EXPECT_FALSE(worker->Finished());
        EXPECT_EQ(window.Count("status0 Откытие порта..."), 1u);
        EXPECT_EQ(window.Count("status0 Порт: OK..."), 0u);
        StopWorker(worker);
        calls->Detach();
        window.events.clear();
        std::filesystem::remove(dir.File("Kelvo.log"));
    }
}

// An adapter pulled out: the stand shows as unavailable, the status bar says
// what happens, the same ports/ link is opened again about once a second and
// the polls go on as soon as it is back.
struct UnplugCase {
    const char* name;
    bool whileWaiting; // pulled out while the worker waits for a reply, else between polls
};

void PrintTo(const UnplugCase& c, std::ostream* os) {
    *os << c.name;
}

class SerialUnplug : public LinkHealing, public ::testing::WithParamInterface<UnplugCase> {};

TEST_P(SerialUnplug, PortIsOpenedAgainWhenPluggedBack) {
    StartSimulator(SimTransport::Pty);
    // Owned by the window's hook: stopping the worker still serves calls.
    auto answered = std::make_shared<uint64_t>(0);
    if (GetParam().whileWaiting) {
        // Every poll after the first goes unanswered; the worker waits 5 s for each.
        window.onStatus = [answered, stand = sim.get()](const StatusRecord&) {
            if (*answered == 0) {
                *answered = stand->Stats().byCode['S'];
                stand->InjectFault({FaultKind::NoReply, 'S', 0, 1.0});
            }
        };
    }
    StartWorker([](WorkerSettings& s) { s.timeoutMs = 5000; });
    ASSERT_TRUE(ServeUntilEvent("status1 Стенд: OK"));
    if (GetParam().whileWaiting) {
        ASSERT_TRUE(ServeUntil([&] { return sim->Stats().byCode['S'] > *answered; }));
    }
    ASSERT_TRUE(sim->Unplug());
    const std::string lost = "status0 Связь со стендом через COM7 потеряна, переподключение...";
    const std::string missing =
        "status0 Порт COM7 (" + dir.File("ports/COM7") + ") не найден, ожидание подключения...";
    ASSERT_TRUE(ServeUntilEvent(missing));
    // Looked for again and again, said once.
    ASSERT_TRUE(ServeUntil([&] { return Occurrences(ProtocolLog(), "COM: Ошибка открывания...") >= 2; }));
    sim->ClearFaults();
    std::string error;
    ASSERT_TRUE(sim->Replug(&error)) << error;
    ASSERT_TRUE(PollsAgainAfterReopening(2));
    EXPECT_FALSE(worker->Finished());

    std::vector<std::string> states;
    for (const std::string& e : window.events)
        if (e.rfind("status0 ", 0) == 0 || e.rfind("stand ", 0) == 0)
            states.push_back(
                e.rfind("stand ", 0) == 0
                    ? (e == "stand " + test::Hex(StatusRecord{}.data(), 15) ? "unavailable" : "available")
                    : e);
    const auto at = std::find(states.begin(), states.end(), lost);
    ASSERT_TRUE(at != states.begin() && at != states.end());
    ASSERT_GE(states.end() - at, 5);
    EXPECT_EQ(std::vector<std::string>(at - 1, at + 5),
              (std::vector<std::string>{"unavailable", lost, "status0 Откытие порта...", missing,
                                        "status0 Порт: OK...", "available"}));
    EXPECT_EQ(window.Count("debug " + lost.substr(8)), 1u);
}

INSTANTIATE_TEST_SUITE_P(Moments, SerialUnplug,
                         ::testing::Values(UnplugCase{"BetweenPolls", false},
                                           UnplugCase{"WhileWaiting", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Whether this process still holds a descriptor of the device at `path`.
bool HoldsOpen(const std::string& path) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        if (!error && target.rfind(path, 0) == 0)
            return true;
    }
    return false;
}

// ports/COM7 names the adapter by a stable link, as /dev/serial/by-id/...
// does, and the adapter comes back under another device name (ttyUSB0 as
// ttyUSB1). The hung-up descriptor is let go at once, before the port is
// looked for again (held, it would keep the old name taken), and the port is
// found again through the same path.
TEST_F(LinkHealing, AdapterBackUnderAnotherNameIsFoundThroughItsStableLink) {
    dir.MakeDir("ports");
    dir.MakeDir("by-id");
    const std::string stable = dir.File("by-id/usb-Stand_Adapter_0001-if00-port0");
    SimOptions options;
    options.transport = SimTransport::Pty;
    options.linkPath = stable;
    sim = std::make_unique<StandSimulator>(options);
    std::string error;
    ASSERT_TRUE(sim->Start(&error)) << error;
    std::filesystem::create_symlink(stable, dir.File("ports/COM7"));
    StartWorker();
    ASSERT_TRUE(ServeUntilEvent("status1 Стенд: OK"));
    const std::string first = sim->SlavePath();
    ASSERT_TRUE(HoldsOpen(first));
    const size_t reopenings = window.Count("status0 Откытие порта...");

    ASSERT_TRUE(sim->Unplug());
    ASSERT_TRUE(ServeUntil([&] { return !HoldsOpen(first); }));
    EXPECT_EQ(window.Count("status0 Откытие порта..."), reopenings)
        << "held until the port was looked for again";

    ASSERT_TRUE(sim->Replug(&error)) << error;
    EXPECT_NE(sim->SlavePath(), first);
    ASSERT_TRUE(PollsAgainAfterReopening(2));
    EXPECT_TRUE(HoldsOpen(sim->SlavePath()));
    EXPECT_FALSE(worker->Finished());
}

// An adapter not plugged in when the program starts is waited for the same way.
TEST_F(LinkHealing, SerialPortMissingAtStartIsWaitedFor) {
    dir.MakeDir("ports");
    std::filesystem::create_symlink(dir.File("no-such-tty"), dir.File("ports/COM7"));
    StartWorker();
    const std::string missing =
        "Порт COM7 (" + dir.File("ports/COM7") + ") не найден, ожидание подключения...";
    ASSERT_TRUE(ServeUntilEvent("status0 " + missing));
    ASSERT_TRUE(ServeUntil([&] { return Occurrences(ProtocolLog(), "COM: Ошибка открывания...") >= 2; }));
    EXPECT_EQ((std::vector<std::string>(window.events.begin(), window.events.begin() + 5)),
              (std::vector<std::string>{"status0 Откытие порта...", "debug Откытие порта...", "led 0",
                                        "status0 " + missing, "debug " + missing}));
    EXPECT_FALSE(worker->Finished());
    const std::string log = ProtocolLog();
    const auto opening = log.find("Откытие порта...");
    const auto com = log.find("Открытие COM7");
    const auto failed = log.find("COM: Ошибка открывания...");
    EXPECT_TRUE(opening < com && com < failed && failed != std::string::npos) << log;

    SimOptions options;
    options.transport = SimTransport::Pty;
    sim = std::make_unique<StandSimulator>(options);
    std::string error;
    ASSERT_TRUE(sim->Start(&error)) << error;
    std::filesystem::create_symlink(sim->SlavePath(), dir.File("ports/COM7.new"));
    std::filesystem::rename(dir.File("ports/COM7.new"), dir.File("ports/COM7"));
    ASSERT_TRUE(ServeUntilEvent("status1 Стенд: OK"));
    EXPECT_EQ(window.Count("status0 " + missing), 1u);
}

} // namespace
} // namespace kelvo
