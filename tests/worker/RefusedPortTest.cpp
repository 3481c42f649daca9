// A serial port that the account may not open, or that another program
// holds: the status bar and one line of the message list name the device and
// what to do, the worker keeps trying, and the stand is polled as soon as the
// port can be opened.
#include "StandSimulator.h"
#include "link/COM.h"
#include "settings/Cp1251.h"
#include "support/TempDir.h"
#include "support/WithoutFileRights.h"
#include "worker/RecordingWindow.h"
#include "worker/ServeCalls.h"
#include "worker/SimulatedStandTest.h"
#include "worker/TObdThread.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>

namespace kelvo {
namespace {

class RefusedPort : public test::SimulatedStandTest {
protected:
    void SetUp() override {
        dir.MakeDir("ports");
        SimOptions options;
        options.transport = SimTransport::Pty;
        options.linkPath = dir.File("ports/COM7");
        sim = std::make_unique<StandSimulator>(options);
        std::string error;
        ASSERT_TRUE(sim->Start(&error)) << error;
        device = sim->SlavePath();
    }

    // The worker's thread meets file permissions as an operator's account
    // would, even when the test runs as root.
    void StartWorker() {
        calls->Attach(&window);
        WorkerSettings settings;
        settings.comPort = 7;
        settings.dataDir = dir.Path();
        settings.instance = 0;
        settings.debug = true;
        worker = std::make_unique<TObdThread>(true, settings, calls);
        test::WithoutFileRights asAnOperator;
        worker->Resume();
    }

    bool ServeUntil(const std::function<bool()>& done) { return test::ServeCallsUntil(*calls, done); }
    size_t FailedOpens() const {
        const std::string log = Cp1251ToUtf8(dir.ReadFile("Kelvo.log"));
        const std::string failed = "COM: Ошибка открывания...";
        size_t n = 0;
        for (size_t at = log.find(failed); at != std::string::npos; at = log.find(failed, at + 1))
            ++n;
        return n;
    }
    bool ServeUntilEvent(const std::string& event) {
        return ServeUntil([&] { return window.Count(event) >= 1; });
    }

    std::string device;
};

TEST_F(RefusedPort, HeldByAnotherOpenUntilItIsClosed) {
    COM holder;
    holder.dataDir = dir.Path();
    holder.SetPort(6);
    ASSERT_TRUE(holder.Open());
    StartWorker();
    const std::string brief = "COM7 (" + device + ") занят другой программой: закройте её";
    ASSERT_TRUE(ServeUntilEvent("status0 " + brief));
    ASSERT_TRUE(ServeUntil([&] { return !window.With("message ").empty(); }));
    const std::string message = window.With("message ").front();
    EXPECT_EQ(message.rfind("Порт COM7 (" + device + ") занят другой программой (", 0), 0u) << message;
    EXPECT_NE(message.find("(pid " + std::to_string(getpid()) + ")"), std::string::npos) << message;
    EXPECT_NE(message.find("Закройте её"), std::string::npos) << message;

    // Retried about once a second, said once; the port opens once it is free.
    ASSERT_TRUE(ServeUntil([&] { return FailedOpens() >= 2; }));
    holder.Close();
    ASSERT_TRUE(ServeUntilEvent("status1 Стенд: OK"));
    EXPECT_EQ(window.Count("status0 " + brief), 1u);
    EXPECT_EQ(window.With("message ").size(), 1u);
    EXPECT_EQ(window.Count("debug " + message), 1u);
}

TEST_F(RefusedPort, UnreadableForTheAccountUntilItsRightsAreMended) {
    struct stat st {};
    ASSERT_EQ(::stat(device.c_str(), &st), 0);
    ASSERT_EQ(::chmod(device.c_str(), 0), 0);
    StartWorker();
    const std::string brief = "Нет доступа к COM7 (" + device + "): нужны права на устройство";
    ASSERT_TRUE(ServeUntilEvent("status0 " + brief));
    ASSERT_TRUE(ServeUntil([&] { return !window.With("message ").empty(); }));
    ASSERT_TRUE(ServeUntil([&] { return FailedOpens() >= 2; }));
    const std::string message = window.With("message ").front();
    EXPECT_EQ(
        message.rfind("Нет доступа к порту COM7 (" + device + "): права устройства c--------- (владелец ", 0),
        0u)
        << message;
    EXPECT_NE(message.find("Попросите администратора открыть устройство группе dialout"), std::string::npos)
        << message;

    ASSERT_EQ(::chmod(device.c_str(), st.st_mode & 0777), 0);
    ASSERT_TRUE(ServeUntilEvent("status1 Стенд: OK"));
    EXPECT_EQ(window.Count("status0 " + brief), 1u);
    EXPECT_EQ(window.With("message ").size(), 1u);
}

} // namespace
} // namespace kelvo
