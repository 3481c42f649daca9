// Writing and comparing a full test-firmware image (0x55800 bytes, 1368
// pages) through the worker against the in-process stand simulator, first
// unpaced, then paced like a 115200-baud line. Prints pages per second, the
// time of each page exchange as the worker sees it, and the paced write
// against the line's own time.
//
//   bench_firmware_store [--no-paced]
#include "StandSimulator.h"
#include "firmware/HexText.h"
#include "worker/TObdThread.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace kelvo {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPages = 1368;
constexpr double kBaud = 115200;
constexpr int kPageBytesOnLine = 260 + 4;

// A window that only notes when each progress step came.
class TimingWindow : public IObdWindow {
public:
    std::vector<Clock::time_point> steps;
    std::string error;
    bool done = false;
    bool polled = false;

    void SetStatusText(int, const std::string&) override {}
    void AddDebugLine(const std::string&) override {}
    void SetLed(int) override {}
    void ShowStandStatus(const StatusRecord&) override { polled = true; }
    void ShowProgress(const std::string&, int) override {}
    bool SetProgress(int) override {
        steps.push_back(Clock::now());
        return false;
    }
    void ShowInfo(const std::string&) override { done = true; }
    void ShowError(const std::string& text) override {
        error = text;
        done = true;
    }
    void ShowUpdateResult(const std::string&) override {}
    void ShowHexDump(uint16_t, std::span<const uint8_t, 64>) override {}
    void ShowFlashCs(char, uint16_t, uint16_t) override {}
    void ShowPage(uint16_t, std::span<const uint8_t, 256>) override {}
    void ShowEepromBlock(uint16_t, std::span<const uint8_t>) override {}
    void EditConfig(std::span<const uint8_t, 64>) override {}
    void ShowImageCs(char, uint16_t) override {}
    void ShowImei(const std::string&) override {}
    void ShowUartText(const UartRecord&) override {}
    void ShowWriteDone() override {}
};

struct Timing {
    double totalS = 0;
    double pageMedianMs = 0; // pages that needed no sector erase
    double pageP99Ms = 0;
    double eraseS = 0;    // the steps that began with a sector erase
    double pagesPerS = 0; // over the steps without an erase
    bool ok = false;
};

Timing Measure(const std::vector<Clock::time_point>& steps, Clock::time_point start, Clock::time_point end) {
    Timing t;
    t.totalS = std::chrono::duration<double>(end - start).count();
    std::vector<double> plain;
    double plainSum = 0;
    for (size_t i = 0; i + 1 < steps.size(); ++i) {
        const double ms = std::chrono::duration<double, std::milli>(steps[i + 1] - steps[i]).count();
        if (i % 256 == 0 && i < static_cast<size_t>(kPages))
            t.eraseS += ms / 1000;
        else {
            plain.push_back(ms);
            plainSum += ms;
        }
    }
    if (plain.empty())
        return t;
    std::sort(plain.begin(), plain.end());
    t.pageMedianMs = plain[plain.size() / 2];
    t.pageP99Ms = plain[plain.size() * 99 / 100];
    t.pagesPerS = plain.size() / (plainSum / 1000);
    return t;
}

// Runs one firmware task on a fresh worker; the steps of its progress.
Timing RunTask(StandSimulator& sim, int32_t code, const std::string& path) {
    TimingWindow window;
    auto calls = std::make_shared<WindowCalls>();
    calls->Attach(&window);
    WorkerSettings settings;
    settings.host = "127.0.0.1";
    settings.tcpPort = sim.Port();
    settings.timeoutMs = 500;
    settings.dataDir = std::filesystem::path(path).parent_path().string();
    settings.instance = 0;
    auto worker = std::make_unique<TObdThread>(false, settings, calls);
    calls->ServeUntil([&] { return window.polled; }, std::chrono::seconds(10));
    const auto start = Clock::now();
    worker->tasks.QueueFirmwareTask(code, path);
    calls->ServeUntil([&] { return window.done; }, std::chrono::minutes(5));
    const auto end = Clock::now();
    StopWorker(worker);
    calls->Detach();
    Timing t = Measure(window.steps, start, end);
    t.ok = window.done && window.error.empty();
    if (!window.error.empty())
        std::printf("  error: %s\n", window.error.c_str());
    return t;
}

std::unique_ptr<StandSimulator> StartSim(int baud) {
    SimOptions options;
    options.port = 0;
    options.baud = baud;
    options.timeScale = 1000; // the stand's own work out of the way: the link is measured
    auto sim = std::make_unique<StandSimulator>(options);
    std::string error;
    if (!sim->Start(&error)) {
        std::fprintf(stderr, "simulator: %s\n", error.c_str());
        return nullptr;
    }
    return sim;
}

void Print(const char* what, const Timing& t) {
    std::printf("%-22s %s total %.2f s, sector erases %.2f s, %.0f pages/s, page exchange median %.3f ms, "
                "p99 %.3f ms\n",
                what, t.ok ? "ok" : "FAILED", t.totalS, t.eraseS, t.pagesPerS, t.pageMedianMs, t.pageP99Ms);
}

int Main(int argc, char** argv) {
    const bool paced = !(argc > 1 && std::strcmp(argv[1], "--no-paced") == 0);
    char pattern[] = "/tmp/kelvo-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr)
        return 1;
    const std::string dir = pattern;
    const std::string path = dir + "/test.hex";
    std::ofstream(path, std::ios::binary) << test::ImageToHex(test::PatternImage(0x55800));

    auto sim = StartSim(0);
    if (!sim)
        return 1;
    std::printf("full test image, 0x55800 bytes, %d pages, unpaced simulator:\n", kPages);
    Print("write", RunTask(*sim, taskWriteTestFirmware, path));
    Print("compare", RunTask(*sim, taskCompareTestFirmware, path));
    sim.reset();

    if (paced) {
        sim = StartSim(static_cast<int>(kBaud));
        if (!sim)
            return 1;
        const Timing t = RunTask(*sim, taskWriteTestFirmware, path);
        const double lineS = kPages * kPageBytesOnLine * 10 / kBaud;
        // The erase steps also carry their page; count it with the line.
        const double eraseWaitS = t.eraseS - 6 * kPageBytesOnLine * 10 / kBaud;
        std::printf("paced at 115200 baud:\n");
        Print("write", t);
        std::printf("line time %.2f s + erase waits %.2f s = %.2f s; the write took %.1f %% of it\n", lineS,
                    eraseWaitS, lineS + eraseWaitS, 100 * t.totalS / (lineS + eraseWaitS));
    }
    std::filesystem::remove_all(dir);
    return 0;
}

} // namespace
} // namespace kelvo

int main(int argc, char** argv) {
    return kelvo::Main(argc, argv);
}
