// Answer times of kelvo-floor's JSON API, asked one request after another
// over a kept-alive loopback connection; prints p50, p95 and the slowest.
//
//   bench_floor_api --base http://127.0.0.1:PORT --imei IMEI --shift 'since=…&until=…'
//                   --month 'since=…&until=…' [--runs N]
// (bench/floor/floor-bench.sh fills the database and starts the server.)
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Percentile(std::vector<double> ms, double share) {
    std::sort(ms.begin(), ms.end());
    // Index is share times count, truncated and clamped to the last sample: with 20 samples, 0.95
    // picks index 19 and 0.5 picks index 10.
    const size_t at = std::min(ms.size() - 1, static_cast<size_t>(share * static_cast<double>(ms.size())));
    return ms[at];
}

} // namespace

int main(int argc, char** argv) {
    std::string base;
    std::string imei;
    std::string shift; // since=…&until=… of a whole shift
    std::string month; // since=…&until=… of a 31-day range
    int runs = 100;
    // Flags are read in pairs, so a final flag with no value is ignored, and an unknown flag is
    // skipped together with the word after it.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--base") == 0)
            base = argv[i + 1];
        else if (std::strcmp(argv[i], "--imei") == 0)
            imei = argv[i + 1];
        else if (std::strcmp(argv[i], "--shift") == 0)
            shift = argv[i + 1];
        else if (std::strcmp(argv[i], "--month") == 0)
            month = argv[i + 1];
        else if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::atoi(argv[i + 1]);
    }
    // A --runs value atoi cannot read gives 0 and lands here too.
    if (base.empty() || imei.empty() || shift.empty() || month.empty() || runs <= 0) {
        std::fprintf(stderr, "usage: bench_floor_api --base URL --imei IMEI --shift since=…&until=… --month "
                             "since=…&until=… [--runs N]\n");
        return 2;
    }
    httplib::Client client(base);
    // One kept-alive connection means only the first request pays for connecting; the 60 s read
    // timeout leaves room for the slow month query.
    client.set_keep_alive(true);
    client.set_read_timeout(60, 0);
    const std::string paths[] = {"/api/stands",
                                 "/api/yield",
                                 "/api/yield?" + shift,
                                 "/api/duplicates",
                                 "/api/duplicates?" + shift,
                                 "/api/kit/" + imei,
                                 "/",
                                 "/api/yield?" + month};
    // Line buffering prints each row as soon as its path is done, even when stdout is a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    bool ok = true;
    std::printf("%-44s %9s %9s %9s %9s\n", "request", "p50 ms", "p95 ms", "max ms", "bytes");
    for (const std::string& path : paths) {
        std::vector<double> ms;
        size_t bytes = 0;
        // A month takes seconds: fewer of those.
        const int count = path == "/api/yield?" + month ? std::max(5, runs / 5) : runs;
        for (int i = 0; i < count; ++i) {
            const auto start = Clock::now();
            auto reply = client.Get(path);
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            // The failed request's time is already pushed, but break leaves ms short of count, so
            // no row is printed for this path; the remaining paths are still measured.
            if (!reply || reply->status != 200) {
                std::fprintf(stderr, "%s: %d\n", path.c_str(), reply ? reply->status : -1);
                ok = false;
                break;
            }
            // Only the size of the last reply is kept for the bytes column.
            bytes = reply->body.size();
        }
        if (ms.size() == static_cast<size_t>(count))
            std::printf("%-44s %9.1f %9.1f %9.1f %9zu\n", path.c_str(), Percentile(ms, 0.5),
                        Percentile(ms, 0.95), *std::max_element(ms.begin(), ms.end()), bytes);
    }
    // Exits 1 when any path had a failed request, even though the other rows were printed.
    return ok ? 0 : 1;
}
