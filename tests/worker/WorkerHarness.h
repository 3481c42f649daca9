#pragma once
// A worker wired to a scripted stand and a recording window, with the test
// thread as the window thread.
#include "support/TempDir.h"
#include "worker/RecordingWindow.h"
#include "worker/StandPeer.h"
#include "worker/TObdThread.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace kelvo::test {

using namespace std::chrono_literals;

class WorkerHarness {
public:
    TempDir dir;
    StandPeer peer;
    RecordingWindow window;
    std::shared_ptr<WindowCalls> calls = std::make_shared<WindowCalls>();
    std::unique_ptr<TObdThread> worker;

    WorkerHarness() {
        calls->Attach(&window);
        peer.SetOnRequest([c = calls] { c->Notify(); });
    }
    ~WorkerHarness() {
        StopWorker(worker);
        calls->Detach();
        peer.Stop();
    }

    WorkerSettings TcpSettings() {
        WorkerSettings settings;
        settings.host = "127.0.0.1";
        settings.tcpPort = peer.Port();
        settings.timeoutMs = 200;
        settings.localInterface = "0.0.0.0";
        settings.dataDir = dir.Path();
        settings.instance = 0;
        return settings;
    }

    // A suspended worker connected to a TCP peer: its commands are run from a
    // helper thread (see OnWorkerSide) without the poll loop.
    bool ConnectSuspended(WorkerSettings settings) {
        worker = std::make_unique<TObdThread>(true, settings, calls);
        worker->decimalSeparator = ".";
        if (!worker->link->Open())
            return false;
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!worker->link->IsOpen()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }

    void StartWorker(WorkerSettings settings, const char* separator = ".") {
        worker = std::make_unique<TObdThread>(true, settings, calls);
        worker->decimalSeparator = separator;
        worker->Resume();
    }

    // Runs fn as the worker would (on another thread) while this thread
    // serves its window calls.
    template <typename F>
    auto OnWorkerSide(F fn) {
        std::atomic<bool> done{false};
        decltype(fn()) result{};
        std::thread side([&] {
            result = fn();
            done = true;
            calls->Notify();
        });
        calls->ServeUntil([&] { return done.load(); }, 60s);
        side.join();
        return result;
    }

    bool Serve(const std::function<bool()>& until, std::chrono::milliseconds timeout = 20s) {
        return calls->ServeUntil(until, timeout);
    }

    // Serves until the peer has seen `count` requests of this code.
    bool ServeUntilRequests(uint8_t code, size_t count, std::chrono::milliseconds timeout = 20s) {
        return Serve([&] { return peer.Requests(code).size() >= count; }, timeout);
    }
};

} // namespace kelvo::test
