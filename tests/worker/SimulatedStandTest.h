#pragma once
// What a worker test against the stand simulator holds, and its tear-down:
// the worker stopped while its window calls are served, the window detached,
// the simulator stopped, and on a failure the window's events printed.
#include "StandSimulator.h"
#include "support/TempDir.h"
#include "worker/RecordingWindow.h"
#include "worker/TObdThread.h"
#include "worker/WindowCalls.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace kelvo::test {

class SimulatedStandTest : public ::testing::Test {
protected:
    void TearDown() override {
        StopWorker(worker);
        calls->Detach();
        if (sim)
            sim->Stop();
        if (HasFailure())
            for (const auto& e : window.events)
                std::printf("  event: %s\n", e.c_str());
    }

    TempDir dir;
    std::unique_ptr<StandSimulator> sim;
    RecordingWindow window;
    std::shared_ptr<WindowCalls> calls = std::make_shared<WindowCalls>();
    std::unique_ptr<TObdThread> worker;
};

} // namespace kelvo::test
