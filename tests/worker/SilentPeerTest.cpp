// A stand that falls silent without a word: a serial-to-Ethernet converter
// that loses power, or a cable pulled out behind a switch, sends no FIN and
// no RST. The worker gives such a link up after a few seconds without a
// reply, makes it anew every few seconds without spinning, says so once, and
// polls the stand again within about 2 s of its answering again.
#include "StandSimulator.h"
#include "settings/Cp1251.h"
#include "support/SilentProxy.h"
#include "support/TempDir.h"
#include "worker/RecordingWindow.h"
#include "worker/ServeCalls.h"
#include "worker/SimulatedStandTest.h"
#include "worker/TObdThread.h"

#include <gtest/gtest.h>

#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

namespace kelvo {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// How long the stand stays silent: longer than the kernel's and the
// worker's own limits put together, so every give-up happens in it.
constexpr auto kSilence = 20s;
constexpr const char* kNamespaceFlag = "KELVO_TEST_IN_NETNS";

size_t Occurrences(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

int Shell(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str());
}

double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

class SilentStand : public test::SimulatedStandTest {
protected:
    void SetUp() override {
        // Inside a namespace of our own the loopback starts out down.
        if (std::getenv(kNamespaceFlag) != nullptr) {
            ASSERT_EQ(Shell("ip link set lo up"), 0);
        }
        SimOptions options;
        options.port = 0;
        sim = std::make_unique<StandSimulator>(options);
        std::string error;
        ASSERT_TRUE(sim->Start(&error)) << error;
    }

    void StartWorker(uint16_t port) {
        calls->Attach(&window);
        WorkerSettings settings;
        settings.host = "127.0.0.1";
        settings.tcpPort = port;
        settings.dataDir = dir.Path();
        settings.instance = 0;
        settings.debug = true;
        worker = std::make_unique<TObdThread>(true, settings, calls);
        worker->Resume();
    }

    bool ServeUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 30s) {
        return test::ServeCallsUntil(*calls, done, timeout);
    }
    size_t Connects() const { return Occurrences(Cp1251ToUtf8(dir.ReadFile("Kelvo.log")), "Открытие TCP:"); }
    size_t GoodPolls() const { return window.Count("status1 Стенд: OK"); }

    // Polls answered, then silence(true) for kSilence, then silence(false):
    // what the worker did meanwhile and how soon it polled again.
    void SilenceAndSpeak(const std::function<void(bool)>& silence) {
        ASSERT_TRUE(ServeUntil([&] { return GoodPolls() >= 2; }));
        const size_t messagesBefore = window.With("message ").size();
        const size_t connectsBefore = Connects();
        silence(true);
        const double cpuBefore = ProcessCpuSeconds();
        const auto quietUntil = Clock::now() + kSilence;
        ServeUntil([] { return false; }, kSilence);
        ASSERT_GE(Clock::now(), quietUntil);
        const double cpu = ProcessCpuSeconds() - cpuBefore;
        const size_t connects = Connects() - connectsBefore;
        const size_t polls = GoodPolls();
        silence(false);
        const auto spoke = Clock::now();
        ASSERT_TRUE(ServeUntil([&] { return GoodPolls() > polls; }));
        const auto healed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - spoke);
        std::printf(
            "  silent %lld s: %zu connects, %.2f s of processor; polled again %lld ms after answering\n",
            static_cast<long long>(kSilence.count()), connects, cpu, static_cast<long long>(healed.count()));

        // Given up and made anew every few seconds, never in a tight loop.
        EXPECT_GE(connects, 3u);
        EXPECT_LE(connects, 15u);
        EXPECT_LT(cpu, 2.0);
        EXPECT_LE(healed, 2000ms);
        // One line when the link was given up, one when the stand was back.
        ASSERT_TRUE(ServeUntil([&] { return window.With("message ").size() >= messagesBefore + 2; }));
        const auto messages = window.With("message ");
        ASSERT_EQ(messages.size(), messagesBefore + 2);
        const std::string link = "127.0.0.1:" + std::to_string(linkPort);
        const std::string& lost = messages[messagesBefore];
        EXPECT_TRUE(lost == "Стенд не отвечает 5 с, связь через " + link + " открывается заново..." ||
                    lost == "Связь со стендом через " + link + " потеряна, переподключение...")
            << lost;
        const std::string& back = messages[messagesBefore + 1];
        const std::string backPrefix = "Связь со стендом через " + link + " восстановлена, перерыв ";
        ASSERT_EQ(back.rfind(backPrefix, 0), 0u) << back;
        EXPECT_GE(std::stoi(back.substr(backPrefix.size())), 20) << back;
    }

    uint16_t linkPort = 0;
};

// The relay stops forwarding and reading; the kernel still takes the bytes
// in, so only the worker's own limit can notice.
TEST_F(SilentStand, BehindARelayThatStopsForwarding) {
    test::SilentProxy relay(sim->Port());
    ASSERT_NE(relay.Port(), 0);
    linkPort = relay.Port();
    StartWorker(linkPort);
    SilenceAndSpeak([&](bool silent) { relay.SetSilent(silent); });
}

// Every packet dropped by the kernel, both ways: what a dead converter or a
// pulled cable looks like from here. Needs root, ip and nft; the test makes
// its own network namespace and runs itself again inside it.
TEST_F(SilentStand, WhosePacketsTheKernelDrops) {
    if (std::getenv(kNamespaceFlag) == nullptr) {
        if (geteuid() != 0)
            GTEST_SKIP() << "cannot make a network namespace: not root";
        if (Shell("command -v ip") != 0 || Shell("command -v nft") != 0)
            GTEST_SKIP() << "cannot make a network namespace: ip or nft is missing";
        const std::string name = "kelvo-silent-" + std::to_string(getpid());
        if (Shell("ip netns add " + name) != 0)
            GTEST_SKIP() << "cannot make a network namespace: 'ip netns add' failed";
        const std::string self = "/proc/" + std::to_string(getpid()) + "/exe";
        const int status = std::system(("ip netns exec " + name + " env " + kNamespaceFlag + "=1 " + self +
                                        " --gtest_filter=SilentStand.WhosePacketsTheKernelDrops")
                                           .c_str());
        Shell("ip netns delete " + name);
        EXPECT_EQ(status, 0) << "the run inside the namespace failed (its output is above)";
        return;
    }
    // Inside: a loopback of our own, which nft may silence at will.
    linkPort = sim->Port();
    StartWorker(linkPort);
    SilenceAndSpeak([](bool silent) {
        const int rc = silent
                           ? Shell("nft add table inet kelvo_silence && nft add chain inet kelvo_silence in "
                                   "'{ type filter hook input priority 0; policy drop; }'")
                           : Shell("nft delete table inet kelvo_silence");
        ASSERT_EQ(rc, 0);
    });
}

} // namespace
} // namespace kelvo
