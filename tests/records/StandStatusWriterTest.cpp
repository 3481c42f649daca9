// The stand status writer against a real PostgreSQL server: the row and its
// notice under the line PCs' locale, today's counters from the kit records,
// a server away (only the newest status reaches it when it is back) and a
// server that never answers (the writer goes at once all the same).
#include "records/StandStatusWriter.h"
#include "records/IsoTime.h"
#include "records/PgTestServer.h"
#include "records/RecordSamples.h"
#include "records/RecordStore.h"
#include "records/ScopedLocale.h"
#include "support/TempDir.h"

#include <libpq-fe.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <future>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace kelvo::test {
namespace {

using namespace std::chrono_literals;

// Looks again every 50 ms (each look is a query) up to the deadline.
template <class Condition>
bool Eventually(Condition condition, std::chrono::milliseconds timeout = 20s) {
    // The deadline is fixed once on the steady clock, so a change to the wall clock during the
    // test can neither shorten nor stretch the wait.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        // Past the deadline the condition is checked one last time, so a change that landed during
        // the final 50 ms sleep still counts as success.
        if (std::chrono::steady_clock::now() >= deadline)
            return condition();
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// Every field the first test reads back is filled here. The stage text carries markup and quote
// characters that must come back unchanged. The current of 123.5 has a fraction, so a decimal
// comma would show in it. The third firmware slot is left at its default and reads back as empty
// text and 0.
StandStatusRow SampleStatus() {
    StandStatusRow s;
    s.host = "line-pc-3";
    s.copy = 2;
    s.stand = 7;
    s.kelvoVersion = "1.0.0";
    s.standVersion = "v2.15";
    s.linkOk = true;
    s.state = 20;
    s.stateText = "Тестирование";
    s.stage = 3;
    s.stageText = "Проверка <b>&'\"";
    s.currentMa = 123.5;
    s.current0Ma = 48;
    s.imei = "358476110000042";
    s.kit = 4100000001;
    s.firmware[0] = {"kit_test_v3.hex", 2048, "1A2B"};
    s.firmware[1] = {"kit_main_v7.hex", 4096, "00FF"};
    return s;
}

// A listening connection of libpq's own that collects kelvo_status notices.
class Listener {
public:
    // LISTEN is sent as soon as the connection exists, so notices sent after construction queue up
    // on it. Only the subscription matters, so its result is cleared unread.
    explicit Listener(const std::string& url) : conn_(PQconnectdb(url.c_str())) {
        PQclear(PQexec(conn_, "LISTEN kelvo_status"));
    }
    ~Listener() { PQfinish(conn_); }
    // The payloads that came within the time.
    std::vector<std::string> Take(std::chrono::milliseconds within) {
        std::vector<std::string> payloads;
        const auto deadline = std::chrono::steady_clock::now() + within;
        // The loop ends once at least one payload has come, or at the deadline. Each poll waits at
        // most 50 ms, so the deadline is checked often. PQconsumeInput reads what arrived, and
        // PQnotifies then hands over the queued notices one by one; each is freed once its payload
        // is copied.
        while (payloads.empty() && std::chrono::steady_clock::now() < deadline) {
            pollfd p{PQsocket(conn_), POLLIN, 0};
            ::poll(&p, 1, 50);
            PQconsumeInput(conn_);
            while (PGnotify* n = PQnotifies(conn_)) {
                payloads.push_back(n->extra);
                PQfreemem(n);
            }
        }
        return payloads;
    }

private:
    PGconn* conn_;
};

TEST(StandStatusWriter, WritesTheWholeRowWithItsNoticeAndCreatesTheTable) {
    KELVO_SKIP_WITHOUT_PG();
    // A line PC's decimal comma reaches no number the server reads.
    ScopedLocale locale;
    // Asserting here, instead of skipping, makes a machine without the line PCs' locale fail the
    // test.
    ASSERT_TRUE(locale.Active());
    PgTestDatabase db;
    Listener listener(db.Url());
    // With an empty records path there are no kit records to count, so both of today's counters
    // read back as 0.
    StandStatusWriter writer(db.Url(), "");
    writer.Publish(SampleStatus());
    // The notice payload is host and copy joined by a slash: "line-pc-3" and 2 give "line-pc-3/2".
    EXPECT_EQ(listener.Take(20s), std::vector<std::string>{"line-pc-3/2"});
    // The columns are read in the order of the expected list below. The last one is a boolean that
    // is "t" when updated_at lies within a minute of the server's clock.
    const PgRows row = db.Query(
        "SELECT host, copy, stand, kelvo_version, stand_version, link, state, state_text, stage, stage_text,"
        " current_ma, current0_ma, imei, kit, passed_today, failed_today, fw_test_file, fw_test_length,"
        " fw_test_checksum, fw_main_file, fw_main_length, fw_main_checksum, fw_boot_file, fw_boot_length,"
        " fw_boot_checksum, now() - updated_at < interval '1 minute' FROM stand_status");
    ASSERT_EQ(row.Count(), 1);
    // A true link reads back as "ok" and a false one as "lost". The current must come back as
    // "123.5", with a point, even though the process runs under a decimal comma.
    const std::vector<std::string> expected = {"line-pc-3",
                                               "2",
                                               "7",
                                               "1.0.0",
                                               "v2.15",
                                               "ok",
                                               "20",
                                               "Тестирование",
                                               "3",
                                               "Проверка <b>&'\"",
                                               "123.5",
                                               "48",
                                               "358476110000042",
                                               "4100000001",
                                               "0",
                                               "0",
                                               "kit_test_v3.hex",
                                               "2048",
                                               "1A2B",
                                               "kit_main_v7.hex",
                                               "4096",
                                               "00FF",
                                               "",
                                               "0",
                                               "",
                                               "t"};
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(row.Text(0, static_cast<int>(i)), expected[i]) << "column " << i;

    // The link lost: written again, one row per copy.
    StandStatusRow lost = SampleStatus();
    lost.linkOk = false;
    // The host and copy are the same, so the existing row is rewritten rather than a second one
    // added. The count below stays 1, and this write brings exactly one notice.
    writer.Publish(lost);
    EXPECT_EQ(listener.Take(20s).size(), 1u);
    EXPECT_EQ(db.Query("SELECT link FROM stand_status").Text(0, 0), "lost");
    EXPECT_EQ(db.Count("SELECT count(*) FROM stand_status"), 1);
}

TEST(StandStatusWriter, CountsTodaysTestsOfThisCopyOnly) {
    KELVO_SKIP_WITHOUT_PG();
    PgTestDatabase db;
    TempDir dir;
    const std::string dbPath = dir.File(kRecordsFileName);
    RecordStore store;
    ASSERT_TRUE(store.Open(dbPath, true, nullptr));
    const StandStatusRow status = SampleStatus();
    struct Case {
        const char* kind;
        const char* result;
        int copy;
        const char* host;
        int64_t agoMs;
    };
    // Only the first two count: a program run, another copy, another PC and
    // yesterday do not.
    const Case cases[] = {
        {kKindTest, kResultPassed, 2, "line-pc-3", 0},
        {kKindTest, kResultFailed, 2, "line-pc-3", 0},
        {kKindProgram, kResultPassed, 2, "line-pc-3", 0},
        {kKindTest, kResultPassed, 1, "line-pc-3", 0},
        {kKindTest, kResultPassed, 2, "line-pc-4", 0},
        {kKindTest, kResultPassed, 2, "line-pc-3", 86400000},
    };
    // The time is taken once, so the four records of today share one instant and only the one a
    // day back falls outside today.
    const int64_t now = NowMs();
    for (const Case& c : cases) {
        KitRecord r = SampleRecord(0);
        r.kind = c.kind;
        r.result = c.result;
        r.copy = c.copy;
        r.host = c.host;
        // Yesterday is a whole day back; today's are this very moment, so
        // they stay today unless the test runs across midnight.
        r.time = LocalIsoTime(now - c.agoMs);
        ASSERT_TRUE(store.Write(r, nullptr));
    }
    StandStatusWriter writer(db.Url(), dbPath);
    writer.Publish(status);
    // No listener is connected here, so the writer's own report of rows written shows that the row
    // has reached the server.
    ASSERT_TRUE(Eventually([&] { return writer.GetReport().written >= 1; }));
    const PgRows row = db.Query("SELECT passed_today, failed_today FROM stand_status");
    ASSERT_EQ(row.Count(), 1);
    // One passed and one failed: only the first two cases are a test of copy 2 on line-pc-3 from
    // today.
    EXPECT_EQ(row.Text(0, 0), "1");
    EXPECT_EQ(row.Text(0, 1), "1");
}

TEST(StandStatusWriter, ServerAwayGetsOnlyTheNewestStatusWhenItIsBack) {
    KELVO_SKIP_WITHOUT_PG();
    PgPrivateServer server;
    ASSERT_TRUE(server.Started());
    StandStatusWriter::Options options;
    // With a ten-minute heartbeat, only Publish causes writes. Retries of 100 to 300 ms make the
    // writer reconnect soon after the restart.
    options.heartbeatMs = 600000; // no write but the changes
    options.firstRetryMs = 100;
    options.maxRetryMs = 300;
    StandStatusWriter writer(server.Url(), "", options);
    StandStatusRow status = SampleStatus();
    writer.Publish(status);
    // The first status must be written before the server stops; otherwise the count of 2 at the
    // end would mean something else.
    ASSERT_TRUE(Eventually([&] { return writer.GetReport().written == 1; }));

    ASSERT_TRUE(server.Stop());
    for (int state : {21, 26, 31}) {
        status.state = state;
        writer.Publish(status);
    }
    // The writer must have noticed that the server is gone before it starts again, so the three
    // statuses are really published while the server is away.
    ASSERT_TRUE(Eventually([&] { return !writer.GetReport().reached; }));
    ASSERT_TRUE(server.Start());
    // The longer timeout leaves room for the server's restart and the retry interval.
    ASSERT_TRUE(Eventually([&] { return writer.GetReport().written >= 2; }, 60s));
    EXPECT_EQ(PgQuery(server.Url(), "SELECT state FROM stand_status").Text(0, 0), "31");
    // The three statuses published while the server was away become one write, the newest (state
    // 31), giving exactly two writes in all.
    EXPECT_EQ(writer.GetReport().written, 2) << "a status the server missed was kept for it";
}

TEST(StandStatusWriter, GoesAtOnceWhileTheServerNeverAnswers) {
    // A peer that takes the connection and says nothing.
    const int listening = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port is left at 0, so bind picks a free port; getsockname reads it back into the address
    // for the URL.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The kernel completes connections into the backlog without accept, so the writer's connect
    // succeeds, but nothing ever answers it.
    ASSERT_EQ(::listen(listening, 4), 0);
    ASSERT_EQ(::getsockname(listening, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string url =
        "postgresql://kelvo@127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/kelvo?sslmode=disable";

    StandStatusWriter::Options options;
    // With a ten-minute connect time, only the writer's shutdown can end its wait within the ten
    // seconds allowed below.
    options.connectMs = 600000;
    auto writer = std::make_unique<StandStatusWriter>(url, "", options);
    writer->Publish(SampleStatus());
    pollfd p{listening, POLLIN, 0};
    // The listening socket becomes readable once a connection is pending, which shows the writer
    // has reached the silent peer.
    ASSERT_EQ(::poll(&p, 1, 20000), 1) << "the writer never connected";
    // The accepted socket stays open, so the peer stays silent instead of closing on the writer.
    const int peer = ::accept(listening, nullptr, nullptr);

    // The writer is destroyed on another thread, so a destructor that blocks shows up as a timeout
    // instead of hanging the test itself.
    auto gone = std::async(std::launch::async, [&] { writer.reset(); });
    EXPECT_EQ(gone.wait_for(10s), std::future_status::ready) << "the writer waited for the silent server";
    // Waiting here makes sure the writer is destroyed before its peer's sockets are closed.
    gone.wait();
    ::close(peer);
    ::close(listening);
}

} // namespace
} // namespace kelvo::test
