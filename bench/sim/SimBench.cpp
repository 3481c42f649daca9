// Exchange costs against the stand simulator over loopback TCP: how fast it
// answers unpaced, and that --baud pacing matches an 8N1 line.
#include "StandSimulator.h"
#include "sim/SimTestClient.h"

#include <benchmark/benchmark.h>

namespace {

using kelvo::test::Bytes;
using kelvo::test::Request;

// Each benchmark starts its own simulator on a port the system picks. A baud of 0 leaves the
// replies unpaced. Every iteration is one request and one reply, and a reply of the wrong length
// ends the benchmark with an error.
void RunExchange(benchmark::State& state, const Bytes& request, size_t replyLength, int baud) {
    kelvo::SimOptions o;
    o.port = 0;
    o.baud = baud;
    kelvo::StandSimulator sim(o);
    if (!sim.Start(nullptr)) {
        state.SkipWithError("simulator did not start");
        return;
    }
    kelvo::test::SimTestClient client;
    if (!client.ConnectTcp(sim.Port())) {
        state.SkipWithError("no connection");
        return;
    }
    for (auto _ : state) {
        Bytes reply = client.Exchange(request, replyLength);
        if (reply.size() != replyLength) {
            state.SkipWithError("short reply");
            return;
        }
    }
    // Both directions are counted, the request bytes and the reply bytes.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * (request.size() + replyLength)));
    // On an 8N1 line each byte takes 10 bits. A 15-byte reply alone at 115200 baud therefore takes
    // 15 × 10 × 1000 / 115200 ≈ 1.3 ms, and line_ms is the time to compare with the measured wall
    // time.
    if (baud > 0)
        state.counters["line_ms"] = (request.size() + replyLength) * 10.0 * 1000.0 / baud;
}

void BM_StatusPoll(benchmark::State& state) {
    RunExchange(state, Request('S'), 15, 0);
}
void BM_At25PageRead(benchmark::State& state) {
    RunExchange(state, Request('p', {0, 0}), 260, 0);
}
void BM_DsPicRead(benchmark::State& state) {
    RunExchange(state, Request('r', {0, 0, 0}), 390, 0);
}
void BM_StatusPoll115200(benchmark::State& state) {
    RunExchange(state, Request('S'), 15, 115200);
}
void BM_At25PageRead115200(benchmark::State& state) {
    RunExchange(state, Request('p', {0, 0}), 260, 115200);
}

BENCHMARK(BM_StatusPoll)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_At25PageRead)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DsPicRead)->UseRealTime()->Unit(benchmark::kMicrosecond);
// The paced cases take milliseconds per exchange, so their iteration counts are fixed to keep the
// run short.
BENCHMARK(BM_StatusPoll115200)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(100);
BENCHMARK(BM_At25PageRead115200)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(50);

} // namespace

BENCHMARK_MAIN();
