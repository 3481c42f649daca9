// Sending a backlog of 100 000 records (a stand that was cut off from the
// factory database for weeks) to a PostgreSQL server on this machine, as
// the background sender does: batches, oldest first, each version marked
// sent locally once the server has it. Prints records per second.
//
//   bench_records_send [--url URL]   (default: $KELVO_TEST_PG_URL, else a
//                                     throwaway server of scripts/pg-server.sh)
#include "BenchRecords.h"
#include "records/RecordSender.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unistd.h>

using namespace kelvo;
using namespace kelvo::bench;

namespace {

constexpr long kBacklog = 100000;

std::string Shell(const std::string& command) {
    std::string text;
    FILE* out = popen(command.c_str(), "r");
    if (out == nullptr)
        return text;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, out) != nullptr)
        text += buffer;
    pclose(out);
    return text;
}

std::string Value(const std::string& text, const std::string& key) {
    const size_t at = text.find(key + "=");
    if (at == std::string::npos)
        return "";
    const size_t end = text.find('\n', at);
    return text.substr(at + key.size() + 1, end - at - key.size() - 1);
}

} // namespace

int main(int argc, char** argv) {
    std::string url;
    for (int i = 1; i + 1 < argc; i += 2)
        if (std::strcmp(argv[i], "--url") == 0)
            url = argv[i + 1];
    if (url.empty() && std::getenv("KELVO_TEST_PG_URL") != nullptr)
        url = std::getenv("KELVO_TEST_PG_URL");
    std::string serverDir;
    if (url.empty()) {
        const std::string started = Shell("bash '" KELVO_SOURCE_DIR "/scripts/pg-server.sh' start");
        serverDir = Value(started, "PG_DIR");
        url = Value(started, "PG_URL");
        if (url.empty()) {
            std::fprintf(stderr, "no PostgreSQL server\n");
            return 1;
        }
    }
    // A database of its own on the server, so that the figure is for a
    // factory database that starts empty.
    const std::string name = "kelvo_bench_" + std::to_string(getpid());
    PgConnection admin;
    std::string error;
    if (!admin.Connect(url, PgDeadline(30000), &error) ||
        !admin.Exec("CREATE DATABASE " + name, PgDeadline(60000), &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const std::string benchUrl = url.substr(0, url.find('/', url.find("://") + 3)) + "/" + name;

    const std::string folder = std::filesystem::current_path().string() + "/send-bench.tmp";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    RecordStore store;
    if (!store.Open(folder + "/Kelvo.db", true, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::vector<KitRecord> batch;
    const int64_t start = NowMs() - kBacklog * 20000;
    for (long i = 0; i < kBacklog; ++i) {
        batch.push_back(BenchRecord(i, start));
        if (batch.size() == 20000) {
            store.WriteMany(batch, nullptr);
            batch.clear();
        }
    }

    CentralStore central(benchUrl);
    const Clock::time_point t = Clock::now();
    const SendResult result = SendWaiting(store, central, {0});
    const double seconds = MsSince(t) / 1000.0;
    std::printf("sent %lld of %ld waiting records to %s in %.2f s: %.0f records/s (%s)\n",
                static_cast<long long>(result.sent), kBacklog, url.c_str(), seconds, result.sent / seconds,
                result.reached ? "all delivered" : result.error.c_str());

    central.Close();
    admin.Exec("DROP DATABASE " + name + " WITH (FORCE)", PgDeadline(60000), nullptr);
    std::filesystem::remove_all(folder);
    if (!serverDir.empty())
        Shell("bash '" KELVO_SOURCE_DIR "/scripts/pg-server.sh' remove '" + serverDir + "'");
    return result.reached && result.sent == kBacklog ? 0 : 1;
}
