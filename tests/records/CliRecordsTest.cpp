// kelvo-cli records as production scripts run it: the export in time order
// in both formats, the range options, the yield, the sync to the factory
// database, and the mistakes a user makes.
#include "firmware/CliProcess.h"
#include "records/CentralStore.h"
#include "records/PgTestServer.h"
#include "records/RecordSamples.h"
#include "records/RecordStore.h"
#include "records/ScopedLocale.h"
#include "records/ScopedTimeZone.h"
#include "settings/DataFolder.h"
#include "settings/Settings.h"

#include <gtest/gtest.h>

namespace kelvo::test {
namespace {

class CliRecords : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(store.Open(dir.File("Kelvo.db"), true, nullptr)); }

    // Records at the given local times of 12.05.2025, written in that order.
    std::vector<KitRecord> WriteAt(const std::vector<std::string>& times) {
        std::vector<KitRecord> records;
        for (size_t i = 0; i < times.size(); ++i) {
            KitRecord r = SampleRecord(static_cast<int>(i));
            r.time = "2025-05-12T" + times[i] + ".000+03:00";
            records.push_back(r);
        }
        EXPECT_TRUE(store.WriteMany(records, nullptr));
        return records;
    }
    // The factory database in the settings of running copies 0 and 1.
    void UseServer(const std::string& url, const std::vector<int>& copies = {0, 1}) {
        for (int copy : copies) {
            TFastIniFile ini(dir.File(InstanceFileName("Kelvo", ".ini", copy)));
            WriteText(ini, Keys::RecordsUrl, url);
            ASSERT_TRUE(ini.Save());
        }
    }
    CliRun Run(std::vector<std::string> args) {
        args.insert(args.begin(), {"--data-dir", dir.Path(), "records"});
        return RunKelvoCli(out, args);
    }
    static std::vector<std::string> Lines(const std::string& text) {
        std::vector<std::string> lines;
        size_t start = 0;
        for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(text.substr(start, end - start));
        return lines;
    }
    // The id column of the CSV lines after the header.
    static std::vector<std::string> Ids(const std::string& csv) {
        std::vector<std::string> ids;
        const std::vector<std::string> lines = Lines(csv);
        for (size_t i = 1; i < lines.size(); ++i)
            ids.push_back(lines[i].substr(lines[i].rfind(',') + 1));
        return ids;
    }

    const ScopedTimeZone moscow{"MSK-3"};
    TempDir dir, out;
    RecordStore store;
};

