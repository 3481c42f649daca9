// A database of 1 000 000 records (a stand's years, or a PC that several
// stands share): the whole export through kelvo-cli as CSV and as JSON lines,
// and the duplicate-IMEI lookup the window makes when an IMEI is read, for
// IMEIs that are there and IMEIs that are not. Prints the figures.
//
//   bench_records_million [--dir DIR]   (DIR keeps the database for reruns)
#include "BenchRecords.h"
#include "records/RecordStore.h"

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>

extern char** environ;

using namespace kelvo;
using namespace kelvo::bench;

namespace {

constexpr long kRecords = 1000000;

struct CliTimes {
    double wall = 0; // seconds
    double cpu = 0;  // user and system, seconds: what a loaded machine's scheduler leaves out
};

double Seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// Runs kelvo-cli with its output to a file in dataDir (removed after).
CliTimes TimeCli(const std::string& dataDir, const char* format, long* bytes) {
    const std::string out = dataDir + "/export.out";
    std::string program = KELVO_CLI, dirFlag = "--data-dir", dir = dataDir, command = "records",
                formatFlag = "--format", formatValue = format;
    char* argv[] = {program.data(),    dirFlag.data(),     dir.data(), command.data(),
                    formatFlag.data(), formatValue.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const Clock::time_point start = Clock::now();
    pid_t pid = -1;
    int status = -1;
    rusage usage{};
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ) == 0)
        wait4(pid, &status, 0, &usage);
    const CliTimes times{MsSince(start) / 1000.0, Seconds(usage.ru_utime) + Seconds(usage.ru_stime)};
    posix_spawn_file_actions_destroy(&actions);
    std::error_code ec;
    *bytes = static_cast<long>(std::filesystem::file_size(out, ec));
    std::filesystem::remove(out, ec);
    if (status != 0)
        std::fprintf(stderr, "kelvo-cli failed (%d)\n", status);
    return times;
}

} // namespace

int main(int argc, char** argv) {
    std::string folder = std::filesystem::current_path().string() + "/million-records-bench.tmp";
    bool keep = false;
    for (int i = 1; i + 1 < argc; i += 2)
        if (std::strcmp(argv[i], "--dir") == 0) {
            folder = argv[i + 1];
            keep = true;
        }
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/Kelvo.db";
    const int64_t start = NowMs() - kRecords * 20000;

    RecordStore store;
    std::string error;
    if (!store.Open(path, true, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    long have = 0;
    store.ForEach(
        {}, [&](const KitRecord&) { return ++have < kRecords; }, nullptr);
    if (have < kRecords) {
        const Clock::time_point fill = Clock::now();
        std::vector<KitRecord> batch;
        for (long i = have; i < kRecords; ++i) {
            batch.push_back(BenchRecord(i, start));
            if (batch.size() == 20000 || i + 1 == kRecords) {
                if (!store.WriteMany(batch, &error)) {
                    std::fprintf(stderr, "%s\n", error.c_str());
                    return 1;
                }
                batch.clear();
            }
        }
        std::printf("filled %ld records in %.1f s\n", kRecords - have, MsSince(fill) / 1000.0);
    }
    std::printf("database: %s, %.0f MB\n", path.c_str(), std::filesystem::file_size(path) / 1e6);

    for (const char* format : {"csv", "jsonl"}) {
        long bytes = 0;
        const CliTimes t = TimeCli(folder, format, &bytes);
        std::printf("kelvo-cli records --format %-5s of %ld records: %.2f s (CPU %.2f s, %.0f MB written)\n",
                    format, kRecords, t.wall, t.cpu, bytes / 1e6);
    }

    std::mt19937 random(7);
    std::vector<double> found, missing;
    for (int i = 0; i < 20000; ++i) {
        // Passed tests carry IMEIs: i with i % 3 != 0 and i % 5 != 0.
        long n = std::uniform_int_distribution<long>(0, kRecords - 1)(random);
        while (n % 3 == 0 || n % 5 == 0)
            ++n;
        char imei[32];
        const bool there = i % 2 == 0;
        std::snprintf(imei, sizeof imei, there ? "35847611%07ld" : "99999911%07ld", n % 10000000);
        std::optional<KitRecord> earlier;
        const Clock::time_point t = Clock::now();
        store.LastTestWithImei(imei, "", earlier, nullptr);
        (there ? found : missing).push_back(MsSince(t));
        if (there != earlier.has_value()) {
            std::fprintf(stderr, "lookup of %s went wrong\n", imei);
            return 1;
        }
    }
    PrintLatencies("duplicate IMEI lookup, IMEI seen before", found);
    PrintLatencies("duplicate IMEI lookup, new IMEI", missing);
    store.Close();
    if (!keep)
        std::filesystem::remove_all(folder);
    return 0;
}
