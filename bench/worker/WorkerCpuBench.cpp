// CPU cost of an idle shift: the worker polls an instantly answering stand
// over loopback TCP for a while (10 s by default; the first argument changes
// it) and the process's CPU time is printed as a share of one core. The
// target is under 1 %: the worker must block, never spin, between polls.
#include "link/Packet.h"
#include "support/ScriptedPeer.h"
#include "worker/IObdWindow.h"
#include "worker/TObdThread.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

using namespace std::chrono_literals;
using kelvo::test::Bytes;

// Counts what a real window would draw and does nothing else.
class CountingWindow : public kelvo::IObdWindow {
public:
    // Counts status records; main waits for the first one, then takes the difference across the
    // timed window as the number of polls.
    int statuses = 0;
    void SetStatusText(int, const std::string&) override {}
    void AddDebugLine(const std::string&) override {}
    void SetLed(int) override {}
    void ShowStandStatus(const kelvo::StatusRecord&) override { ++statuses; }
    void ShowProgress(const std::string&, int) override {}
    bool SetProgress(int) override { return false; }
    void ShowInfo(const std::string&) override {}
    void ShowError(const std::string&) override {}
    void ShowUpdateResult(const std::string&) override {}
    void ShowHexDump(uint16_t, std::span<const uint8_t, 64>) override {}
    void ShowFlashCs(char, uint16_t, uint16_t) override {}
    void ShowPage(uint16_t, std::span<const uint8_t, 256>) override {}
    void ShowEepromBlock(uint16_t, std::span<const uint8_t>) override {}
    void EditConfig(std::span<const uint8_t, 64>) override {}
    void ShowImageCs(char, uint16_t) override {}
    void ShowImei(const std::string&) override {}
    void ShowUartText(const kelvo::UartRecord&) override {}
    void ShowWriteDone() override {}
};

// Sums user and system CPU time of the whole process, all threads included, e.g. 1 s and 250000 µs
// give 1.25 s.
double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Returns 0 while fewer than two bytes are pending; otherwise it gives a fixed reply with its
// checksum set by SetCS and returns 2.
size_t AnswerStatus(const Bytes& pending, Bytes& reply) {
    if (pending.size() < 2)
        return 0;
    reply = {'S', 255, 0, 0x2C, 0x01, 0x0A, 0x00, 0, 0, 0, 0, 1, 3, 2, 0};
    kelvo::SetCS(reply.data(), reply.size());
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    // atoi yields 0 for non-numeric text and a negative value for "-5", and both are raised to 1
    // second.
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    auto peer = kelvo::test::ScriptedPeer::Tcp();
    peer->SetResponder(AnswerStatus);

    CountingWindow window;
    auto calls = std::make_shared<kelvo::WindowCalls>();
    calls->Attach(&window);
    kelvo::WorkerSettings settings;
    settings.host = "127.0.0.1";
    settings.tcpPort = peer->Port();
    settings.dataDir = "/tmp/";
    auto worker = std::make_unique<kelvo::TObdThread>(true, settings, calls);
    worker->Resume();
    // Waiting for the first status keeps connecting and the first poll out of the measured window;
    // the process exits with 1 if none arrives within 10 s.
    if (!calls->ServeUntil([&] { return window.statuses > 0; }, 10s)) {
        std::printf("worker never delivered a status record\n");
        kelvo::StopWorker(worker);
        return 1;
    }

    const int firstPoll = window.statuses;
    const double cpuBefore = CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    // The predicate is never true, so this serves window calls for the full duration.
    calls->ServeUntil([] { return false; }, std::chrono::seconds(seconds));
    // Wall time is measured rather than taken from the requested seconds, since serving may run
    // longer.
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = CpuSeconds() - cpuBefore;
    const int polls = window.statuses - firstPoll;
    kelvo::StopWorker(worker);
    calls->Detach();

    // For example, 0.05 s of CPU over 10 s of wall time gives 0.5 %.
    const double share = 100.0 * cpu / wall;
    std::printf("worker polling an instant stand: %.1f s, %d polls (%.2f per second)\n", wall, polls,
                polls / wall);
    std::printf("process CPU time: %.1f ms = %.3f %% of one core (target < 1 %%): %s\n", cpu * 1000.0, share,
                share < 1.0 ? "met" : "NOT met");
    // Exit code 0 means the target was met, 2 that it was missed, and 1 (above) that no status
    // ever arrived.
    return share < 1.0 ? 0 : 2;
}