TEST_F(CliRecords, ExportsEveryRecordInTimeOrderAsCsvAndJsonLines) {
    const std::vector<KitRecord> r = WriteAt({"10:00:00", "08:30:00", "23:59:59"});
    CliRun run = Run({});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0],
              "time,kind,result,state,failures,imei,kit,label,duration_s,stand,stand_version,copy,host,"
              "current_ma,current0_ma,id");
    EXPECT_EQ(lines[2], "2025-05-12T10:00:00.000+03:00,test,passed,31,,358476110000000,000001,printed,12.3,1,"
                        "v2.15,0,stand-pc,100,48," +
                            r[0].id);
    EXPECT_EQ(Ids(run.out), (std::vector<std::string>{r[1].id, r[0].id, r[2].id}));

    run = Run({"--format", "jsonl"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> json = Lines(run.out);
    ASSERT_EQ(json.size(), 3u);
    EXPECT_EQ(json[0].rfind("{\"time\":\"2025-05-12T08:30:00.000+03:00\",\"kind\":\"test\",", 0), 0u)
        << json[0];
    EXPECT_NE(json[0].find("\"id\":\"" + r[1].id + "\"}"), std::string::npos);
}

TEST_F(CliRecords, RangesTakeLocalDatesAndTimes) {
    WriteAt({"07:59:59", "08:00:00", "19:59:59", "20:00:00"});
    struct Case {
        std::vector<std::string> args;
        size_t count;
    };
    for (const Case& c :
         {Case{{"--since", "2025-05-12T08:00", "--until", "2025-05-12T20:00"}, 2},
          Case{{"--since=2025-05-12T08:00"}, 3}, Case{{"--until", "2025-05-12"}, 4},
          Case{{"--until", "2025-05-11"}, 0}, Case{{"--since", "2025-05-13"}, 0},
          Case{{"--since", "2025-05-12", "--until", "2025-05-12T08:00", "--format", "csv"}, 1}}) {
        const CliRun run = Run(c.args);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(Lines(run.out).size(), c.count + 1) << c.args[0] << " " << c.args.back();
    }
}

TEST_F(CliRecords, StatsCountTheTestsOfTheRange) {
    std::vector<KitRecord> records;
    const auto add = [&](const char* kind, const char* result, int state, const char* failures,
                         const char* at) {
        KitRecord r = SampleRecord(static_cast<int>(records.size()));
        r.kind = kind;
        r.result = result;
        r.state = state;
        r.failures = failures;
        r.time = std::string("2025-05-12T") + at + ".000+03:00";
        records.push_back(r);
    };
    add("test", "passed", 31, "", "09:00:00");
    add("test", "failed", 26, "E1 E6", "09:10:00");
    add("test", "failed", 25, "E6", "09:20:00");
    add("program", "failed", 1, "Большой ток", "09:30:00");
    add("test", "failed", 21, "Большой ток", "21:00:00");
    ASSERT_TRUE(store.WriteMany(records, nullptr));

    CliRun run = Run({"--stats", "--until", "2025-05-12T20:00"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "tests: 3\npassed: 1\nfailed: 2\npass rate: 33.3%\nE6 - CAN: 2\nE1 - Вход: 1\n");
    run = Run({"--stats"});
    EXPECT_EQ(
        run.out,
        "tests: 4\npassed: 1\nfailed: 3\npass rate: 25.0%\nE6 - CAN: 2\n21 - Большой ток: 1\nE1 - Вход: 1\n");
}

// kelvo-cli takes the user's locale as the window does; under a decimal
// comma every number it writes for programs keeps its point.
TEST_F(CliRecords, NumbersKeepTheirPointUnderADecimalCommaLocale) {
    KELVO_UNDER_LINE_PC_LOCALE(russian);
    std::vector<KitRecord> records = WriteAt({"09:00:00", "09:01:00", "09:02:00"});
    CliRun run = Run({});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find(",printed,12.3,1,v2.15,"), std::string::npos) << run.out;
    run = Run({"--format", "jsonl"});
    EXPECT_NE(run.out.find("\"duration_s\":12.3,"), std::string::npos) << run.out;
    run = Run({"--stats"});
    EXPECT_NE(run.out.find("pass rate: 66.7%\n"), std::string::npos) << run.out;
    if (TestServerUrl().empty())
        return;
    PgTestDatabase db;
    UseServer(db.Url());
    run = Run({"--sync"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(db.Count("SELECT count(*) FROM kit_records WHERE duration_s = 12.3"), 1);
}

TEST_F(CliRecords, StatsCountedByTheServerReadAsThoseOfThisPc) {
    KELVO_SKIP_WITHOUT_PG();
    std::vector<KitRecord> records;
    for (int i = 0; i < 40; ++i)
        records.push_back(SampleRecord(i));
    ASSERT_TRUE(store.WriteMany(records, nullptr));
    PgTestDatabase db;
    CentralStore central(db.Url());
    ASSERT_TRUE(central.Upsert(records, PgDeadline(30000), nullptr));
    const CliRun local = Run({"--stats", "--since", "2025-05-12T12:20"});
    ASSERT_EQ(local.status, 0) << local.err;
    CliRun server = Run({"--stats", "--since", "2025-05-12T12:20", "--url", db.Url()});
    ASSERT_EQ(server.status, 0) << server.err;
    EXPECT_EQ(server.out, local.out);
    {
        TFastIniFile ini(dir.File("Kelvo.ini"));
        WriteText(ini, Keys::RecordsUrl, db.Url());
        ASSERT_TRUE(ini.Save());
    }
    server = Run({"--stats", "--since", "2025-05-12T12:20", "--server"});
    EXPECT_EQ(server.out, local.out);
    server = Run({"--stats", "--server", "--url", "postgresql://kelvo@127.0.0.1:1/kelvo"});
    EXPECT_EQ(server.status, 1);
    EXPECT_NE(server.err.find("Сервер записей недоступен"), std::string::npos) << server.err;
}

// A shift's records with one the server's check refuses: the others
// arrive, --rejected names it with the server's reason, --retry-rejected
// sends it once the check is gone.
TEST_F(CliRecords, ARefusedRecordIsListedWithItsReasonAndSentAgainAfterTheFix) {
    KELVO_SKIP_WITHOUT_PG();
    PgTestDatabase db;
    UseServer(db.Url());
    std::vector<KitRecord> records;
    for (int i = 0; i < 30; ++i)
        records.push_back(SampleRecord(i));
    records[17].kit = "999999";
    ASSERT_TRUE(store.WriteMany(records, nullptr));
    CentralStore central(db.Url());
    ASSERT_TRUE(central.Ready(PgDeadline(30000), nullptr));
    db.Query("ALTER TABLE kit_records ADD CONSTRAINT kit_in_range CHECK (kit < '900000')");

    CliRun run = Run({"--sync"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "sent: 29, waiting: 0, set aside: 1\n");
    EXPECT_NE(run.err.find("--rejected"), std::string::npos) << run.err;
    EXPECT_EQ(db.Count("SELECT count(*) FROM kit_records"), 29);

    run = Run({"--rejected"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 2u) << run.out;
    EXPECT_EQ(lines[0],
              "time,kind,result,state,failures,imei,kit,label,duration_s,stand,stand_version,copy,host,"
              "current_ma,current0_ma,id,reason");
    EXPECT_NE(lines[1].find("," + records[17].id + ","), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("kit_in_range"), std::string::npos) << lines[1];
    run = Run({"--rejected", "--format", "jsonl"});
    EXPECT_NE(run.out.find("\"id\":\"" + records[17].id + "\",\"reason\":\""), std::string::npos) << run.out;

    db.Query("ALTER TABLE kit_records DROP CONSTRAINT kit_in_range");
    run = Run({"--retry-rejected"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "queued again: 1\nsent: 1, waiting: 0, set aside: 0\n");
    EXPECT_EQ(db.Count("SELECT count(*) FROM kit_records"), 30);
    EXPECT_EQ(Lines(Run({"--rejected"}).out).size(), 1u);
}

TEST_F(CliRecords, APasswordInAMistypedUrlIsNeverPrinted) {
    const std::string password = "Sekret42";
    const std::string url = "postgresql://kelvo:" + password + "@[127.0.0.1:1/kelvo";
    UseServer(url);
    WriteAt({"09:00:00"});
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--sync"},
                                                 {"--sync", "--url", url},
                                                 {"--stats", "--server"},
                                                 {"--stats", "--url", url},
                                                 {"--retry-rejected"}}) {
        const CliRun run = Run(args);
        EXPECT_EQ(run.status, 1) << args[0];
        EXPECT_NE(run.err.find("kelvo:***@["), std::string::npos) << run.err;
        EXPECT_EQ((run.out + run.err).find(password), std::string::npos) << run.out << run.err;
    }
}

TEST_F(CliRecords, MistakesAreRefusedWithTheUsage) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* says;
    };
    for (const Case& c :
         {Case{{"--format", "xml"}, 2, "csv or jsonl"}, Case{{"--since", "12.05.2025"}, 2, "YYYY"},
          Case{{"--until"}, 2, "needs a value"}, Case{{"--limit", "5"}, 2, "unknown argument"},
          Case{{"--stats", "--sync"}, 2, "do not go together"},
          Case{{"--rejected", "--retry-rejected"}, 2, "do not go together"}, Case{{"--sync"}, 2, "no server"},
          Case{{"--server"}, 2, "go with --stats"}, Case{{"--stats", "--server"}, 2, "no server"}}) {
        const CliRun run = Run(c.args);
        EXPECT_EQ(run.status, c.status) << c.args[0];
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
    TempDir empty;
    const CliRun run = RunKelvoCli(out, {"--data-dir", empty.Path(), "records"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("Kelvo.db"), std::string::npos) << run.err;
}

TEST_F(CliRecords, SyncSendsWhatWaitsAndFailsWhenTheServerIsAway) {
    KELVO_SKIP_WITHOUT_PG();
    for (int i = 0; i < 7; ++i)
        ASSERT_TRUE(store.Write(SampleRecord(i), nullptr));

    UseServer("postgresql://kelvo@127.0.0.1:1/kelvo");
    CliRun run = Run({"--sync"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "sent: 0, waiting: 7, set aside: 0\n");
    EXPECT_NE(run.err.find("Сервер записей недоступен"), std::string::npos) << run.err;

    PgTestDatabase db;
    UseServer(db.Url());
    run = Run({"--sync"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "sent: 7, waiting: 0, set aside: 0\n");
    EXPECT_EQ(db.Count("SELECT count(*) FROM kit_records"), 7);
    run = Run({"--sync"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "sent: 0, waiting: 0, set aside: 0\n");
}

// Two copies on one PC with different factory databases share the outbox:
// --sync sends each copy's records to its own server, and --url only to a
// server some copy is set up for, and only that copy's records.
TEST_F(CliRecords, SyncSendsEachCopysRecordsOnlyToThatCopysServer) {
    KELVO_SKIP_WITHOUT_PG();
    PgTestDatabase first, second, stranger;
    UseServer(first.Url(), {0});
    UseServer(second.Url(), {1});
    std::vector<KitRecord> records;
    for (int i = 0; i < 10; ++i)
        records.push_back(SampleRecord(i)); // copies 0 and 1 in turn
    records.push_back(SampleRecord(10));
    records.back().copy = 2; // a copy with no server
    ASSERT_TRUE(store.WriteMany(records, nullptr));

    CliRun run = Run({"--sync", "--url", stranger.Url()});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("no running copy here sends"), std::string::npos) << run.err;

    // The first database spelt another way: only copy 0's records.
    const std::string spelt =
        "host=127.0.0.1 port=" +
        first.Url().substr(first.Url().rfind(':') + 1, first.Url().rfind('/') - first.Url().rfind(':') - 1) +
        " user=kelvo dbname=" + first.Url().substr(first.Url().rfind('/') + 1);
    run = Run({"--sync", "--url", spelt});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "sent: 5, waiting: 6, set aside: 0\n");
    run = Run({"--sync"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "sent: 5, waiting: 1, set aside: 0\n") << "copy 2 has no server: its record waits";
    EXPECT_EQ(first.Count("SELECT count(*) FROM kit_records WHERE copy = 0"), 5);
    EXPECT_EQ(first.Count("SELECT count(*) FROM kit_records"), 5);
    EXPECT_EQ(second.Count("SELECT count(*) FROM kit_records WHERE copy = 1"), 5);
    EXPECT_EQ(second.Count("SELECT count(*) FROM kit_records"), 5);
}

} // namespace
} // namespace kelvo::test
