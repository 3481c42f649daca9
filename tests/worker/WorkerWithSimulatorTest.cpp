// The worker against the stand simulator over loopback TCP: a faithful stand
// rather than a script, for what the scripted peer cannot judge by itself.
#include "StandSimulator.h"
#include "link/Packet.h"
#include "support/TempDir.h"
#include "worker/RecordingWindow.h"
#include "worker/SimulatedStandTest.h"
#include "worker/StandVocabulary.h"
#include "worker/TObdThread.h"

#include <gtest/gtest.h>

#include <memory>

namespace kelvo {
namespace {

using namespace std::chrono_literals;

// Each test gets a simulator in the "idle" scenario on a port the system picks (port 0). It also
// gets a resumed worker connected to it over loopback. The window calls, the temporary directory
// and the worker members come from SimulatedStandTest, and the test thread serves the window
// calls.
class WorkerWithSimulator : public test::SimulatedStandTest {
protected:
    void SetUp() override {
        SimOptions options;
        options.port = 0;
        options.scenario = "idle";
        sim = std::make_unique<StandSimulator>(options);
        std::string error;
        ASSERT_TRUE(sim->Start(&error)) << error;
        calls->Attach(&window);
        WorkerSettings settings;
        settings.host = "127.0.0.1";
        settings.tcpPort = sim->Port();
        settings.dataDir = dir.Path();
        worker = std::make_unique<TObdThread>(true, settings, calls);
        worker->decimalSeparator = ".";
        worker->Resume();
    }

    bool ServeUntil(const std::function<bool()>& done) { return calls->ServeUntil(done, 20s); }
    bool ServeUntilEvent(const std::string& event) {
        return ServeUntil([&] { return window.Count(event) > 0; });
    }
    // Byte 1 of a status record is the stand state. Only the latest record counts, so an earlier
    // record in another state does not satisfy the wait.
    bool ServeUntilState(uint8_t state) {
        return ServeUntil([&] { return !window.statuses.empty() && window.statuses.back()[1] == state; });
    }
};

TEST_F(WorkerWithSimulator, FailedTestRecordNamesItsSubTests) {
    // Faults on bits 1 and 12 give a mask of 0x1002. The loop below walks the bits upward, so the
    // sub-test for bit 1 is named before the one for bit 12.
    sim->SetFaultMask((1u << 12) | (1u << 1));
    sim->SetState(24);
    ASSERT_TRUE(ServeUntilState(24));
    const StatusRecord record = window.statuses.back();
    EXPECT_TRUE(CheckCS('S', record.data(), record.size()));
    // Bytes 7 to 10 form the mask, low byte first. The top byte is cast before the shift so that
    // it does not shift into a signed int's sign bit.
    const uint32_t mask =
        record[7] | record[8] << 8 | record[9] << 16 | static_cast<uint32_t>(record[10]) << 24;
    std::vector<std::string> names;
    for (int bit = 0; bit < SubTestCount(); ++bit)
        if (mask & (1u << bit))
            names.push_back(std::string(1, SubTestCode(bit)) + " " + SubTestName(bit));
    EXPECT_EQ(names, (std::vector<std::string>{"2 Выход", "D Нет ответов от модема по UART"}));
    EXPECT_EQ(StateText(record[1]), "Плата неисправна");
}

TEST_F(WorkerWithSimulator, ImeiAfterASuccessfulTest) {
    // The IMEI is taken from the simulator before it reaches state 31, the state the IMEI task is
    // run in.
    const std::string imei = sim->NewImei();
    sim->SetState(31);
    ASSERT_TRUE(ServeUntilState(31));
    worker->tasks.QueueTask(taskReadImei);
    ASSERT_TRUE(ServeUntilEvent("imei " + imei));
    EXPECT_EQ(window.Count("debug IMEI=" + imei), 1u);
}

TEST_F(WorkerWithSimulator, ServicePanelCommandsAreAnswered) {
    ASSERT_TRUE(ServeUntilEvent("status1 Стенд: OK"));
    sim->SetCurrents(321, 12);
    // Five service commands are queued in a row. The I0 line, from SetCurrents' second value, is
    // awaited first, and the lines of the other replies are checked as already shown.
    worker->tasks.Queue200Hz(true);
    worker->tasks.QueueU12(201);
    worker->tasks.QueueReadAdc(20);
    worker->tasks.QueueTask(taskReadCurrents);
    worker->tasks.QueueS(255);
    ASSERT_TRUE(ServeUntilEvent("debug I0=12"));
    EXPECT_EQ(window.Count("debug Команда 'H'... OK"), 1u);
    EXPECT_EQ(window.Count("debug I=321"), 1u);
    EXPECT_EQ(window.With("debug ADC[20]=").size(), 1u);
    EXPECT_EQ(window.With("debug U12=").size(), 1u);
    // After the queue empties, no failure or error line may have been written for any of the five
    // commands.
    ASSERT_TRUE(ServeUntil([&] { return worker->tasks.Count() == 0; }));
    EXPECT_TRUE(window.With("debug Не удалось").empty());
    EXPECT_TRUE(window.With("debug Ошибка").empty());
}

TEST_F(WorkerWithSimulator, BoardTextArrivesInCurrentControlMode) {
    sim->SetState(32);
    // The queued text "OK\r\n" is four characters, so the first uart event is expected to report a
    // count of 04.
    sim->QueueBoardText("OK\r\n");
    ASSERT_TRUE(ServeUntilState(32));
    worker->tasks.QueueTask(taskFetchUartText);
    ASSERT_TRUE(ServeUntil([&] { return !window.With("uart ").empty(); }));
    const std::string first = window.With("uart ").front();
    EXPECT_EQ(first.substr(0, 5), "24 04") << first; // four characters waiting
    worker->tasks.QueueUartText("at$rprd;");
    ASSERT_TRUE(ServeUntilEvent("writedone"));
}

TEST_F(WorkerWithSimulator, StandDroppingTheLinkIsReconnected) {
    ASSERT_TRUE(ServeUntilEvent("status1 Стенд: OK"));
    // A second "Порт: OK..." shows the link was opened again, and a further poll OK shows polling
    // resumed on it.
    sim->DropClient();
    ASSERT_TRUE(ServeUntil([&] { return window.Count("debug Порт: OK...") >= 2; }));
    const size_t okBefore = window.Count("status1 Стенд: OK");
    ASSERT_TRUE(ServeUntil([&] { return window.Count("status1 Стенд: OK") > okBefore; }));
}

} // namespace
} // namespace kelvo
