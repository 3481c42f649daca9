#pragma once
// A worker on the stand simulator over loopback TCP, with a recording window
// served on the test thread: the firmware operations run as queued tasks, as
// the window runs them.
#include "StandSimulator.h"
#include "support/TempDir.h"
#include "worker/RecordingWindow.h"
#include "worker/TObdThread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

namespace kelvo::test {

// A window whose break button is pressed once the progress reaches breakAt,
// and which may run a test hook on each progress step.
class StoreWindow : public RecordingWindow {
public:
    int breakAt = -1;
    std::function<void(int)> onProgress;

    bool SetProgress(int position) override {
        RecordingWindow::SetProgress(position);
        if (onProgress)
            onProgress(position);
        return breakAt >= 0 && position >= breakAt;
    }
};

class SimulatedStand : public ::testing::Test {
protected:
    void SetUp() override { StartStand({}); }
    void TearDown() override { StopStand(); }

    void StartStand(const std::function<void(SimOptions&)>& adjust) {
        SimOptions options;
        options.port = 0;
        options.scenario = "idle";
        options.timeScale = 100; // the stand's own work (erase, page writes) takes next to no time
        if (adjust)
            adjust(options);
        sim = std::make_unique<StandSimulator>(options);
        std::string error;
        ASSERT_TRUE(sim->Start(&error)) << error;
        calls->Attach(&window);
        WorkerSettings settings;
        settings.host = "127.0.0.1";
        settings.tcpPort = sim->Port();
        settings.timeoutMs = timeoutMs;
        settings.dataDir = dir.Path();
        settings.instance = 0;
        settings.debug = true;
        worker = std::make_unique<TObdThread>(true, settings, calls);
        worker->decimalSeparator = ".";
        worker->Resume();
        ASSERT_TRUE(calls->ServeUntil([&] { return window.Count("status1 Стенд: OK") > 0; },
                                      std::chrono::seconds(20)));
    }

    void StopStand() {
        StopWorker(worker);
        calls->Detach();
        if (sim)
            sim->Stop();
    }

    // Queues one task and serves the window until the worker has run it;
    // the operation's result.
    bool Run(const std::function<bool(TASK_LIST&)>& queue) {
        const uint64_t before = worker->TasksRun();
        EXPECT_TRUE(queue(worker->tasks));
        EXPECT_TRUE(
            calls->ServeUntil([&] { return worker->TasksRun() > before; }, std::chrono::seconds(120)));
        return worker->taskOk;
    }
    bool RunCode(int32_t code) {
        return Run([code](TASK_LIST& t) { return t.QueueTask(code); });
    }
    bool RunFile(int32_t code, const std::string& path) {
        return Run([&](TASK_LIST& t) { return t.QueueFirmwareTask(code, path); });
    }

    std::vector<uint8_t> Eeprom(uint32_t address, uint32_t length) {
        return sim->ReadMemory(SimMemory::Eeprom, address, length);
    }
    std::vector<uint8_t> At25(uint32_t address, uint32_t length) {
        return sim->ReadMemory(SimMemory::At25, address, length);
    }

    int timeoutMs = 1000; // thousands of exchanges: none may miss it on a busy machine
    TempDir dir;
    std::unique_ptr<StandSimulator> sim;
    StoreWindow window;
    std::shared_ptr<WindowCalls> calls = std::make_shared<WindowCalls>();
    std::unique_ptr<TObdThread> worker;
};

} // namespace kelvo::test
