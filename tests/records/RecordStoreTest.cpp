// The local record database: writes that replace and queue, the outbox's
// order and what a late change does to it, time order across offsets,
// ranges, the IMEI lookup, the schema steps, and several writers at once.
#include "records/RecordStore.h"
#include "records/Migrations.h"
#include "records/RecordSamples.h"
#include "records/RecordSender.h"
#include "records/Sqlite.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>

#include <set>
#include <thread>

namespace kelvo::test {
namespace {

class RecordStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(store.Open(Path(), true, &error)) << error;
    }
    std::string Path() const { return dir.File("Kelvo.db"); }

    std::vector<KitRecord> All(TimeRange range = {}) {
        std::vector<KitRecord> records;
        std::string error;
        EXPECT_TRUE(store.ForEach(
            range,
            [&](const KitRecord& r) {
                records.push_back(r);
                return true;
            },
            &error))
            << error;
        return records;
    }
    int64_t Waiting() {
        int64_t n = -1;
        EXPECT_TRUE(store.CountWaiting(n, nullptr));
        return n;
    }

    TempDir dir;
    RecordStore store;
};

TEST_F(RecordStoreTest, WriteStoresEveryFieldAndReplacesByIdKeepingOneQueuedVersion) {
    KitRecord r = SampleRecord(0);
    ASSERT_TRUE(store.Write(r, nullptr));
    std::optional<KitRecord> found;
    ASSERT_TRUE(store.Find(r.id, found, nullptr));
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, r);

    r.imei = "358476114357612";
    r.durationS.reset();
    r.label = "failed: принтер \"Zebra\" не отвечает";
    ASSERT_TRUE(store.Write(r, nullptr));
    ASSERT_TRUE(store.Find(r.id, found, nullptr));
    EXPECT_EQ(*found, r) << "the later version replaces the record, NULL duration included";
    EXPECT_EQ(All().size(), 1u);
    EXPECT_EQ(Waiting(), 1) << "one record waits once, in its latest version";

    ASSERT_TRUE(store.Find("no such id", found, nullptr));
    EXPECT_FALSE(found);
}

TEST_F(RecordStoreTest, OutboxGivesOldestFirstAndKeepsAVersionChangedAfterItWasRead) {
    std::vector<KitRecord> records;
    for (int i = 0; i < 5; ++i) {
        records.push_back(SampleRecord(i));
        records.back().copy = 0;
    }
    ASSERT_TRUE(store.WriteMany(records, nullptr));

    std::vector<OutboxItem> batch;
    ASSERT_TRUE(store.NextToSend(0, 3, batch, nullptr));
    ASSERT_EQ(batch.size(), 3u);
    for (size_t i = 0; i < batch.size(); ++i)
        EXPECT_EQ(batch[i].record.id, records[i].id) << "in the order written";

    // Record 1 changes while its older version is on the way to the server.
    records[1].kit = "000777";
    ASSERT_TRUE(store.Write(records[1], nullptr));
    std::vector<int64_t> delivered;
    for (const OutboxItem& item : batch)
        delivered.push_back(item.seq);
    ASSERT_TRUE(store.MarkSent(delivered, nullptr));

    ASSERT_TRUE(store.NextToSend(0, 10, batch, nullptr));
    ASSERT_EQ(batch.size(), 3u);
    EXPECT_EQ(batch[0].record.id, records[3].id);
    EXPECT_EQ(batch[1].record.id, records[4].id);
    EXPECT_EQ(batch[2].record.id, records[1].id) << "the changed record waits again, as the newest change";
    EXPECT_EQ(batch[2].record.kit, "000777");
    EXPECT_EQ(Waiting(), 3);
}

TEST_F(RecordStoreTest, RecordsComeInTimeOrderAcrossOffsetsAndRangesIncludeTheirStartOnly) {
    // 09:00Z written as 12:00+03:00, 09:30Z as 09:30Z, 08:59:59.999Z as 04:59:59.999-04:00.
    KitRecord a = SampleRecord(0), b = SampleRecord(1), c = SampleRecord(2);
    a.time = "2025-05-12T12:00:00.000+03:00";
    b.time = "2025-05-12T09:30:00.000+00:00";
    c.time = "2025-05-12T04:59:59.999-04:00";
    ASSERT_TRUE(store.WriteMany({a, b, c}, nullptr));

    std::vector<std::string> ids;
    for (const KitRecord& r : All())
        ids.push_back(r.id);
    EXPECT_EQ(ids, (std::vector<std::string>{c.id, a.id, b.id}));

    const int64_t nine = 1747040400000; // 2025-05-12T09:00:00Z
    struct Case {
        TimeRange range;
        size_t count;
    };
    for (const Case& k : {Case{{nine, nine + 30 * 60000}, 1}, Case{{nine - 1, nine}, 1},
                          Case{{nine, nine + 30 * 60000 + 1}, 2}, Case{{nine + 1, nine + 2}, 0}})
        EXPECT_EQ(All(k.range).size(), k.count) << k.range.fromMs - nine << ".." << k.range.toMs - nine;
}

