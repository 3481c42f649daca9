/*
 * Tests how the program picks its data folder and its copy number. ResolveDataDir is tried with
 * command-line, environment, installed and per-user folders, and the ResolveDir fixture shields it
 * from the host's environment variables. The copy-number tests start real child processes through
 * the holder program. Each child reports the number it took from lock files in a shared folder and
 * keeps it until it is told to exit or is killed. FindInstanceNumber and ReleaseInstanceLock are
 * also called in this process, which holds its lock until it releases it.
 */
#include "settings/DataFolder.h"

#include "support/TempDir.h"
#include "support/WithoutFileRights.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// The parent's environment is passed to each spawned child, so the child sees the same variables.
extern char** environ;

namespace kelvo {
namespace {

using test::TempDir;

// Copy 0 keeps the plain name; for any other copy, the number goes between the base name and the
// extension.
TEST(DataFolder, InstanceFileNames) {
    EXPECT_EQ(InstanceFileName("Kelvo", ".ini", 0), "Kelvo.ini");
    EXPECT_EQ(InstanceFileName("Kelvo", ".ini", 2), "Kelvo2.ini");
    EXPECT_EQ(InstanceFileName("History", ".log", 1), "History1.log");
    EXPECT_EQ(InstanceFileName("Obd", ".log", 12), "Obd12.log");
}

class ResolveDir : public ::testing::Test {
protected:
    // Both variables are saved and cleared so the host's settings cannot choose the folder.
    // systemDir points under a plain file, so the installed choice fails unless a test sets it.
    void SetUp() override {
        for (const char* name : {"KELVO_DATA_DIR", "XDG_DATA_HOME"}) {
            const char* v = std::getenv(name);
            saved.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
            unsetenv(name);
        }
        dir.WriteFile("plain-file", "x");
        options.systemDir = dir.File("plain-file"); // nothing can be created under a file
        options.programDir = dir.File("prog");
    }
    // Puts each variable back as it was, unsetting those that were absent before.
    void TearDown() override {
        for (const auto& [name, value] : saved)
            value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
    }
    TempDir dir;
    DataDirOptions options;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

// The order shown here: a command-line folder beats the environment variable, which beats the
// installed folder, which beats the per-user XDG folder. Command-line and environment folders are
// used as given and created, even several levels deep. The installed and XDG folders get the
// program name appended.
TEST_F(ResolveDir, OrderOfChoices) {
    setenv("XDG_DATA_HOME", dir.File("xdg").c_str(), 1);
    EXPECT_EQ(ResolveDataDir("Kelvo", options), dir.File("xdg") + "/Kelvo/");
    EXPECT_TRUE(std::filesystem::is_directory(dir.File("xdg/Kelvo")));

    setenv("KELVO_DATA_DIR", dir.File("env").c_str(), 1);
    EXPECT_EQ(ResolveDataDir("Kelvo", options), dir.File("env") + "/");

    options.commandLineDir = dir.File("cmd/deep");
    EXPECT_EQ(ResolveDataDir("Kelvo", options), dir.File("cmd/deep") + "/");

    options.systemDir = dir.File("sys");
    options.commandLineDir.clear();
    unsetenv("KELVO_DATA_DIR");
    EXPECT_EQ(ResolveDataDir("Kelvo", options), dir.File("sys") + "/Kelvo/");
}

// A folder that was asked for and cannot be used ends the search, named with
// the reason; the per-user folder is only for when none was asked for.
TEST_F(ResolveDir, FolderAskedForThatCannotBeUsedIsNotPassedOver) {
    setenv("XDG_DATA_HOME", dir.File("xdg").c_str(), 1);
    dir.MakeDir("sys");
    dir.WriteFile("sys/Kelvo", "not a folder");
    dir.MakeDir("read-only");
    namespace fs = std::filesystem;
    fs::permissions(dir.File("read-only"), fs::perms::owner_read | fs::perms::owner_exec);
    struct Case {
        const char* what;
        std::string commandLine, environment, system;
        DataDirSource source;
        std::string dir;
        int error;
    } cases[] = {
        {"--data-dir under a file", dir.File("plain-file/data"), "", "", DataDirSource::CommandLine,
         dir.File("plain-file/data"), ENOTDIR},
        {"--data-dir read-only", dir.File("read-only"), dir.File("env"), "", DataDirSource::CommandLine,
         dir.File("read-only"), EACCES},
        {"KELVO_DATA_DIR read-only", "", dir.File("read-only"), "", DataDirSource::Environment,
         dir.File("read-only"), EACCES},
        {"installed folder is a file", "", "", dir.File("sys"), DataDirSource::System, dir.File("sys/Kelvo"),
         ENOTDIR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        options.commandLineDir = c.commandLine;
        c.environment.empty() ? unsetenv("KELVO_DATA_DIR")
                              : setenv("KELVO_DATA_DIR", c.environment.c_str(), 1);
        options.systemDir = c.system.empty() ? dir.File("plain-file") : c.system;
        DataDirFailure failure;
        // Runs the lookup without root's rights, so permission checks fail as they would for an
        // operator.
        test::WithoutFileRights operatorAccount;
        // With a failure pointer, the lookup stops at the first asked-for folder that fails and
        // returns an empty string.
        EXPECT_EQ(ResolveDataDir("Kelvo", options, &failure), "");
        EXPECT_EQ(failure.source, c.source);
        EXPECT_EQ(failure.dir, c.dir);
        EXPECT_EQ(failure.error, c.error);
        // Without the pointer, the lookup carries on past the failed choice and still returns some
        // other folder.
        const std::string lastResort = ResolveDataDir("Kelvo", options);
        EXPECT_FALSE(lastResort.empty() || lastResort == c.dir + "/")
            << "a tool that only looks still finds one";
    }
    fs::permissions(dir.File("read-only"), fs::perms::owner_all);
}

// With both XDG_DATA_HOME and HOME under a plain file, no per-user folder can be made, so the
// program folder is used; HOME is restored afterwards.
TEST_F(ResolveDir, FallsBackToProgramFolder) {
    setenv("XDG_DATA_HOME", dir.File("plain-file/x").c_str(), 1);
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("HOME", dir.File("plain-file").c_str(), 1);
    EXPECT_EQ(ResolveDataDir("Kelvo", options), dir.File("prog") + "/");
    setenv("HOME", home.c_str(), 1);
}

// A copy of the program in a child process, holding its number until told to go.
class Copy {
public:
    // The child reads its stdin from pipe in and writes its stdout to pipe out. The parent keeps
    // the write end of one and the read end of the other, and closes the child's ends so that
    // either side sees end of file when the other goes away.
    explicit Copy(const std::string& dataDir) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0)
            return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_addclose(&fa, in[1]);
        posix_spawn_file_actions_addclose(&fa, out[0]);
        // KELVO_INSTANCE_HOLDER is a path fixed at build time; the holder gets the data folder as
        // its only argument.
        std::string exe = KELVO_INSTANCE_HOLDER;
        char* argv[] = {exe.data(), const_cast<char*>(dataDir.c_str()), nullptr};
        posix_spawn(&pid_, exe.c_str(), &fa, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&fa);
        close(in[0]);
        close(out[1]);
        toChild_ = in[1];
        FILE* f = fdopen(out[0], "r");
        // Blocks until the child prints its number; a failed read, such as when the child exits
        // first, leaves -1.
        if (f != nullptr && fscanf(f, "%d", &number_) != 1)
            number_ = -1;
        if (f != nullptr)
            fclose(f);
    }
    ~Copy() { Exit(); }
    int Number() const { return number_; }
    // Writing exit and then closing the pipe tells the child to go. Reap then waits, so the
    // child's lock is gone before the next copy looks.
    void Exit() {
        if (toChild_ >= 0) {
            (void)!write(toChild_, "exit\n", 5);
            close(toChild_);
            toChild_ = -1;
        }
        Reap();
    }
    // Kills the child without letting it exit on its own, to show that its number is freed when
    // the process dies.
    void Kill() {
        if (pid_ > 0)
            kill(pid_, SIGKILL);
        if (toChild_ >= 0)
            close(toChild_);
        toChild_ = -1;
        Reap();
    }

private:
    void Reap() {
        if (pid_ > 0) {
            int status;
            waitpid(pid_, &status, 0);
            pid_ = -1;
        }
    }
    pid_t pid_ = -1;
    int toChild_ = -1;
    int number_ = -1;
};

// While any copy runs, a new copy takes the lowest free number above 0. After copy 1 exits, a new
// copy takes 1. With 0 free and 1 still running, a new copy gets 2. Only when no copy is left does
// 0 come back.
TEST(RunningCopies, NumbersFollowTheRunningCopies) {
    TempDir dir;
    const std::string data = dir.Path();
    auto c0 = std::make_unique<Copy>(data);
    EXPECT_EQ(c0->Number(), 0);
    auto c1 = std::make_unique<Copy>(data);
    EXPECT_EQ(c1->Number(), 1);
    auto c2 = std::make_unique<Copy>(data);
    EXPECT_EQ(c2->Number(), 2);

    c1->Exit();
    auto again1 = std::make_unique<Copy>(data);
    EXPECT_EQ(again1->Number(), 1) << "a freed number above 0 is taken again";

    c2->Exit();
    c0->Exit();
    auto next = std::make_unique<Copy>(data);
    EXPECT_EQ(next->Number(), 2) << "0 is free but copy 1 still runs";

    again1->Exit();
    next->Exit();
    auto alone = std::make_unique<Copy>(data);
    EXPECT_EQ(alone->Number(), 0) << "no copy runs any more";
}

// Killing copies also frees their numbers: 1 is taken again after its holder is killed, and 0 is
// taken again once both holders are killed.
TEST(RunningCopies, KilledCopyFreesItsNumber) {
    TempDir dir;
    const std::string data = dir.Path();
    Copy c0(data);
    ASSERT_EQ(c0.Number(), 0);
    Copy c1(data);
    ASSERT_EQ(c1.Number(), 1);
    c1.Kill();
    Copy c1b(data);
    EXPECT_EQ(c1b.Number(), 1);
    c0.Kill();
    c1b.Kill();
    Copy fresh(data);
    EXPECT_EQ(fresh.Number(), 0);
}

// A lock file that cannot be opened leaves the copy's number unknown: never
// a silent copy 0 sharing another copy's settings and logs.
TEST(RunningCopies, LockFileThatCannotBeOpenedStopsTheSearch) {
    // Putting a folder where a lock file should be makes opening it fail with EISDIR, for both the
    // shared lock and the copy-0 lock. The result is -1 with or without a failure pointer.
    struct Case {
        const char* folder; // made as a folder where the lock file goes
        int error;
    };
    for (const Case c : {Case{"instances.lock", EISDIR}, Case{"instance-0.lock", EISDIR}}) {
        SCOPED_TRACE(c.folder);
        TempDir dir;
        dir.MakeDir(c.folder);
        InstanceLockFailure failure;
        EXPECT_EQ(FindInstanceNumber(dir.Path(), &failure), -1);
        EXPECT_EQ(failure.path, dir.File(c.folder));
        EXPECT_EQ(failure.error, c.error);
        EXPECT_EQ(FindInstanceNumber(dir.Path()), -1) << "without a place for the reason too";
    }
}

// Lock files another account made (a run with sudo) are read-only for us:
// that is enough to lock them. One we may not even read stops the search.
TEST(UnreadableLockFiles, ReadOnlyOnesStillWorkUnreadableOnesStop) {
    // Root ignores file modes, so this test would prove nothing when run as root.
    if (geteuid() == 0)
        GTEST_SKIP() << "root opens every file; the settings_as_reader test runs this as another account";
    TempDir dir;
    // This process takes number 0, which creates both lock files; releasing the lock lets it
    // search again.
    ASSERT_EQ(FindInstanceNumber(dir.Path()), 0);
    ReleaseInstanceLock();
    for (const char* name : {"instances.lock", "instance-0.lock"})
        std::filesystem::permissions(dir.File(name), std::filesystem::perms(0444));
    EXPECT_EQ(FindInstanceNumber(dir.Path()), 0);
    ReleaseInstanceLock();

    // With no rights at all on the copy-0 lock, the search stops there with EACCES; the same holds
    // for the shared lock below.
    std::filesystem::permissions(dir.File("instance-0.lock"), std::filesystem::perms::none);
    InstanceLockFailure failure;
    EXPECT_EQ(FindInstanceNumber(dir.Path(), &failure), -1);
    EXPECT_EQ(failure.path, dir.File("instance-0.lock"));
    EXPECT_EQ(failure.error, EACCES);

    std::filesystem::permissions(dir.File("instance-0.lock"), std::filesystem::perms(0444));
    std::filesystem::permissions(dir.File("instances.lock"), std::filesystem::perms::none);
    EXPECT_EQ(FindInstanceNumber(dir.Path(), &failure), -1);
    EXPECT_EQ(failure.path, dir.File("instances.lock"));
    EXPECT_EQ(failure.error, EACCES);
}

// This process takes 0 and holds it, so a child started now gets 1.
TEST(RunningCopies, InThisProcess) {
    TempDir dir;
    EXPECT_EQ(FindInstanceNumber(dir.Path()), 0);
    Copy other(dir.Path());
    EXPECT_EQ(other.Number(), 1) << "the lock is held for the process's life";
    ReleaseInstanceLock();
    other.Exit();
}

} // namespace
} // namespace kelvo
