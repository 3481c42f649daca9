// Runs `kelvo-cli hex-info` and `objcopy -I ihex -O binary` on the same
// generated 0x55800-byte image (about 0.96 MB of HEX) a number of times each,
// alternating, and prints the median and best whole-process wall time of both.
//
//   bench_hex_info [RUNS] [KELVO_CLI]
#include "firmware/HexText.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Wall time of one run in milliseconds, or a negative value when it failed.
double TimedRun(std::vector<std::string> args) {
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
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

struct Figures {
    double median;
    double best;
};

Figures Summarize(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times.front()};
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

    std::vector<double> oursTimes, theirTimes;
    // One unmeasured run each warms the page cache and the loader.
    bool ok = TimedRun(ours) >= 0 && TimedRun(theirs) >= 0;
    for (int i = 0; ok && i < runs; ++i) {
        oursTimes.push_back(TimedRun(ours));
        theirTimes.push_back(TimedRun(theirs));
        ok = oursTimes.back() >= 0 && theirTimes.back() >= 0;
    }
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    if (!ok) {
        std::fprintf(stderr, "a run failed (is objcopy from binutils installed?)\n");
        return 1;
    }
    const Figures a = Summarize(oursTimes);
    const Figures b = Summarize(theirTimes);
    std::printf("%-34s median %7.2f ms  best %7.2f ms  (%d runs)\n", "kelvo-cli hex-info", a.median, a.best,
                runs);
    std::printf("%-34s median %7.2f ms  best %7.2f ms  (%d runs)\n", "objcopy -I ihex -O binary", b.median,
                b.best, runs);
    std::printf("ratio (median): %.2f\n", a.median / b.median);
    return 0;
}
