// Scenarios: the script format, the built-in cycle's shape and seeded
// outcomes, and scenarios driving a running simulator.
#include "sim/SimFixture.h"

#include "CycleScenario.h"
#include "ImeiGenerator.h"
#include "Scenario.h"

#include <cstdio>
#include <fstream>
#include <set>
#include <unistd.h>

namespace kelvo::test {
namespace {

// ProgramBoard always returns the result given to the constructor. CycleFlags returns the public
// flags, 0x03 unless a test changes them. Random is a seeded mt19937_64, so runs repeat with their
// seed.
class FakeContext : public ScenarioContext {
public:
    explicit FakeContext(uint64_t seed, uint8_t programResult = 0)
        : random_(seed), programResult_(programResult) {}
    uint8_t ProgramBoard(int) override { return programResult_; }
    uint8_t CycleFlags() override { return flags; }
    std::mt19937_64& Random() override { return random_; }
    uint8_t flags = 0x03;

private:
    std::mt19937_64 random_;
    uint8_t programResult_;
};

// Plays at most steps steps and stops early once Next returns no step, which is how a scenario
// ends.
std::vector<ScenarioStep> Play(Scenario& s, ScenarioContext& c, int steps) {
    std::vector<ScenarioStep> out;
    for (int k = 0; k < steps; ++k) {
        auto step = s.Next(c);
        if (!step)
            break;
        out.push_back(*step);
    }
    return out;
}

// loop makes the script start over after its last step. A '#' inside quotes is text, not a
// comment, and escapes such as \r\n are decoded. The second step sets no state, and the third step
// is the first one again.
TEST(ScenarioScriptTest, ParsesStepsTextLoopAndComments) {
    std::string error;
    auto s = ParseScenarioScript("# demo\nloop\nstate 20 stage 3 mask 0x10 current 150 time 500\n"
                                 "text \"hi # there\\r\\n\" imei time 10 # trailing\n",
                                 "demo", &error);
    ASSERT_TRUE(s) << error;
    FakeContext c(1);
    auto steps = Play(*s, c, 4);
    ASSERT_EQ(steps.size(), 4u);
    EXPECT_EQ(*steps[0].state, 20);
    EXPECT_EQ(*steps[0].stage, 3);
    EXPECT_EQ(*steps[0].mask, 0x10u);
    EXPECT_EQ(*steps[0].current, 150);
    EXPECT_EQ(steps[0].durationMs, 500u);
    EXPECT_EQ(steps[1].boardText, "hi # there\r\n");
    EXPECT_TRUE(steps[1].newImei);
    EXPECT_FALSE(steps[1].state);
    EXPECT_EQ(*steps[2].state, 20); // looped
}

TEST(ScenarioScriptTest, ScriptWithoutLoopEnds) {
    auto s = ParseScenarioScript("state 1 time 5\nstate 2\n", "t", nullptr);
    ASSERT_TRUE(s);
    FakeContext c(1);
    EXPECT_EQ(Play(*s, c, 10).size(), 2u);
}

// A parse error is prefixed with the script name and line, such as "t:2:". Each case has a
// different fault: a bad number, an out-of-range state, an unknown keyword, an unclosed quote, a
// script with no steps, or a loop whose steps have no time.
TEST(ScenarioScriptTest, ErrorsNameTheLine) {
    struct Case {
        const char* text;
        const char* expected;
    };
    for (Case c : {Case{"state 1\nstage x\n", "t:2:"}, Case{"state 300\n", "t:1:"},
                   Case{"colour 3\n", "t:1:"}, Case{"text \"open\n", "t:1:"}, Case{"# nothing\n", "no steps"},
                   Case{"loop\nstate 3\n", "needs steps with a time"}}) {
        std::string error;
        EXPECT_FALSE(ParseScenarioScript(c.text, "t", &error)) << c.text;
        EXPECT_NE(error.find(c.expected), std::string::npos) << c.text << " -> " << error;
    }
}

// Over 4000 steps, every state-20 step must raise the stage by one from 1, and any other state
// resets it. Only states 24 to 29 carry a nonzero mask, and every mask fits in 23 bits. Only state
// 31 issues an IMEI, and every step lasts some time.
TEST(CycleScenarioTest, CyclesProgramTestAndEndInPassOrAFaultWithItsMask) {
    CycleScenario cycle;
    FakeContext c(7);
    auto steps = Play(cycle, c, 4000);
    std::set<int> states;
    int lastStage = 0;
    for (const auto& s : steps) {
        int state = *s.state;
        states.insert(state);
        if (state == 20) {
            EXPECT_EQ(*s.stage, lastStage + 1); // stages run 1..10 in order
            lastStage = *s.stage;
        } else {
            lastStage = 0;
        }
        bool masked = state >= 24 && state <= 29;
        EXPECT_EQ(*s.mask != 0, masked) << state;
        EXPECT_EQ(*s.mask >> 23, 0u);
        EXPECT_EQ(s.newImei, state == 31);
        EXPECT_GT(s.durationMs, 0u);
    }
    for (int expected : {255, 0, 19, 20, 31, 21, 24, 29})
        EXPECT_TRUE(states.count(expected)) << expected;
    EXPECT_TRUE(std::any_of(states.begin(), states.end(), [](int s) { return s >= 1 && s <= 12; }));
}

TEST(CycleScenarioTest, SameSeedSameRunsOtherSeedOtherRuns) {
    auto states = [](uint64_t seed) {
        CycleScenario cycle;
        FakeContext c(seed);
        std::vector<int> out;
        for (const auto& s : Play(cycle, c, 500))
            out.push_back(*s.state * 1000 + *s.stage);
        return out;
    };
    EXPECT_EQ(states(5), states(5));
    EXPECT_NE(states(5), states(6));
}

TEST(CycleScenarioTest, ProgrammingFaultFromTheStandStopsTheCycleBeforeTesting) {
    CycleScenario cycle(0.0, 0.0);
    // ProgramBoard returning 9 counts as a programming fault, so the run never reaches states 19
    // or 20.
    FakeContext c(1, 9);
    for (const auto& s : Play(cycle, c, 300)) {
        EXPECT_NE(*s.state, 20);
        EXPECT_NE(*s.state, 19);
    }
}

TEST(CycleScenarioTest, FlagsChooseWhatTheCycleDoes) {
    CycleScenario cycle(0.0, 0.0);
    FakeContext c(1);
    c.flags = 0x05; // test, then program the main firmware; no test firmware
    std::vector<int> states;
    for (const auto& s : Play(cycle, c, 20))
        states.push_back(*s.state);
    // Ten state-20 steps, then 31, 13 and 19, and then 255 starts the cycle again.
    std::vector<int> expected = {255, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 31, 13, 19, 255};
    EXPECT_EQ(std::vector<int>(states.begin(), states.begin() + 15), expected);
}

class RunningScenarioTest : public SimFixture {};

TEST_F(RunningScenarioTest, ScriptFileDrivesTheStatusAndIssuesAnImei) {
    char path[] = "/tmp/kelvo-sim-scriptXXXXXX";
    int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    // Three steps: a test stage, a pass that issues an IMEI, and a final state 255 that the test
    // waits for.
    std::ofstream(path)
        << "state 20 stage 3 current 150 time 100\nstate 31 stage 10 imei time 100\nstate 255 stage 0\n";
    SimOptions o = FastOptions();
    o.timeScale = 1;
    o.scenario = path;
    StartSim(o);
    ASSERT_TRUE(WaitUntil([&] { return sim_->Status().state == 255; }));
    EXPECT_TRUE(ImeiGenerator::LuhnValid(sim_->Imei()));
    // The 'J' reply carries the 15 IMEI digits in bytes 1 to 15.
    Bytes r = FullReply(client_, Request('J'), 18);
    EXPECT_EQ(std::string(r.begin() + 1, r.begin() + 16), sim_->Imei());
    ::unlink(path);
}

TEST_F(RunningScenarioTest, CycleRunsFastWithATimeScaleAndPassesBoards) {
    SimOptions o = FastOptions();
    o.timeScale = 200;
    o.scenario = "cycle";
    o.seed = 3;
    StartSim(o);
    // The all-zero IMEI is replaced only once a board passes and a new IMEI is issued.
    ASSERT_TRUE(
        WaitUntil([&] { return sim_->Imei() != "000000000000000"; }, std::chrono::milliseconds(20000)));
    EXPECT_TRUE(ImeiGenerator::LuhnValid(sim_->Imei()));
    // Scenario currents are noisy but plausible.
    StandStatus s = sim_->Status();
    EXPECT_LT(s.current, 600);
    EXPECT_GT(s.current0, 30);
}

TEST_F(RunningScenarioTest, CurrentControlSendsBoardTextThenCutsThePower) {
    SimOptions o = FastOptions();
    o.timeScale = 10;
    o.scenario = "current";
    StartSim(o);
    // The current scenario starts in state 32, and once its text is sent it moves to 33 with the
    // current at 0.
    EXPECT_EQ(sim_->Status().state, 32);
    std::string text;
    ASSERT_TRUE(WaitUntil([&] {
        Bytes r = client_.Exchange(Request('$'), 11);
        // A '$' reply gives a count of up to 8 in byte 1, followed by that many text bytes from
        // byte 2. The pieces are gathered until the whole line has arrived.
        if (r.size() == 11 && r[1] <= 8)
            text.append(r.begin() + 2, r.begin() + 2 + r[1]);
        return text.find("GSM: registered\r\n") != std::string::npos;
    }));
    ASSERT_TRUE(WaitUntil([&] { return sim_->Status().state == 33; }));
    EXPECT_EQ(sim_->Status().current, 0);
}

TEST_F(RunningScenarioTest, ManualStateStopsTheScenario) {
    SimOptions o = FastOptions();
    o.scenario = "cycle";
    StartSim(o);
    // Setting a state by hand replaces the running scenario with "manual". "restart" then reports
    // 254 before the scenario moves on to 255.
    sim_->SetState(22);
    EXPECT_EQ(sim_->ScenarioName(), "manual");
    EXPECT_EQ(FullReply(client_, Request('S'), 15)[1], 22);
    std::string error;
    EXPECT_TRUE(sim_->RunScenario("restart", &error)) << error;
    EXPECT_EQ(FullReply(client_, Request('S'), 15)[1], 254);
    ASSERT_TRUE(WaitUntil([&] { return sim_->Status().state == 255; }));
}

} // namespace
} // namespace kelvo::test
