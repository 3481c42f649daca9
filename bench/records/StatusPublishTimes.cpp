// What the window pays for its stand status to reach the factory database:
// the time of one hand-over to the status writer (a new state every time,
// so each one asks for a write at once), and the time the writer takes to
// go when the window closes, with the server on this machine, refusing
// connections, and taking them without ever answering. Prints percentiles
// and how many rows the writer wrote of the statuses handed over.
//
//   bench_status_publish [--url URL] [--count N]   (default: $KELVO_TEST_PG_URL,
//                                     else a throwaway server of scripts/pg-server.sh)
#include "BenchRecords.h"
#include "records/StandStatusWriter.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace kelvo;
using namespace kelvo::bench;

namespace {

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

// A loopback port that refuses (bound, not listening) or takes connections
// and never answers (listening, never read); the socket stays open.
int LoopbackSocket(bool listening, int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    if (listening)
        ::listen(fd, 16);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

StandStatusRow Status(int i) {
    StandStatusRow s;
    s.host = "bench-pc";
    s.copy = 0;
    s.stand = 1;
    s.kelvoVersion = "1.0.0";
    s.standVersion = "v2.15";
    s.linkOk = true;
    s.state = 20 + i % 12;
    s.stateText = "Тестирование";
    s.stage = i % 10;
    s.stageText = "Выполнение тестов. Этап 1";
    s.currentMa = 100 + i % 50;
    s.current0Ma = 48;
    s.imei = "358476114357612";
    s.kit = i;
    s.firmware[0] = {"kit_test_v3.hex", 2048, "FC20"};
    s.firmware[1] = {"kit_main_v7.hex", 4096, "272A"};
    return s;
}

void Run(const char* what, const std::string& url, int count) {
    std::vector<double> publish;
    publish.reserve(static_cast<size_t>(count));
    auto writer = std::make_unique<StandStatusWriter>(url, "");
    for (int i = 0; i < count; ++i) {
        const StandStatusRow status = Status(i);
        const Clock::time_point t = Clock::now();
        writer->Publish(status);
        publish.push_back(MsSince(t));
        // About a poll's worth of work between two, as the window's polls have.
        if (i % 100 == 99)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const int64_t written = writer->GetReport().written;
    const Clock::time_point t = Clock::now();
    writer.reset();
    const double close = MsSince(t);
    PrintLatencies((std::string(what) + ": one hand-over").c_str(), publish);
    std::printf("%-60s %.3f ms; rows written %lld of %d statuses\n",
                (std::string(what) + ": writer gone in").c_str(), close, static_cast<long long>(written),
                count);
}

} // namespace

int main(int argc, char** argv) {
    std::string url;
    int count = 20000;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--url") == 0)
            url = argv[i + 1];
        else if (std::strcmp(argv[i], "--count") == 0)
            count = std::atoi(argv[i + 1]);
    }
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
    int refusedPort = 0;
    int silentPort = 0;
    const int refused = LoopbackSocket(false, refusedPort);
    const int silent = LoopbackSocket(true, silentPort);
    Run("server on this machine", url, count);
    Run("server refusing", "postgresql://kelvo@127.0.0.1:" + std::to_string(refusedPort) + "/kelvo", count);
    Run("server silent", "postgresql://kelvo@127.0.0.1:" + std::to_string(silentPort) + "/kelvo", count);
    ::close(refused);
    ::close(silent);
    if (!serverDir.empty())
        Shell("bash '" KELVO_SOURCE_DIR "/scripts/pg-server.sh' remove '" + serverDir + "'");
    return 0;
}
