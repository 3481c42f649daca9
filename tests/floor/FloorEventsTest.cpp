// kelvo-floor's event stream: a stand's change reaches an open stream, and
// no more than 200 streams are held open at once.
#include "FloorProcess.h"
#include "StandStatusTable.h"
#include "floor/StatusWatcher.h"
#include "records/CentralStore.h"
#include "records/IsoTime.h"
#include "records/PgTestServer.h"
#include "records/RecordSamples.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

namespace kelvo::test {
namespace {

// A browser's side of one GET /events, over a plain socket.
class EventStream {
public:
    // Connects to the loopback port and sends GET /events. A failed connect or short send is
    // recorded as a test failure without throwing, and leaves nothing to read.
    explicit EventStream(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ADD_FAILURE() << "connect";
            return;
        }
        const std::string request =
            "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n\r\n";
        if (::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
            ADD_FAILURE() << "send";
    }
    ~EventStream() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    EventStream(const EventStream&) = delete;
    EventStream& operator=(const EventStream&) = delete;

    // Reads until text has come, or the time is over.
    bool WaitFor(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        // Each try polls for 10 ms and reads once. received_ keeps everything that has come, so a
        // later wait also matches text that arrived earlier.
        return WaitUntil(
            [&] {
                Read(10);
                return received_.find(text) != std::string::npos;
            },
            timeout);
    }
    const std::string& Received() const { return received_; }

private:
    // Does one poll and at most one recv of up to 8192 bytes; a timeout, an error or a closed
    // connection leaves received_ as it was.
    void Read(int waitMs) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, waitMs) <= 0)
            return;
        char buffer[8192];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n > 0)
            received_.append(buffer, static_cast<size_t>(n));
    }

    int fd_ = -1;
    std::string received_;
};

// Each test gets its own database with the stand status table, and conn_ writes statuses into it.
class FloorEventsTest : public ::testing::Test {
protected:
    void SetUp() override {
        KELVO_SKIP_WITHOUT_PG();
        db_ = std::make_unique<PgTestDatabase>();
        std::string error;
        ASSERT_TRUE(conn_.Connect(db_->Url(), PgDeadline(30000), &error)) << error;
        ASSERT_TRUE(conn_.Exec(kStandStatusTable, PgDeadline(30000), &error)) << error;
    }

    std::unique_ptr<PgTestDatabase> db_;
    PgConnection conn_;
};

TEST_F(FloorEventsTest, AStandsChangeReachesAnOpenStreamAndOnlyItsTile) {
    StandStatus one;
    StandStatus two;
    two.host = "line-pc2";
    two.stand = 2;
    WriteStandStatus(conn_, one);
    WriteStandStatus(conn_, two);
    FloorProcess floor(db_->Url());
    EventStream events(floor.Port());
    // The first stands event carries every tile, line-pc2's included.
    ASSERT_TRUE(events.WaitFor("event: stands")) << events.Received();
    EXPECT_NE(events.Received().find("Content-Type: text/event-stream"), std::string::npos);
    EXPECT_NE(events.Received().find("line-pc2"), std::string::npos);

    one.stateText = "Ожидание платы";
    WriteStandStatus(conn_, one);
    ASSERT_TRUE(events.WaitFor("Ожидание платы")) << events.Received();
    const std::string& got = events.Received();
    // rfind finds the latest single-stand event, and nothing after it may name line-pc2.
    const size_t change = got.rfind("event: stand\n");
    ASSERT_NE(change, std::string::npos) << got;
    EXPECT_EQ(got.find("line-pc2", change), std::string::npos) << "the other stand did not change";

    // A stand that stops writing turns offline without a word from it.
    one.ageSeconds = 20;
    // Setting ageSeconds to 20 makes the row look old; no further write follows.
    WriteStandStatus(conn_, one);
    ASSERT_TRUE(events.WaitFor("\"online\":false")) << events.Received();
}

