// The cost of writing one record on the thread that writes it, as the main
// window does at a step's end (a new record, then its IMEI, then its label,
// each its own committed transaction, then a word to the sender), into a
// database that already holds 100 000 records, with the window's sender
// thread beside it: alone, and while another running copy writes to the
// same file as fast as it can. Prints percentiles of the wall time and of
// the thread's CPU time. On a shared, loaded machine the wall time's slowest
// per cent measures the scheduler: `chrt -f 10 bench_record_write` (root)
// keeps the other processes off the processor while it runs.
//
// --synchronous FULL measures what a commit would cost if it also waited for
// the disk (the program uses NORMAL, the default here).
//
//   bench_record_write [--records N] [--dir DIR] [--synchronous NORMAL|FULL]
#include "BenchRecords.h"
#include "records/RecordSender.h"
#include "records/RecordStore.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <thread>
#include <unistd.h>

using namespace kelvo;
using namespace kelvo::bench;

namespace {

double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

struct WriteTimes {
    std::vector<double> wall; // what the window waits
    std::vector<double> cpu;  // of that, on the processor
};

// Both clocks: on a loaded machine the wall time's slowest per cent is the
// scheduler giving the processor to others, which the CPU time leaves out.
void Print(const std::string& what, const WriteTimes& times) {
    PrintLatencies((what + ", wall").c_str(), times.wall);
    PrintLatencies((what + ", on the CPU").c_str(), times.cpu);
}

WriteTimes TimeWrites(RecordStore& store, RecordSender& sender, int count, long first) {
    WriteTimes times;
    std::vector<double>& ms = times.wall;
    ms.reserve(static_cast<size_t>(count));
    times.cpu.reserve(static_cast<size_t>(count));
    const int64_t start = NowMs();
    for (long i = first; ms.size() < static_cast<size_t>(count); ++i) {
        KitRecord r = BenchRecord(i, start);
        r.imei.clear();
        r.kit.clear();
        r.label.clear();
        for (int step = 0; step < 3 && ms.size() < static_cast<size_t>(count); ++step) {
            if (step == 1)
                r.imei = "358476114357612";
            if (step == 2)
                r.label = "printed";
            const Clock::time_point t = Clock::now();
            const double cpu = ThreadCpuMs();
            std::string error;
            if (!store.Write(r, &error)) {
                std::fprintf(stderr, "write failed: %s\n", error.c_str());
                std::exit(1);
            }
            sender.Notify();
            ms.push_back(MsSince(t));
            times.cpu.push_back(ThreadCpuMs() - cpu);
        }
    }
    return times;
}

} // namespace

int main(int argc, char** argv) {
    int count = 3000;
    std::string dir;
    std::string synchronous = "NORMAL";
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--records") == 0)
            count = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--dir") == 0)
            dir = argv[i + 1];
        else if (std::strcmp(argv[i], "--synchronous") == 0)
            synchronous = argv[i + 1];
    }
    // The disk where a data folder would be, not a memory file system.
    const std::string folder =
        dir.empty() ? std::filesystem::current_path().string() + "/record-write-bench.tmp" : dir;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/Kelvo.db";

    RecordStore store;
    std::string error;
    if (!store.Open(path, true, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::vector<KitRecord> history;
    const int64_t long_ago = NowMs() - int64_t{100000} * 20000;
    for (long i = 0; i < 100000; ++i) {
        history.push_back(BenchRecord(i, long_ago));
        if (history.size() == 10000) {
            store.WriteMany(history, nullptr);
            history.clear();
        }
    }
    if (!store.SetSynchronous(synchronous, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::printf("database: %s, 100000 records already in it, synchronous=%s\n", path.c_str(),
                synchronous.c_str());

    // As the window: its connection leaves checkpoints to the sender's thread.
    store.LeaveCheckpoints();
    RecordSender sender(path, "", 0);
    Print("one record write, alone", TimeWrites(store, sender, count, 0));

    std::atomic<bool> stop{false};
    std::atomic<long> otherWrites{0};
    std::thread other([&] {
        RecordStore copy;
        if (!copy.Open(path, true, nullptr) || !copy.SetSynchronous(synchronous, nullptr))
            return;
        const int64_t start = NowMs();
        for (long i = 0; !stop; ++i) {
            KitRecord r = BenchRecord(i, start);
            r.copy = 1;
            copy.Write(r, nullptr);
            ++otherWrites;
        }
    });
    Print("one record write, another copy writing too", TimeWrites(store, sender, count, 1000000));
    stop = true;
    other.join();
    std::printf("(the other copy wrote %ld records meanwhile)\n", otherWrites.load());
    std::filesystem::remove_all(folder);
    return 0;
}
