// What the soak leans on: the stand's own record of its test cycles, steps
// held until the program has taken their state in, and a serial line that
// can be pulled out and plugged back.
#include "sim/SimFixture.h"

#include <filesystem>
#include <thread>

namespace kelvo::test {
namespace {

using namespace std::chrono_literals;

class SoakSupport : public SimFixture {};

TEST_F(SoakSupport, CycleRecordCountsEveryChangeOfStateOnce) {
    StartSim();
    for (uint8_t state : {0, 19, 20, 20, 31, 255, 13, 19, 20, 24, 255, 0, 5, 255, 20, 29})
        sim_->SetState(state);
    const CycleRecord r = sim_->Stats().cycles;
    EXPECT_EQ(r.tests, 3u) << "20 twice in a row is one test";
    EXPECT_EQ(r.passed, 1u);
    EXPECT_EQ(r.failed, 2u);
    EXPECT_EQ(r.programmed, 2u);
    EXPECT_EQ(r.testProgrammed, 1u) << "a programming fault (5) counts nothing";
    EXPECT_EQ(r.mainProgrammed, 1u);
    EXPECT_EQ(r.testProgramming, 2u);
    EXPECT_EQ(r.mainProgramming, 1u);
}

uint8_t PolledState(SimTestClient& client) {
    const Bytes reply = client.Exchange(Request('S'), 15);
    return reply.size() == 15 ? reply[1] : 0;
}

TEST_F(SoakSupport, StepIsHeldUntilTheProgramHasTakenItsStateIn) {
    const std::string script = std::filesystem::temp_directory_path() / "kelvo-hold-script";
    {
        std::FILE* f = std::fopen(script.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("loop\nstate 20 time 10\nstate 31 time 10\n", f);
        std::fclose(f);
    }
    SimOptions options = FastOptions();
    options.timeScale = 1;
    options.scenario = script;
    options.holdUntilSeen = true;
    StartSim(options);
    std::remove(script.c_str());
    // Each step lasts 10 ms: wait several times that between the polls.
    const auto stepsPass = [] { std::this_thread::sleep_for(50ms); };

    stepsPass();
    EXPECT_EQ(PolledState(client_), 20);
    stepsPass();
    EXPECT_EQ(sim_->Status().state, 20) << "a reply alone is no proof: the next request is";
    EXPECT_FALSE(sim_->Stats().stateSeen);
    EXPECT_EQ(PolledState(client_), 31) << "this request confirmed 20";

    // A request on another connection proves nothing of the last one's reply.
    client_.Close();
    ASSERT_TRUE(client_.ConnectTcp(sim_->Port()));
    stepsPass();
    EXPECT_EQ(PolledState(client_), 31);
    stepsPass();
    EXPECT_EQ(PolledState(client_), 20);

    // Nor does a spoilt reply.
    sim_->InjectFault({FaultKind::BadChecksum, 'S', 1, 1.0});
    client_.Exchange(Request('S'), 15); // confirms 20; its reply carries 31, spoilt
    stepsPass();
    EXPECT_EQ(sim_->Status().state, 31);
    EXPECT_EQ(PolledState(client_), 31);
    stepsPass();
    EXPECT_EQ(PolledState(client_), 20);
    const CycleRecord r = sim_->Stats().cycles;
    EXPECT_EQ(r.tests, 3u);
    EXPECT_EQ(r.passed, 2u);
}

// A late reply is stray: the program had stopped waiting for it and asked
// again, so it takes the late reply for the answer to its newer request and
// discards the reply to that one unread. Neither proves its state was seen,
// whether the newer request crossed the late reply or came just after it.
TEST_F(SoakSupport, RepliesOutOfStepWithTheRequestsProveNothing) {
    const std::string script = std::filesystem::temp_directory_path() / "kelvo-late-script";
    {
        std::FILE* f = std::fopen(script.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("loop\nstate 20 time 10\nstate 31 time 10\n", f);
        std::fclose(f);
    }
    SimOptions options = FastOptions();
    options.timeScale = 1;
    options.scenario = script;
    options.holdUntilSeen = true;
    options.faultDelayMs = 300;
    StartSim(options);
    std::remove(script.c_str());
    const auto stepsPass = [] { std::this_thread::sleep_for(50ms); };

    EXPECT_EQ(PolledState(client_), 20);
    stepsPass();
    EXPECT_EQ(PolledState(client_), 31) << "20 seen";
    for (const bool crossed : {true, false}) {
        SCOPED_TRACE(crossed ? "asked again before the late reply went out" : "asked again just after");
        stepsPass();
        sim_->InjectFault({FaultKind::Delay, 'S', 1, 1.0});
        ASSERT_TRUE(client_.Send(Request('S'))); // confirms 31; its reply (20) comes late
        if (crossed) {
            ASSERT_TRUE(client_.Send(Request('S')));
        }
        const Bytes late = client_.Receive(15, 5000ms);
        ASSERT_EQ(late.size(), 15u);
        EXPECT_EQ(late[1], 20);
        if (!crossed) {
            ASSERT_TRUE(client_.Send(Request('S')));
        }
        const Bytes next = client_.Receive(15, 5000ms);
        ASSERT_EQ(next.size(), 15u);
        EXPECT_EQ(next[1], 20);
        stepsPass();
        EXPECT_EQ(PolledState(client_), 20) << "the reply after the late one proved nothing";
        stepsPass();
        EXPECT_EQ(PolledState(client_), 31) << "a reply in step proves its state again";
    }
}

TEST_F(SoakSupport, SerialLineIsPulledOutAndPluggedBackAtTheSameLink) {
    const std::string link =
        std::filesystem::temp_directory_path() / ("kelvo-com-" + std::to_string(getpid()));
    SimOptions options = FastOptions();
    options.transport = SimTransport::Pty;
    options.linkPath = link;
    sim_ = std::make_unique<StandSimulator>(options);
    std::string error;
    ASSERT_TRUE(sim_->Start(&error)) << error;
    ASSERT_TRUE(client_.OpenPty(link));
    EXPECT_EQ(PolledState(client_), 255);

    ASSERT_TRUE(sim_->Unplug());
    EXPECT_FALSE(sim_->Plugged());
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
    EXPECT_TRUE(client_.WaitForClose(5000ms)) << "the open port hangs up";
    EXPECT_FALSE(sim_->Unplug()) << "already out";
    client_.Close();

    ASSERT_TRUE(sim_->Replug(&error)) << error;
    EXPECT_TRUE(sim_->Plugged());
    ASSERT_TRUE(client_.OpenPty(link));
    EXPECT_EQ(PolledState(client_), 255);
    EXPECT_EQ(sim_->Stats().unplugs, 1u);
    client_.Close();
    sim_->Stop();
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));

    StartSim();
    EXPECT_FALSE(sim_->Unplug()) << "a TCP stand has no serial line";
}

} // namespace
} // namespace kelvo::test