TEST_F(FloorEventsTest, TheTwoHundredAndFirstStreamIsTurnedAway) {
    FloorProcess floor(db_->Url());
    std::vector<std::unique_ptr<EventStream>> open;
    for (int i = 0; i < 200; ++i)
        open.push_back(std::make_unique<EventStream>(floor.Port()));
    for (auto& s : open)
        ASSERT_TRUE(s->WaitFor("event: stands")) << s->Received();
    EventStream extra(floor.Port());
    // Waits only for the end of the headers; rfind from position 0 tests that the reply starts
    // with a 503 status line.
    ASSERT_TRUE(extra.WaitFor("\r\n\r\n")) << extra.Received();
    EXPECT_EQ(extra.Received().rfind("HTTP/1.1 503", 0), 0u) << extra.Received();
    // The API still answers while every stream is taken.
    EXPECT_EQ(floor.Get("/api/stands").status, 200);
    // Stop returns kelvo-floor's exit status, which must be 0.
    EXPECT_EQ(floor.Stop(), 0) << "ends on SIGTERM with every stream open";
}

// The pages read the yield again on "records"; it must mean the shift they
// show has new records, not that time passed.
TEST_F(FloorEventsTest, RecordsAreAnnouncedOnlyWhenTheCurrentShiftGetsOne) {
    const int64_t now = NowMs();
    const auto at = [](int i, int64_t ms) {
        KitRecord r = SampleRecord(i);
        r.time = LocalIsoTime(ms);
        return r;
    };
    // Records a second apart just inside two days ago: a window sliding with
    // the clock loses one of them between any two of its looks.
    std::vector<KitRecord> records;
    // Fifteen records fall one second apart just after two days ago, and one falls a second ago,
    // so the current shift counts 1 record.
    for (int s = 1; s <= 15; ++s)
        records.push_back(at(s, now - 2 * 24 * 3600 * 1000 + s * 1000));
    records.push_back(at(0, now - 1000));
    CentralStore store(db_->Url());
    std::string error;
    ASSERT_TRUE(store.Upsert(records, PgDeadline(30000), &error)) << error;
    FloorProcess floor(db_->Url());
    EventStream events(floor.Port());
    ASSERT_TRUE(events.WaitFor("event: stands")) << events.Received();

    // Waits through two watcher intervals plus a second: as time passes the old records fall
    // further behind, but the shift gains nothing, so no records event may come.
    const auto quiet = 2 * StatusWatcher::kRecordsEvery + std::chrono::seconds(1);
    EXPECT_FALSE(events.WaitFor("event: records", quiet)) << events.Received();

    ASSERT_TRUE(store.Upsert({at(16, now)}, PgDeadline(30000), &error)) << error;
    // One new record in the current shift raises its count from 1 to 2, and only then is records
    // announced.
    ASSERT_TRUE(events.WaitFor("event: records\ndata: {\"count\":2}")) << events.Received();
}

TEST(FloorEventsDatabase, PagesAreToldWhenTheDatabaseStopsAndStartsAnswering) {
    KELVO_SKIP_WITHOUT_PG();
    PgPrivateServer server;
    ASSERT_TRUE(server.Started());
    {
        PgConnection c;
        std::string error;
        ASSERT_TRUE(c.Connect(server.Url(), PgDeadline(30000), &error)) << error;
        ASSERT_TRUE(c.Exec(kStandStatusTable, PgDeadline(30000), &error)) << error;
        WriteStandStatus(c, StandStatus{});
    }
    FloorProcess floor(server.Url());
    EventStream events(floor.Port());
    ASSERT_TRUE(events.WaitFor("line-pc1")) << events.Received();
    ASSERT_TRUE(server.Stop());
    // Once the server stops, pages get a database event with ok false, and the API answers 503.
    ASSERT_TRUE(events.WaitFor("event: database\ndata: {\"ok\":false")) << events.Received();
    EXPECT_EQ(floor.Get("/api/stands").status, 503);
    ASSERT_TRUE(server.Start());
    // After a restart a database event with ok true follows, and the API answers 200 again.
    ASSERT_TRUE(events.WaitFor("event: database\ndata: {\"ok\":true}")) << events.Received();
    EXPECT_EQ(floor.Get("/api/stands").status, 200);
}

} // namespace
} // namespace kelvo::test
