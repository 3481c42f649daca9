// Round trip of stand exchanges against an instant peer: the 'S' status poll
// (2 bytes out, 15 back) and an AT25 page write (260 out, 4 back), over
// loopback TCP and over a pseudo-terminal mapped as a serial port.
#include "link/COMTCP.h"
#include "link/Packet.h"
#include "support/ScriptedPeer.h"
#include "support/TempDir.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>

namespace kelvo {
namespace {

using test::Bytes;

Bytes Packet(uint8_t code, size_t n) {
    Bytes packet(n, 0x5A);
    packet[0] = code;
    SetCS(packet.data(), packet.size());
    return packet;
}

// Answers 'S' with a status record and 'P' with its acknowledgement.
size_t InstantStand(const Bytes& pending, Bytes& reply) {
    static const Bytes status = Packet('S', 15);
    static const Bytes ack = Packet('P', 4);
    if (pending[0] == 'S' && pending.size() >= 2) {
        reply = status;
        return 2;
    }
    if (pending[0] == 'P' && pending.size() >= 260) {
        reply = ack;
        return 260;
    }
    return pending[0] == 'S' || pending[0] == 'P' ? 0 : pending.size();
}

struct Rig {
    explicit Rig(bool tcp) {
        if (tcp) {
            peer = test::ScriptedPeer::Tcp();
            link = std::make_unique<COMTCP>("127.0.0.1", peer->Port());
        } else {
            peer = test::ScriptedPeer::Pty();
            symlink(peer->DevicePath().c_str(), (dir.MakeDir("ports") + "COM1").c_str());
            link = std::make_unique<COMTCP>(1, dir.Path());
        }
        peer->SetResponder(InstantStand);
        link->timeoutMs = 200;
        link->Open();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!link->IsOpen() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    test::TempDir dir;
    std::unique_ptr<test::ScriptedPeer> peer;
    std::unique_ptr<COMTCP> link;
};

void RunExchange(benchmark::State& state, bool tcp, uint8_t code, size_t requestLength, size_t replyLength) {
    Rig rig(tcp);
    if (!rig.link->IsOpen()) {
        state.SkipWithError("link did not open");
        return;
    }
    const Bytes request = Packet(code, requestLength);
    Bytes reply(replyLength);
    for (auto _ : state) {
        if (!rig.link->Exchange(request.data(), request.size(), reply.data(), reply.size())) {
            state.SkipWithError("exchange failed");
            return;
        }
        benchmark::DoNotOptimize(reply.data());
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_StatusExchangeTcp(benchmark::State& state) {
    RunExchange(state, true, 'S', 2, 15);
}
void BM_PageWriteExchangeTcp(benchmark::State& state) {
    RunExchange(state, true, 'P', 260, 4);
}
void BM_StatusExchangePty(benchmark::State& state) {
    RunExchange(state, false, 'S', 2, 15);
}
void BM_PageWriteExchangePty(benchmark::State& state) {
    RunExchange(state, false, 'P', 260, 4);
}

// Wall time is what the worker waits; most of it is spent blocked in poll().
BENCHMARK(BM_StatusExchangeTcp)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PageWriteExchangeTcp)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_StatusExchangePty)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PageWriteExchangePty)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace
} // namespace kelvo

BENCHMARK_MAIN();
