// How the simulator frames requests on its line and serves its clients:
// corrupted and unknown requests, partial requests, TCP clients coming and
// going, and the pseudo-terminal.
#include "sim/SimFixture.h"

#include <cstdio>
#include <unistd.h>

namespace kelvo::test {
namespace {

using std::chrono::milliseconds;

class LineHandlingTest : public SimFixture {};

TEST_F(LineHandlingTest, BadChecksumGetsNoReplyAndTheNextRequestFrames) {
    StartSim();
    // The checksum byte does not match the 'S' request, so the simulator stays silent and counts
    // it in badChecksum.
    EXPECT_TRUE(client_.Exchange({'S', 0xAE}, 15, milliseconds(200)).empty());
    ExpectCleanStatus();
    EXPECT_EQ(sim_->Stats().badChecksum, 1u);
}

// The bad 'i' request and a valid status request arrive in one write, and the status request gets
// no reply. Whatever comes in the same burst as a bad request is discarded with it.
TEST_F(LineHandlingTest, BytesHeldBehindABadRequestAreDropped) {
    StartSim();
    Bytes burst = {'i', 0x00};
    Bytes status = Request('S');
    burst.insert(burst.end(), status.begin(), status.end());
    EXPECT_TRUE(client_.Exchange(burst, 15, milliseconds(200)).empty());
    ExpectCleanStatus();
}

TEST_F(LineHandlingTest, UnknownCodeGetsNoReplyAndTheNextRequestFrames) {
    StartSim();
    // An all-zero pair, an unknown code and a lone 0xFF each get no reply and each count once, 3
    // in all.
    for (Bytes junk : {Bytes{0x00, 0x00}, Bytes{'Z', 0xA6}, Bytes{0xFF}}) {
        EXPECT_TRUE(client_.Exchange(junk, 1, milliseconds(150)).empty());
        ExpectCleanStatus();
    }
    EXPECT_EQ(sim_->Stats().unknownCode, 3u);
}

// 'f' needs more bytes than the two sent. After the frame gap the simulator discards the partial
// request and counts it in incomplete.
TEST_F(LineHandlingTest, PartialRequestIsDroppedAfterTheFrameGap) {
    StartSim();
    ASSERT_TRUE(client_.Send({'f', 0x00}));
    ASSERT_TRUE(WaitUntil([&] { return sim_->Stats().incomplete == 1; }));
    ExpectCleanStatus();
}

// The two pieces arrive within the frame gap, so they are joined into one request.
TEST_F(LineHandlingTest, RequestSplitAcrossWritesIsServed) {
    StartSim();
    Bytes r = Request('p', {0x00, 0x00});
    ASSERT_TRUE(client_.Send(Bytes(r.begin(), r.begin() + 2)));
    ASSERT_TRUE(client_.Send(Bytes(r.begin() + 2, r.end())));
    EXPECT_TRUE(ReplyOk('p', client_.Receive(260, milliseconds(3000))));
}

TEST_F(LineHandlingTest, RequestsSentTogetherAreAnsweredInOrder) {
    StartSim();
    Bytes burst = Request('i');
    for (Bytes more : {Request('S'), Request('J')})
        burst.insert(burst.end(), more.begin(), more.end());
    ASSERT_TRUE(client_.Send(burst));
    // Replies come back concatenated in request order: 'i' is 6 bytes, 'S' 15 and 'J' 18, so they
    // are split at 6 and 21 out of 39.
    Bytes r = client_.Receive(6 + 15 + 18, milliseconds(3000));
    ASSERT_EQ(r.size(), 39u);
    EXPECT_TRUE(ReplyOk('i', Bytes(r.begin(), r.begin() + 6)));
    EXPECT_TRUE(ReplyOk('S', Bytes(r.begin() + 6, r.begin() + 21)));
    EXPECT_TRUE(ReplyOk('J', Bytes(r.begin() + 21, r.end())));
}

TEST_F(LineHandlingTest, SecondClientIsServedAfterTheFirstLeaves) {
    StartSim();
    ExpectCleanStatus();
    client_.Close();
    ASSERT_TRUE(client_.ConnectTcp(sim_->Port()));
    ExpectCleanStatus();
    EXPECT_EQ(sim_->Stats().connections, 2u);
}

// Only one client is served at a time. The simulator closes the second connection, counts it in
// refused, and keeps serving the first.
TEST_F(LineHandlingTest, SecondClientIsTurnedAwayWhileTheFirstIsServed) {
    StartSim();
    ExpectCleanStatus();
    SimTestClient second;
    ASSERT_TRUE(second.ConnectTcp(sim_->Port()));
    EXPECT_TRUE(second.WaitForClose(milliseconds(5000)));
    ExpectCleanStatus();
    EXPECT_EQ(sim_->Stats().refused, 1u);
}

TEST_F(LineHandlingTest, DroppedClientCanReconnect) {
    StartSim();
    ExpectCleanStatus();
    // DropClient closes the connection from the simulator's side.
    sim_->DropClient();
    EXPECT_TRUE(client_.WaitForClose(milliseconds(5000)));
    ASSERT_TRUE(client_.ConnectTcp(sim_->Port()));
    ExpectCleanStatus();
}

// With the Pty transport the simulator creates linkPath pointing at its slave device under
// /dev/pts/. The loop opens that link twice in turn to show it can be reopened.
TEST(PtyLineTest, ServesAClientOnThePseudoTerminalAndItsLink) {
    SimOptions o;
    o.transport = SimTransport::Pty;
    char dir[] = "/tmp/kelvo-sim-ptyXXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    o.linkPath = std::string(dir) + "/COM3";
    {
        StandSimulator sim(o);
        std::string error;
        ASSERT_TRUE(sim.Start(&error)) << error;
        EXPECT_EQ(sim.SlavePath().rfind("/dev/pts/", 0), 0u);
        for (int round = 0; round < 2; ++round) { // the port can be opened again
            SimTestClient client;
            ASSERT_TRUE(client.OpenPty(o.linkPath));
            Bytes r = FullReply(client, Request('S'), 15);
            EXPECT_TRUE(ReplyOk('S', r));
            Bytes page = FullReply(client, Request('r', {0, 0, 0}), 390);
            EXPECT_TRUE(ReplyOk('r', page));
        }
    }
    EXPECT_NE(::access(o.linkPath.c_str(), F_OK), 0); // the link goes with the simulator
    ::rmdir(dir);
}

// Thirty simulators start and stop one after another, alternating the two built-in scenarios.
// Every third one, from k = 0, also serves a status exchange, 10 times in all.
TEST(SimLifecycleTest, ManySimulatorsStartAndStopCleanly) {
    for (int k = 0; k < 30; ++k) {
        SimOptions o;
        o.port = 0;
        o.scenario = k % 2 ? "cycle" : "current";
        o.timeScale = 100;
        StandSimulator sim(o);
        std::string error;
        ASSERT_TRUE(sim.Start(&error)) << error;
        if (k % 3 == 0) {
            SimTestClient client;
            ASSERT_TRUE(client.ConnectTcp(sim.Port()));
            EXPECT_TRUE(ReplyOk('S', FullReply(client, Request('S'), 15)));
        }
    }
}

// The second simulator is given the port the first one is still using. Start must fail and fill in
// error. An unknown scenario's error names the path that was given.
TEST(SimLifecycleTest, StartFailsOnABusyPortAndOnAnUnknownScenario) {
    SimOptions o;
    o.port = 0;
    StandSimulator first(o);
    ASSERT_TRUE(first.Start(nullptr));
    o.port = first.Port();
    StandSimulator second(o);
    std::string error;
    EXPECT_FALSE(second.Start(&error));
    EXPECT_FALSE(error.empty());

    SimOptions bad;
    bad.port = 0;
    bad.scenario = "/no/such/scenario";
    StandSimulator third(bad);
    EXPECT_FALSE(third.Start(&error));
    EXPECT_NE(error.find("/no/such/scenario"), std::string::npos);
}

} // namespace
} // namespace kelvo::test
