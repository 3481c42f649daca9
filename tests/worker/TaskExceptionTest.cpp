// What escapes a task is caught: the operator and the logs are told which
// task it was and what went wrong, the link is made anew and the worker goes
// on. The exception here is the one any task may meet: an allocation that
// fails, made to fail by this program's own operator new.
#include "StandSimulator.h"
#include "settings/Cp1251.h"
#include "support/TempDir.h"
#include "worker/RecordingWindow.h"
#include "worker/ServeCalls.h"
#include "worker/TASK.h"
#include "worker/TObdThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <thread>

namespace {

// One allocation of exactly this many bytes, made off the test thread,
// throws std::bad_alloc (0: none).
std::atomic<size_t> failingSize{0};
std::thread::id testThread;

void* Allocate(size_t n) {
    size_t armed = n;
    if (n != 0 && std::this_thread::get_id() != testThread && failingSize.compare_exchange_strong(armed, 0))
        throw std::bad_alloc();
    if (void* p = std::malloc(n != 0 ? n : 1))
        return p;
    throw std::bad_alloc();
}

} // namespace

void* operator new(size_t n) {
    return Allocate(n);
}
void* operator new[](size_t n) {
    return Allocate(n);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, size_t) noexcept {
    std::free(p);
}

namespace kelvo {
namespace {

using namespace std::chrono_literals;

TEST(TaskException, IsReportedWithTheTaskAndTheWorkerGoesOnWithAFreshLink) {
    test::TempDir dir;
    SimOptions options;
    options.port = 0;
    StandSimulator sim(options);
    std::string error;
    ASSERT_TRUE(sim.Start(&error)) << error;
    test::RecordingWindow window;
    auto calls = std::make_shared<WindowCalls>();
    calls->Attach(&window);
    WorkerSettings settings;
    settings.host = "127.0.0.1";
    settings.tcpPort = sim.Port();
    settings.dataDir = dir.Path();
    settings.instance = 0;
    settings.debug = true;
    auto worker = std::make_unique<TObdThread>(false, settings, calls);
    const auto serve = [&](const std::function<bool()>& done) { return test::ServeCallsUntil(*calls, done); };
    ASSERT_TRUE(serve([&] { return window.Count("status1 Стенд: OK") >= 1; }));

    // The worker copies the firmware path it is given: that copy fails.
    const std::string path = "/tmp/" + std::string(700, 'f') + ".hex";
    testThread = std::this_thread::get_id();
    failingSize = path.size() + 1;
    ASSERT_TRUE(worker->tasks.QueueFirmwareTask(taskWriteTestFirmware, path));
    const std::string text = "Задача " + std::to_string(taskWriteTestFirmware) +
                             " (0, 0) прервана: std::bad_alloc; связь со стендом открывается заново";
    ASSERT_TRUE(serve([&] { return window.Count("message " + text) == 1; }));
    EXPECT_EQ(failingSize.load(), 0u);
    EXPECT_EQ(window.Count("status0 " + text), 1u);
    EXPECT_NE(Cp1251ToUtf8(dir.ReadFile("Kelvo.log")).find(text), std::string::npos);

    // A fresh link, polled as before, and the next task runs.
    ASSERT_TRUE(
        serve([&] { return sim.Stats().connections >= 2 && window.Count("status0 Порт: OK...") >= 2; }));
    const size_t polls = window.Count("status1 Стенд: OK");
    ASSERT_TRUE(serve([&] { return window.Count("status1 Стенд: OK") > polls; }));
    const uint64_t run = worker->TasksRun();
    ASSERT_TRUE(worker->tasks.QueueTask(taskReadCurrents));
    ASSERT_TRUE(serve([&] { return worker->TasksRun() > run; }));
    EXPECT_TRUE(worker->taskOk);
    EXPECT_FALSE(worker->Finished());

    StopWorker(worker);
    calls->Detach();
    sim.Stop();
}

} // namespace
} // namespace kelvo
