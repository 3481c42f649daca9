// Which file is the record database: a Kelvo.db that another program wrote,
// one a newer version wrote, or a symbolic link planted in its place is left
// exactly as it was, and records go to a fresh file beside it; the read-only
// export works for an account that may only read.
#include "firmware/CliProcess.h"
#include "records/Migrations.h"
#include "records/RecordSamples.h"
#include "records/RecordSender.h"
#include "records/RecordStore.h"
#include "records/Sqlite.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

namespace kelvo::test {
namespace {

int LatestVersion() {
    int latest = 0;
    for (const Migration& m : Migrations())
        latest = std::max(latest, m.version);
    return latest;
}

void MakeSqlite(const std::string& path, const std::string& sql) {
    SqliteDb db;
    ASSERT_TRUE(db.Open(path, true, 1000, nullptr));
    std::string error;
    ASSERT_TRUE(db.Exec(sql.c_str(), &error)) << error;
}

// Ours, as this version leaves it, but with a schema step it does not know.
void MakeNewer(const std::string& path) {
    {
        RecordStore store;
        ASSERT_TRUE(store.Open(path, true, nullptr));
        ASSERT_TRUE(store.Write(SampleRecord(0), nullptr));
    }
    MakeSqlite(path, "INSERT INTO schema_migrations VALUES (" + std::to_string(LatestVersion() + 1) +
                         ", 'later', '');");
}

struct NotOursCase {
    const char* name;
    std::function<void(const std::string& path)> make;
    const char* told; // a part of the notice
};

void PrintTo(const NotOursCase& c, std::ostream* os) {
    *os << c.name;
}

class NotOurs : public ::testing::TestWithParam<NotOursCase> {};

TEST_P(NotOurs, IsLeftByteForByteAndRecordsGoToAFreshFileBeside) {
    TempDir dir;
    const std::string db = dir.File("Kelvo.db");
    GetParam().make(db);
    const std::string before = dir.ReadFile("Kelvo.db");
    ASSERT_FALSE(before.empty());

    const RecordsFile file = ChooseRecordsFile(dir.Path());
    EXPECT_EQ(file.path, dir.File("Kelvo-1.db"));
    EXPECT_NE(file.notice.find(db), std::string::npos) << file.notice;
    EXPECT_NE(file.notice.find(file.path), std::string::npos) << file.notice;
    EXPECT_NE(file.notice.find(GetParam().told), std::string::npos) << file.notice;

    RecordStore refused;
    std::string error;
    EXPECT_FALSE(refused.Open(db, true, &error));
    EXPECT_NE(error.find(db), std::string::npos) << error;

    RecordStore fresh;
    ASSERT_TRUE(fresh.Open(file.path, true, &error)) << error;
    const KitRecord r = SampleRecord(7);
    ASSERT_TRUE(fresh.Write(r, &error)) << error;
    fresh.Close();
    EXPECT_EQ(dir.ReadFile("Kelvo.db"), before) << "not one byte changed";

    // Every copy of the folder, and the next start, meet in the same file.
    EXPECT_EQ(ChooseRecordsFile(dir.Path()).path, file.path);
    RecordStore reader;
    ASSERT_TRUE(reader.OpenReadOnly(file.path, &error)) << error;
    std::optional<KitRecord> found;
    ASSERT_TRUE(reader.Find(r.id, found, &error)) << error;
    EXPECT_TRUE(found);
}

INSTANTIATE_TEST_SUITE_P(
    RecordsFile, NotOurs,
    ::testing::Values(NotOursCase{"NotADatabase",
                                  [](const std::string& p) {
                                      FILE* f = std::fopen(p.c_str(), "w");
                                      std::fputs("id;imei\n1;358476110000000\n", f);
                                      std::fclose(f);
                                  },
                                  "не база записей"},
                      NotOursCase{"AnotherProgramsDatabase",
                                  [](const std::string& p) {
                                      MakeSqlite(p, "CREATE TABLE parts (id INTEGER PRIMARY KEY, name TEXT);"
                                                    "INSERT INTO parts VALUES (1, 'board');");
                                  },
                                  "не база записей"},
                      NotOursCase{"MarkedByAnotherProgram",
                                  [](const std::string& p) {
                                      MakeSqlite(p, "PRAGMA application_id=1234;"
                                                    "CREATE TABLE kit_records (id TEXT);"
                                                    "CREATE TABLE schema_migrations (version INTEGER);");
                                  },
                                  "не база записей"},
                      NotOursCase{"NewerSchema", MakeNewer, "более новой версией"}),
    [](const ::testing::TestParamInfo<NotOursCase>& info) { return std::string(info.param.name); });

TEST(RecordsFile, OursIsMarkedAndAnUnmarkedOneOfTheFirstVersionIsTakenOver) {
    TempDir dir;
    // A file of the first version: its tables, no mark, not in WAL mode.
    MakeSqlite(dir.File("Kelvo.db"),
               std::string(Migrations()[0].sqlite) +
                   "CREATE TABLE schema_migrations (version INTEGER PRIMARY KEY, description TEXT NOT NULL, "
                   "applied_at TEXT NOT NULL); INSERT INTO schema_migrations VALUES (1, 'kit records', '');");
    const RecordsFile file = ChooseRecordsFile(dir.Path());
    EXPECT_EQ(file.path, dir.File("Kelvo.db"));
    EXPECT_EQ(file.notice, "");
    RecordStore store;
    std::string error;
    ASSERT_TRUE(store.Open(file.path, false, &error)) << error;
    store.Close();
    SqliteDb db;
    ASSERT_TRUE(db.OpenReadOnly(file.path, 1000, nullptr));
    SqliteStatement id = db.Prepare("PRAGMA application_id");
    ASSERT_EQ(id.Step(), SQLITE_ROW);
    EXPECT_EQ(id.Int(0), kRecordsApplicationId);
}

// Run as root, as `sudo kelvo-cli` or a package script would: a member of
// the operators' group plants a link where the database or one of its
// companion files goes.
TEST(RecordsFile, LinkPlantedForAnyOfItsFilesIsNeverFollowed) {
    for (const char* planted : {"Kelvo.db", "Kelvo.db-wal", "Kelvo.db-shm", "Kelvo.db-journal"}) {
        SCOPED_TRACE(planted);
        TempDir dir, outside;
        const std::string target = outside.File("passwd");
        ASSERT_TRUE(outside.WriteFile("passwd", "root:x:0:0::/root:/bin/sh\n"));
        const std::string missing = outside.File("made");
        // An existing target, or a missing one that following would create.
        ASSERT_EQ(::symlink(std::string(planted) == "Kelvo.db-wal" ? missing.c_str() : target.c_str(),
                            dir.File(planted).c_str()),
                  0);
        RecordStore store;
        std::string error;
        EXPECT_FALSE(store.Open(dir.File("Kelvo.db"), true, &error));
        EXPECT_NE(error.find(dir.File(planted)), std::string::npos) << error;
        EXPECT_NE(error.find("символическая ссылка"), std::string::npos) << error;
        EXPECT_FALSE(store.OpenReadOnly(dir.File("Kelvo.db"), &error));

        const RecordsFile file = ChooseRecordsFile(dir.Path());
        EXPECT_EQ(file.path, dir.File("Kelvo-1.db"));
        EXPECT_NE(file.notice.find(dir.File(planted)), std::string::npos) << file.notice;
        ASSERT_TRUE(store.Open(file.path, true, &error)) << error;
        ASSERT_TRUE(store.Write(SampleRecord(1), &error)) << error;
        store.Close();

        EXPECT_EQ(outside.ReadFile("passwd"), "root:x:0:0::/root:/bin/sh\n");
        EXPECT_NE(::access(missing.c_str(), F_OK), 0) << "nothing made outside the folder";
    }

    // The sender's lock beside the database.
    TempDir dir, outside;
    const std::string missing = outside.File("made");
    ASSERT_EQ(::symlink(missing.c_str(), SenderLockPath(dir.File("Kelvo.db")).c_str()), 0);
    SenderLock lock(SenderLockPath(dir.File("Kelvo.db")));
    EXPECT_FALSE(lock.Lock(false));
    EXPECT_NE(::access(missing.c_str(), F_OK), 0) << "nothing made outside the folder";
}

// An account that may read the file but write nothing in the folder (an
// auditor, a report script run under its own account).
CliRun RunAsNobody(const TempDir& out, std::vector<std::string> args) {
    args.insert(args.begin(),
                {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", KELVO_CLI});
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.File("ro.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, out.File("ro.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    CliRun run;
    pid_t pid = -1;
    int status = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0 &&
        ::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        run.status = WEXITSTATUS(status);
    posix_spawn_file_actions_destroy(&actions);
    run.out = out.ReadFile("ro.out");
    run.err = out.ReadFile("ro.err");
    return run;
}

// An account that may read the files but write nothing in the folder (an
// auditor, a report script under its own account): with the window closed
// (no log beside the file) and while it writes (records still in the log).
TEST(RecordsFile, ExportOpensReadOnlyForAnAccountThatCanOnlyRead) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run kelvo-cli under another account";
    for (const bool windowOpen : {false, true}) {
        SCOPED_TRACE(windowOpen ? "window writing" : "window closed");
        TempDir dir, out;
        const KitRecord r = SampleRecord(3);
        RecordStore window;
        ASSERT_TRUE(window.Open(dir.File("Kelvo.db"), true, nullptr));
        window.LeaveCheckpoints();
        ASSERT_TRUE(window.Write(r, nullptr));
        if (!windowOpen)
            window.Close();
        ::chmod(dir.Path().c_str(), 0755);
        for (const char* name : {"Kelvo.db", "Kelvo.db-wal", "Kelvo.db-shm"})
            ::chmod(dir.File(name).c_str(), 0644);
        const std::string before = dir.ReadFile("Kelvo.db");

        const CliRun run = RunAsNobody(out, {"--data-dir", dir.Path(), "records"});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find(r.id), std::string::npos) << run.out;
        EXPECT_EQ(dir.ReadFile("Kelvo.db"), before);
    }
}

} // namespace
} // namespace kelvo::test