TEST_F(RecordStoreTest, ImeiLookupFindsTheLatestOtherTestRecord) {
    const std::string imei = "358476114357612";
    KitRecord first = SampleRecord(0), second = SampleRecord(1), program = SampleRecord(4),
              now = SampleRecord(6);
    for (KitRecord* r : {&first, &second, &program, &now})
        r->imei = imei;
    ASSERT_EQ(program.kind, kKindProgram);
    first.stand = 3;
    second.stand = 4;
    program.time = LocalIsoTime(1747040400000 + 10 * 60000); // the latest of all, but no test
    ASSERT_TRUE(store.WriteMany({first, second, program, now}, nullptr));

    std::optional<KitRecord> found;
    ASSERT_TRUE(store.LastTestWithImei(imei, now.id, found, nullptr));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->id, second.id) << "the latest test, not the later programming run";
    EXPECT_EQ(found->stand, 4);

    // The record being completed is never its own earlier self.
    std::optional<KitRecord> other;
    ASSERT_TRUE(store.LastTestWithImei(imei, second.id, other, nullptr));
    ASSERT_TRUE(other);
    EXPECT_EQ(other->id, now.id);
    ASSERT_TRUE(store.LastTestWithImei("000000000000001", "", other, nullptr));
    EXPECT_FALSE(other);
    ASSERT_TRUE(store.LastTestWithImei("", "", other, nullptr));
    EXPECT_FALSE(other) << "an empty IMEI is no board";
}

TEST_F(RecordStoreTest, SchemaStepsAreTakenOnceAndAnOlderDatabaseIsBroughtUpToDate) {
    std::vector<int> all;
    for (const Migration& m : Migrations())
        all.push_back(m.version);
    EXPECT_EQ(store.SchemaVersions(), all);
    store.Close();
    RecordStore again;
    ASSERT_TRUE(again.Open(Path(), false, nullptr));
    EXPECT_EQ(again.SchemaVersions(), all) << "no step taken twice";

    // A database written by a program that knew only the first step.
    const std::string old = dir.File("Old.db");
    SqliteDb db;
    ASSERT_TRUE(db.Open(old, true, 1000, nullptr));
    ASSERT_TRUE(db.Exec(Migrations()[0].sqlite, nullptr));
    ASSERT_TRUE(
        db.Exec("CREATE TABLE schema_migrations (version INTEGER PRIMARY KEY, description TEXT NOT NULL, "
                "applied_at TEXT NOT NULL); INSERT INTO schema_migrations VALUES (1, 'kit records', '');",
                nullptr));
    const KitRecord kept = SampleRecord(0);
    db.Close();
    RecordStore upgraded;
    std::string error;
    ASSERT_TRUE(upgraded.Open(old, false, &error)) << error;
    EXPECT_EQ(upgraded.SchemaVersions(), all);
    ASSERT_TRUE(upgraded.Write(kept, &error)) << error;
    int64_t waiting = 0;
    ASSERT_TRUE(upgraded.CountWaiting(waiting, nullptr));
    EXPECT_EQ(waiting, 1);
}

TEST_F(RecordStoreTest, TheTableTheStepsMakeIsTheRecordsOneListOfColumns) {
    SqliteDb db;
    ASSERT_TRUE(db.Open(Path(), false, 1000, nullptr));
    SqliteStatement info = db.Prepare("SELECT name, type FROM pragma_table_info('kit_records')");
    std::set<std::pair<std::string, std::string>> made, listed;
    while (info.Step() == SQLITE_ROW)
        made.insert({info.Text(0), info.Text(1)});
    for (const RecordColumn& c : kRecordColumns)
        listed.insert({c.name, c.sqliteType});
    EXPECT_EQ(made, listed);
}

