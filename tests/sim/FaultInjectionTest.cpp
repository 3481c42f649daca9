// Faults on demand: each kind as a client sees it, rules per command, counts,
// seeded rates, and the statistics that record them.
#include "sim/SimFixture.h"

#include "link/Packet.h"

#include <functional>

namespace kelvo::test {
namespace {

using std::chrono::milliseconds;

class FaultInjectionTest : public SimFixture {
protected:
    // faultDelayMs sets how late a Delay fault sends its reply;
    // DelayedReplyArrivesAfterTheClientGaveUp checks for at least 300 ms.
    void SetUp() override {
        SimOptions o = FastOptions();
        o.faultDelayMs = 300;
        StartSim(o);
    }
    // code -1 applies the rule to any command, and count limits how many replies it hits. With
    // count 0 the rule never runs out.
    void Inject(FaultKind kind, int code = -1, uint32_t count = 1) {
        FaultRule rule;
        rule.kind = kind;
        rule.code = code;
        rule.count = count;
        sim_->InjectFault(rule);
    }
};

// Each case injects one fault on a 15-byte status reply. It then checks what arrives, that the
// next status reply is clean, and that the per-kind counter reads 1.
TEST_F(FaultInjectionTest, EachKindStrikesOneReplyAndTheNextIsServedCleanly) {
    struct Case {
        const char* name;
        FaultKind kind;
        size_t ask;  // bytes the client waits for
        size_t gets; // bytes that come
        std::function<bool(const Bytes&)> shows;
    };
    const Case cases[] = {
        {"no reply", FaultKind::NoReply, 15, 0, [](const Bytes&) { return true; }},
        {"short reply lacks its last byte", FaultKind::ShortReply, 15, 14,
         [](const Bytes& r) { return r[0] == 'S'; }},
        {"bad checksum keeps length and code", FaultKind::BadChecksum, 15, 15,
         [](const Bytes& r) { return r[0] == 'S' && !CheckCS('S', r.data(), r.size()); }},
        {"wrong code still adds up", FaultKind::WrongCode, 15, 15,
         [](const Bytes& r) {
             // The wrong code still carries a checksum that adds up for the code it was given but
             // not for 'S', which shows that the checksum covers the code byte.
             return r[0] != 'S' && CheckCS(r[0], r.data(), r.size()) && !CheckCS('S', r.data(), r.size());
         }},
        {"extra bytes trail a good reply", FaultKind::ExtraBytes, 17, 17,
         [](const Bytes& r) { return CheckCS('S', r.data(), 15); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Inject(c.kind);
        // Where fewer bytes come than asked for, the wait lasts its whole
        // time-out: short where nothing comes, long where some bytes must.
        const milliseconds wait(c.gets == 0 ? 300 : 3000);
        const Bytes r = client_.Exchange(Request('S'), c.ask, wait);
        ASSERT_EQ(r.size(), c.gets);
        EXPECT_TRUE(c.shows(r));
        ExpectCleanStatus(); // the client purges any surplus before asking again
        EXPECT_EQ(sim_->Stats().faultsByKind[static_cast<size_t>(c.kind)], 1u);
    }
}

TEST_F(FaultInjectionTest, DelayedReplyArrivesAfterTheClientGaveUp) {
    Inject(FaultKind::Delay);
    auto start = std::chrono::steady_clock::now();
    // The client waits only 100 ms, so the exchange returns nothing. The reply still arrives whole
    // afterwards.
    EXPECT_TRUE(client_.Exchange(Request('S'), 15, milliseconds(100)).empty());
    Bytes late = client_.Receive(15, milliseconds(5000));
    EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(300));
    ASSERT_EQ(late.size(), 15u);
    EXPECT_TRUE(ReplyOk('S', late));
}

TEST_F(FaultInjectionTest, DropClosesTheConnectionAndANewClientIsServed) {
    Inject(FaultKind::Drop);
    ASSERT_TRUE(client_.Send(Request('S')));
    EXPECT_TRUE(client_.WaitForClose(milliseconds(5000)));
    ASSERT_TRUE(client_.ConnectTcp(sim_->Port()));
    ExpectCleanStatus();
    SimStats s = sim_->Stats();
    EXPECT_EQ(s.drops, 1u);
    // Both the dropped connection and the new one count.
    EXPECT_EQ(s.connections, 2u);
}

TEST_F(FaultInjectionTest, RuleForOneCommandLeavesOthersAlone) {
    // Only the next two 'i' replies are corrupted. The status exchange before them proves that 'S'
    // is untouched, and the third 'i' comes back clean.
    Inject(FaultKind::BadChecksum, 'i', 2);
    ExpectCleanStatus();
    for (int k = 0; k < 2; ++k)
        EXPECT_FALSE(ReplyOk('i', client_.Exchange(Request('i'), 6)));
    EXPECT_TRUE(ReplyOk('i', client_.Exchange(Request('i'), 6)));
    EXPECT_EQ(sim_->Stats().faults, 2u);
}

TEST_F(FaultInjectionTest, ClearRemovesEveryRule) {
    // A count-0 rule would hit every reply until ClearFaults removes it.
    Inject(FaultKind::BadChecksum, -1, 0);
    EXPECT_FALSE(ReplyOk('S', client_.Exchange(Request('S'), 15)));
    sim_->ClearFaults();
    ExpectCleanStatus();
}

// Which of 200 status replies come back corrupted at a rate of 0.3.
std::vector<bool> CorruptedPattern(uint64_t seed) {
    // Plain options are used, not FastOptions. Port 0 leaves the choice of port to the system,
    // read back through Port().
    SimOptions o;
    o.port = 0;
    o.seed = seed;
    StandSimulator sim(o);
    std::string error;
    EXPECT_TRUE(sim.Start(&error)) << error;
    SimTestClient client;
    EXPECT_TRUE(client.ConnectTcp(sim.Port()));
    FaultRule rule;
    rule.kind = FaultKind::BadChecksum;
    rule.count = 0;
    rule.rate = 0.3;
    sim.InjectFault(rule);
    std::vector<bool> pattern;
    for (int k = 0; k < 200; ++k)
        pattern.push_back(!ReplyOk('S', client.Exchange(Request('S'), 15)));
    return pattern;
}

// At a rate of 0.3, about 60 of 200 replies are hit; 30 and 90 give a wide margin. The same seed
// must give the same pattern, and another seed a different one.
TEST(FaultRateTest, SeededRateStrikesAboutThatOftenAndRepeatsWithTheSeed) {
    auto a = CorruptedPattern(42);
    auto b = CorruptedPattern(42);
    auto c = CorruptedPattern(43);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    auto hits = std::count(a.begin(), a.end(), true);
    EXPECT_GT(hits, 30);
    EXPECT_LT(hits, 90);
}

} // namespace
} // namespace kelvo::test
