// With a state file, a restarted simulator keeps what was written into it.
#include "sim/SimFixture.h"

#include "SimStateFile.h"

#include <cstdio>
#include <fstream>
#include <unistd.h>

namespace kelvo::test {
namespace {

// Each test gets its own temporary directory holding the state file. TearDown removes both.
class PersistenceTest : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/kelvo-sim-stateXXXXXX";
        ASSERT_NE(::mkdtemp(dir), nullptr);
        dir_ = dir;
        path_ = dir_ + "/stand.state";
    }
    void TearDown() override {
        ::unlink(path_.c_str());
        ::rmdir(dir_.c_str());
    }
    // eraseMs 0 gives erases no delay. Each test builds its options from here so that every
    // simulator uses the same state file.
    SimOptions Options() const {
        SimOptions o;
        o.port = 0;
        o.statePath = path_;
        o.eraseMs = 0;
        return o;
    }
    std::string dir_, path_;
};

TEST_F(PersistenceTest, MemoriesSurviveARestart) {
    Bytes page(256);
    for (size_t i = 0; i < page.size(); ++i)
        page[i] = static_cast<uint8_t>(i);
    {
        StandSimulator sim(Options());
        ASSERT_TRUE(sim.Start(nullptr));
        SimTestClient c;
        ASSERT_TRUE(c.ConnectTcp(sim.Port()));
        // 'E' writes the 2 bytes 0xAB 0xCD to EEPROM address 0x0300, sent low byte first.
        ASSERT_TRUE(ReplyOk('E', FullReply(c, Request('E', {0x00, 0x03, 2, 0xAB, 0xCD}), 7)));
        Bytes block(66, 0x3C);
        block[0] = 0x00;
        block[1] = 0x90;
        ASSERT_TRUE(ReplyOk('F', FullReply(c, Request('F', block), 68)));
        // Erasing sector 14 unprotects it. After the restart, sector 14 must still be unprotected
        // and sector 13 still protected, so protection is saved too.
        ASSERT_TRUE(ReplyOk(0xEE, FullReply(c, Request(0xEE, {0x11, 14}), 3)));
        Bytes write(2 + page.size(), 0);
        // Page 0x0E00, sent low byte first, is the first page of sector 14: 14 * 0x10000 / 256.
        write[1] = 0x0E;
        std::copy(page.begin(), page.end(), write.begin() + 2);
        // Programming while the chip is still busy from the erase would be refused.
        ASSERT_TRUE(WaitUntil([&] { return !sim.At25Busy(); }));
        ASSERT_EQ(FullReply(c, Request('P', write), 4)[2] & 0x80, 0);
    }
    StandSimulator again(Options());
    std::string error;
    ASSERT_TRUE(again.Start(&error)) << error;
    SimTestClient c;
    ASSERT_TRUE(c.ConnectTcp(again.Port()));
    Bytes e = FullReply(c, Request('e', {0x00, 0x03, 2}), 7);
    EXPECT_EQ(Bytes(e.begin() + 4, e.begin() + 6), (Bytes{0xAB, 0xCD}));
    Bytes f = FullReply(c, Request('f', {0x00, 0x90}), 68);
    EXPECT_EQ(Bytes(f.begin() + 3, f.end() - 1), Bytes(64, 0x3C));
    Bytes p = FullReply(c, Request('p', {0x00, 0x0E}), 260);
    EXPECT_EQ(Bytes(p.begin() + 3, p.end() - 1), page);
    EXPECT_FALSE(again.At25SectorProtected(14));
    EXPECT_TRUE(again.At25SectorProtected(13));
}

TEST_F(PersistenceTest, ChangesAreSavedWhileRunning) {
    SimOptions o = Options();
    // With saveIntervalMs 10, the running simulator writes its state file every so often without
    // being stopped.
    o.saveIntervalMs = 10;
    StandSimulator sim(o);
    ASSERT_TRUE(sim.Start(nullptr));
    SimTestClient c;
    ASSERT_TRUE(c.ConnectTcp(sim.Port()));
    FullReply(c, Request('E', {0x00, 0x03, 1, 0x77}), 6);
    // The file on disk catches up without a stop.
    ASSERT_TRUE(WaitUntil([&] {
        // Each check loads the file into a fresh StandCore. WaitUntil retries until the file holds
        // 0x77 at EEPROM address 0x300.
        StandCore core(Options(), SimClock::now());
        return SimStateFile(path_).Load(core, nullptr) && core.Eeprom()[0x300] == 0x77;
    }));
}

// The file does not hold a stand state, so Start fails with a message saying so and leaves the
// file's text unchanged.
TEST_F(PersistenceTest, AFileThatIsNotAStandStateIsLeftAlone) {
    std::ofstream(path_) << "precious notes";
    StandSimulator sim(Options());
    std::string error;
    EXPECT_FALSE(sim.Start(&error));
    EXPECT_NE(error.find("not a stand state"), std::string::npos) << error;
    std::ifstream in(path_);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "precious notes");
}

// The first run saves stand number 4. The second run sets no number and takes the saved 4. The
// third run's option of 6 wins over the saved value.
TEST_F(PersistenceTest, StandNumberOptionOverridesTheSavedOne) {
    {
        SimOptions o = Options();
        o.standNumber = 4;
        StandSimulator sim(o);
        ASSERT_TRUE(sim.Start(nullptr));
    }
    {
        StandSimulator sim(Options());
        ASSERT_TRUE(sim.Start(nullptr));
        EXPECT_EQ(sim.Status().standNumber, 4);
    }
    SimOptions o = Options();
    o.standNumber = 6;
    StandSimulator sim(o);
    ASSERT_TRUE(sim.Start(nullptr));
    EXPECT_EQ(sim.Status().standNumber, 6);
}

} // namespace
} // namespace kelvo::test