TEST_F(RecordStoreTest, OpeningWithoutCreateFailsForAMissingFileAndLeavesNoFile) {
    RecordStore missing;
    std::string error;
    EXPECT_FALSE(missing.Open(dir.File("none.db"), false, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(dir.ReadFile("none.db").empty());
    EXPECT_FALSE(missing.Write(SampleRecord(0), &error)) << "a closed store refuses, it does not crash";
}

TEST_F(RecordStoreTest, FileIsInWalModeSoReadersDoNotWaitForAWriter) {
    SqliteDb other;
    ASSERT_TRUE(other.Open(Path(), false, 1000, nullptr));
    SqliteStatement mode = other.Prepare("PRAGMA journal_mode");
    ASSERT_EQ(mode.Step(), SQLITE_ROW);
    EXPECT_EQ(mode.Text(0), "wal");

    // Another copy holds a write transaction; this one still reads.
    ASSERT_TRUE(other.Exec("BEGIN IMMEDIATE; INSERT INTO outbox (id) VALUES ('x');", nullptr));
    EXPECT_EQ(All().size(), 0u);
    int64_t waiting = -1;
    EXPECT_TRUE(store.CountWaiting(waiting, nullptr));
    EXPECT_EQ(waiting, 0) << "the other's uncommitted row is not seen";
    ASSERT_TRUE(other.Exec("ROLLBACK", nullptr));
}

// Copies of the program write to the one file at the same time; every
// record of each arrives.
TEST_F(RecordStoreTest, SeveralConnectionsWritingAtOnceLoseNothing) {
    constexpr int kWriters = 4, kEach = 150;
    std::vector<std::thread> writers;
    std::vector<std::string> errors(kWriters);
    for (int w = 0; w < kWriters; ++w)
        writers.emplace_back([&, w] {
            RecordStore mine;
            if (!mine.Open(Path(), true, &errors[w]))
                return;
            for (int i = 0; i < kEach; ++i) {
                KitRecord r = SampleRecord(i);
                r.copy = w;
                if (!mine.Write(r, &errors[w]))
                    return;
            }
        });
    for (std::thread& t : writers)
        t.join();
    for (const std::string& e : errors)
        EXPECT_EQ(e, "");
    EXPECT_EQ(All().size(), size_t{kWriters * kEach});
    EXPECT_EQ(Waiting(), kWriters * kEach);
    EXPECT_TRUE(store.CheckIntegrity(nullptr));
}

// Where the operators' group shares the data folder the umask leaves the
// group its write right; the database and its WAL files must keep it, or
// the next shift's account cannot record.
TEST(RecordStoreFiles, NewDatabaseAndItsWalFilesFollowTheUmask) {
    TempDir dir;
    const mode_t saved = ::umask(002);
    RecordStore store;
    std::string error;
    const bool opened = store.Open(dir.File("Kelvo.db"), true, &error);
    ::umask(saved);
    ASSERT_TRUE(opened) << error;
    for (const char* name : {"Kelvo.db", "Kelvo.db-wal", "Kelvo.db-shm"}) {
        struct stat st {};
        ASSERT_EQ(::stat(dir.File(name).c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_mode & 0777, 0664u) << name;
    }
}

// The window's connection leaves checkpoints to its sender; a sender that
// cannot reach its server, or none at all, must not let the log grow with
// every record of the months the line runs.
TEST(RecordStoreFiles, LogStaysBoundedWithoutAServerOrASender) {
    for (const bool withSender : {false, true}) {
        SCOPED_TRACE(withSender ? "sender with its server away" : "no sender");
        TempDir dir;
        const std::string path = dir.File("Kelvo.db");
        RecordStore window;
        std::string error;
        ASSERT_TRUE(window.Open(path, true, &error)) << error;
        window.LeaveCheckpoints();
        // A closed loopback port: every attempt fails at once.
        std::unique_ptr<RecordSender> sender;
        if (withSender)
            sender = std::make_unique<RecordSender>(
                path, "postgresql://kelvo@127.0.0.1:1/kelvo?connect_timeout=1", 0);
        for (int i = 0; i < 100000; ++i) {
            KitRecord r = SampleRecord(i);
            r.id = "rec-" + std::to_string(i);
            ASSERT_TRUE(window.Write(r, &error)) << error;
            if (sender)
                sender->Notify();
        }
        struct stat st {};
        ASSERT_EQ(::stat((path + "-wal").c_str(), &st), 0);
        // A page of the log is its 24-byte frame header and the page. The
        // log starts over only between readers: the sender, counting after
        // every record, may keep it a while past the bound.
        const off_t bound = off_t{2 * RecordStore::kWalBoundPages} * (4096 + 24);
        EXPECT_LE(st.st_size, bound);
        int64_t waiting = 0;
        ASSERT_TRUE(window.CountWaiting(waiting, &error)) << error;
        EXPECT_EQ(waiting, 100000);
    }
}

} // namespace
} // namespace kelvo::test
