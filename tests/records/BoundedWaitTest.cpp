// Waits on the factory database that a host-name lookup could stretch: the
// lookup ends at the caller's deadline or stop even when the name server
// takes seconds, and a name that resolves is connected to by its addresses.
#include "records/CentralStore.h"
#include "records/HostLookup.h"
#include "records/PgConnectParams.h"
#include "records/PgTestServer.h"
#include "records/RecordSamples.h"
#include "records/RecordSender.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace kelvo::test {
namespace {

using Clock = std::chrono::steady_clock;

long long MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Far under the 5 s lookup, far over what the machine's load adds.
constexpr long long kClearlyBounded = 1500;

// No real name server is asked: "slow.line.test" answers after 5 s, as one
// that does not answer; "db.line.test" is this machine, first by an address
// the test server does not listen on.
class BoundedWait : public ::testing::Test {
protected:
    void SetUp() override {
        SetHostResolver([](const std::string& host, std::vector<std::string>& addresses, std::string& error) {
            if (host == "db.line.test") {
                addresses = {"::1", "127.0.0.1"};
                return true;
            }
            if (host == "slow.line.test")
                std::this_thread::sleep_for(std::chrono::seconds(5));
            error = "no such host " + host;
            return false;
        });
    }
    void TearDown() override { SetHostResolver({}); }
};

TEST_F(BoundedWait, LookupAndConnectEndAtTheDeadline) {
    std::vector<std::string> addresses;
    std::string error;
    auto start = Clock::now();
    EXPECT_FALSE(LookUpHost("slow.line.test", PgDeadline(300), nullptr, addresses, &error));
    const long long lookupMs = MsSince(start);
    EXPECT_GE(lookupMs, 290);
    EXPECT_LT(lookupMs, kClearlyBounded);
    EXPECT_NE(error.find("slow.line.test"), std::string::npos) << error;

    // The duplicate-IMEI question's 300 ms, from a cold start.
    CentralStore central("postgresql://kelvo@slow.line.test/kelvo");
    std::optional<KitRecord> found;
    start = Clock::now();
    EXPECT_FALSE(central.LastTestWithImei("358476110000000", "", PgDeadline(300), found, &error));
    EXPECT_LT(MsSince(start), kClearlyBounded);
    std::printf("lookup gave up after %lld ms, IMEI question after %lld ms\n", lookupMs, MsSince(start));
}

TEST_F(BoundedWait, StopEndsALookupAtOnce) {
    std::atomic<bool> stop{false};
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        stop = true;
    });
    PgConnection connection;
    connection.SetCancel(&stop);
    std::string error;
    const auto start = Clock::now();
    EXPECT_FALSE(connection.Connect("host=slow.line.test dbname=kelvo", PgDeadline(30000), &error));
    stopper.join();
    EXPECT_LT(MsSince(start), kClearlyBounded);

    // A sender in the middle of its lookup, as the window's at a Url change.
    TempDir dir;
    auto sender =
        std::make_unique<RecordSender>(dir.File("Kelvo.db"), "postgresql://kelvo@slow.line.test/kelvo", 0);
    {
        RecordStore store;
        ASSERT_TRUE(store.Open(dir.File("Kelvo.db"), true, nullptr));
        ASSERT_TRUE(store.Write(SampleRecord(1), nullptr));
    }
    sender->Notify();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto stopping = Clock::now();
    sender.reset();
    EXPECT_LT(MsSince(stopping), kClearlyBounded);
}

TEST_F(BoundedWait, NameGoesToLibpqAsAddressesAndKeepsItsHost) {
    PgParamList params;
    std::string error;
    ASSERT_TRUE(
        PgConnectParams("postgresql://kelvo:secret@db.line.test:6543,10.0.0.5:6544/kelvo?sslmode=verify-full",
                        PgDeadline(1000), nullptr, params, &error))
        << error;
    const auto value = [&](const std::string& keyword) {
        for (const auto& [k, v] : params)
            if (k == keyword)
                return v;
        return std::string("(none)");
    };
    EXPECT_EQ(value("host"), "db.line.test,db.line.test,10.0.0.5");
    EXPECT_EQ(value("hostaddr"), "::1,127.0.0.1,10.0.0.5");
    EXPECT_EQ(value("port"), "6543,6543,6544");
    EXPECT_EQ(value("sslmode"), "verify-full");
    EXPECT_EQ(value("password"), "secret");

    // A socket folder, an address, or an address given: nothing to look up.
    for (const char* url : {"host=/run/postgresql dbname=kelvo", "postgresql://kelvo@127.0.0.1/kelvo",
                            "host=slow.line.test hostaddr=127.0.0.1 dbname=kelvo"}) {
        const auto start = Clock::now();
        ASSERT_TRUE(PgConnectParams(url, PgDeadline(1000), nullptr, params, &error)) << url << ": " << error;
        EXPECT_LT(MsSince(start), 500) << url;
    }
    EXPECT_FALSE(PgConnectParams("host=nowhere.line.test", PgDeadline(1000), nullptr, params, &error));
    EXPECT_NE(error.find("nowhere.line.test"), std::string::npos) << error;
}

TEST_F(BoundedWait, ServerReachedByNameThroughItsSecondAddress) {
    KELVO_SKIP_WITHOUT_PG();
    PgTestDatabase db;
    std::string url = db.Url();
    const size_t at = url.find("127.0.0.1");
    ASSERT_NE(at, std::string::npos) << url;
    url.replace(at, 9, "db.line.test");
    CentralStore central(url);
    std::string error;
    ASSERT_TRUE(central.Upsert({SampleRecord(2)}, PgDeadline(30000), &error)) << error;
    EXPECT_EQ(db.Count("SELECT count(*) FROM kit_records"), 1);
}

} // namespace
} // namespace kelvo::test
