// How fast kelvo-cli starts and ends, whole process: `kelvo-cli hex-info` and
// `objcopy -I ihex -O binary` on the same generated 0x55800-byte image (about
// 0.96 MB of HEX) a number of times each, alternating, then `kelvo-cli
// --version` as many times; prints the median and best wall time of each and
// the ratio of the hex-info medians. Beside the wall time each line gives the
// process's CPU time (user + system): on a busy machine the wall time is
// mostly other processes holding the processor.
//
//   bench_cli_start [RUNS] [KELVO_CLI]
#include "firmware/HexText.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct Times {
    double wall = -1; // ms; negative when the run failed
    double cpu = 0;   // ms of user and system time
};

double Ms(const timeval& t) {
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
}

// Wall and CPU time of one run.
Times TimedRun(std::vector<std::string> args) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {};
    return {std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(),
            Ms(usage.ru_utime) + Ms(usage.ru_stime)};
}

struct Figures {
    double median;
    double best;
    double cpuMedian;
};

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

Figures Summarize(const std::vector<Times>& runs) {
    std::vector<double> wall, cpu;
    for (const Times& t : runs) {
        wall.push_back(t.wall);
        cpu.push_back(t.cpu);
    }
    return {Median(wall), *std::min_element(wall.begin(), wall.end()), Median(cpu)};
}

void Print(const char* what, const Figures& f, int runs) {
    std::printf("%-27s median %7.2f ms  best %7.2f ms  CPU median %7.2f ms  (%d runs)\n", what, f.median,
                f.best, f.cpuMedian, runs);
}

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
    const std::string cli = argc > 2 ? argv[2] : KELVO_CLI;

    char folderName[] = "/tmp/kelvo-bench-XXXXXX";
    if (::mkdtemp(folderName) == nullptr)
        return 1;
    const std::string folder = folderName;
    const std::string hex = folder + "/test.hex";
    {
        const std::string text = kelvo::test::ImageToHex(kelvo::test::PatternImage(0x55800));
        std::ofstream(hex, std::ios::binary) << text;
        std::printf("image: 0x55800 bytes, HEX file %zu bytes\n", text.size());
    }
    const std::vector<std::string> ours = {cli, "hex-info", hex};
    const std::vector<std::string> theirs = {"objcopy",           "-I", "ihex", "-O", "binary", hex,
                                             folder + "/test.bin"};

    const std::vector<std::string> version = {cli, "--version"};

    std::vector<Times> oursTimes, theirTimes, versionTimes;
    // One unmeasured run each warms the page cache and the loader.
    bool ok = TimedRun(ours).wall >= 0 && TimedRun(theirs).wall >= 0 && TimedRun(version).wall >= 0;
    for (int i = 0; ok && i < runs; ++i) {
        oursTimes.push_back(TimedRun(ours));
        theirTimes.push_back(TimedRun(theirs));
        ok = oursTimes.back().wall >= 0 && theirTimes.back().wall >= 0;
    }
    for (int i = 0; ok && i < runs; ++i) {
        versionTimes.push_back(TimedRun(version));
        ok = versionTimes.back().wall >= 0;
    }
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    if (!ok) {
        std::fprintf(stderr, "a run failed (is objcopy from binutils installed?)\n");
        return 1;
    }
    const Figures a = Summarize(oursTimes);
    const Figures b = Summarize(theirTimes);
    Print("kelvo-cli hex-info", a, runs);
    Print("objcopy -I ihex -O binary", b, runs);
    std::printf("ratio of the medians: wall %.2f, CPU %.2f\n", a.median / b.median,
                a.cpuMedian / b.cpuMedian);
    Print("kelvo-cli --version", Summarize(versionTimes), runs);
    return 0;
}
