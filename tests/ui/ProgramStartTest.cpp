// The command line and the demo's folders.
#include "ui/ProgramStart.h"
#include "ui/UiTestSupport.h"

#include <QGuiApplication>

#include "settings/DataFolder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

// Declared here so the spawn test below can copy the current environment into the child process,
// leaving out the variables that would give it a display.
extern char** environ;

namespace kelvo {
namespace {

// ParseProgramOptions takes an argv-like list whose first entry is the program name. --data-dir
// takes its folder either as the next argument or after "=". A --data-dir with nothing after it,
// or any unknown option, leaves a non-empty error. With no options, demo is false and both dataDir
// and error are empty.
TEST(ProgramOptions, CommandLines) {
    EXPECT_TRUE(ParseProgramOptions({"kelvo", "--demo"}).demo);
    const ProgramOptions both = ParseProgramOptions({"kelvo", "--data-dir", "/tmp/x", "--demo"});
    EXPECT_TRUE(both.demo);
    EXPECT_EQ(both.dataDir, "/tmp/x");
    EXPECT_EQ(ParseProgramOptions({"kelvo", "--data-dir=/srv/k"}).dataDir, "/srv/k");
    EXPECT_FALSE(ParseProgramOptions({"kelvo", "--data-dir"}).error.empty());
    EXPECT_FALSE(ParseProgramOptions({"kelvo", "--bogus"}).error.empty());
    const ProgramOptions none = ParseProgramOptions({"kelvo"});
    EXPECT_FALSE(none.demo);
    EXPECT_TRUE(none.dataDir.empty());
    EXPECT_TRUE(none.error.empty());
}

TEST(DemoFolders, LabelsGoToTheUsersDataFolder) {
    test::TempDir home;
    // getenv's pointer may be overwritten by the setenv below, so the old value is copied into
    // saved first.
    const char* old = std::getenv("XDG_DATA_HOME");
    const std::string saved = old != nullptr ? old : "";
    // DemoLabelsFolder is expected to build its path from XDG_DATA_HOME, so the variable is
    // pointed into the temporary folder.
    setenv("XDG_DATA_HOME", home.File("data").c_str(), 1);
    EXPECT_EQ(DemoLabelsFolder(), home.File("data") + "/Kelvo/demo-labels");
    // The previous value is put back, or the variable removed if it was unset, so later tests see
    // the environment unchanged; an EXPECT failure does not return, so this still runs.
    if (old != nullptr)
        setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
}

// The settings, logs and templates go; printed labels stay where the banner
// said, and an empty labels folder goes too.
TEST(DemoFolders, RemovingTheDemoFolderKeepsPrintedLabels) {
    namespace fs = std::filesystem;
    test::TempDir dir;
    // The same temporary folder holds two rounds: "printed" has a PDF in labels, "none" has an
    // empty labels folder.
    for (const bool printed : {true, false}) {
        // The returned path ends in a separator; the concatenations below and the relative paths
        // given to WriteFile both rely on that.
        const std::string demo = dir.MakeDir(printed ? "printed" : "none");
        fs::create_directories(demo + "labels");
        fs::create_directories(demo + "ports");
        // Every one of these files, the Cyrillic-named template included, is expected to be
        // removed.
        for (const char* name : {"Kelvo.ini", "Obd.log", "History.log", "Reports.ini", "Этикетка 1.fr3"})
            ASSERT_TRUE(dir.WriteFile((printed ? "printed/" : "none/") + std::string(name), "x"));
        if (printed) {
            ASSERT_TRUE(dir.WriteFile("printed/labels/000000000000001.pdf", "%PDF"));
        }
        RemoveDemoFolder(demo);
        if (printed) {
            EXPECT_TRUE(fs::exists(demo + "labels/000000000000001.pdf"));
            // Exactly one entry left means only labels survived; ports and every file are gone.
            EXPECT_EQ(std::distance(fs::directory_iterator(demo), fs::directory_iterator()), 1);
        } else {
            // With no printed label, the empty labels folder goes and so does the demo folder
            // itself.
            EXPECT_FALSE(fs::exists(demo));
        }
    }
}

// On X11 and Wayland Qt appends a set display name to every window title;
// the program sets none, so each title bar reads its window's caption alone.
TEST(ProgramStart, ApplicationAddsNothingToWindowTitles) {
    test::EnsureApplication();
    // This sets the application name and version but no display name.
    SetUpApplication("1.2.3");
    EXPECT_EQ(QCoreApplication::applicationName(), "Kelvo");
    EXPECT_EQ(QCoreApplication::applicationVersion(), "1.2.3");
    // Qt returns applicationName as the display name when none was set, so this equality shows
    // none was set.
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName())
        << "a display name of its own would follow every title";
}

TEST(ProgramStart, LockFileThatCannotBeOpenedKeepsTheProgramFromStarting) {
    test::TempDir dir;
    // A folder occupies the lock file's path, so opening it as a file fails.
    dir.MakeDir("instances.lock");
    std::string error;
    EXPECT_FALSE(SetUpDataFolder(dir.Path(), &error));
    // rfind(..., 0) == 0 is a starts-with check, so more text may follow the first line.
    EXPECT_EQ(error.rfind("Не удалось открыть файл блокировки " + dir.File("instances.lock") +
                              ": это папка, а не файл.\n",
                          0),
              0u)
        << error;
}

// A --data-dir that cannot be used: the program does not start elsewhere,
// says which folder and why on stderr, and ends with status 1. Without a
// display (none is given here) stderr is where it is said.
TEST(ProgramStart, DataFolderAskedForThatCannotBeUsedEndsTheStart) {
    test::TempDir dir;
    dir.WriteFile("plain-file", "x");
    // plain-file is a regular file, so no folder can be made under it; this gives the "part of the
    // path is not a folder" reason.
    const std::string asked = dir.File("plain-file/data");
    // posix_spawn wants char* arguments, so the strings are copied into mutable std::strings; argv
    // points into them.
    std::string program = KELVO_PROGRAM, flag = "--data-dir", path = asked;
    char* argv[] = {program.data(), flag.data(), path.data(), nullptr};
    std::vector<std::string> env;
    // DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM are dropped so the child has no display and
    // reports on stderr.
    for (char** e = environ; *e != nullptr; ++e)
        if (std::string(*e).rfind("DISPLAY=", 0) != 0 && std::string(*e).rfind("WAYLAND_DISPLAY=", 0) != 0 &&
            std::string(*e).rfind("QT_QPA_PLATFORM=", 0) != 0)
            env.push_back(*e);
    env.push_back("HOME=" + dir.Path());
    // With XDG_DATA_HOME in the temporary folder, any default data folder would appear as
    // xdg/Kelvo, which the last check looks for.
    env.push_back("XDG_DATA_HOME=" + dir.File("xdg"));
    // envp points into env's strings, so env must not change until the spawn is done; the list
    // ends in a null pointer.
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string errPath = dir.File("stderr.txt");
    // The child's descriptor 2 is opened on stderr.txt and truncated, so the file holds only this
    // run's output.
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    // posix_spawn does no PATH search: argv[0] must be a path to the executable. It returns 0 on
    // success.
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // Only a normal exit with status 1 passes; a crash or signal fails.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_EQ(dir.ReadFile("stderr.txt")
                  .rfind("kelvo: Папку данных " + asked +
                             ", заданную параметром --data-dir, нельзя использовать: "
                             "часть пути не является папкой.\n",
                         0),
              0u)
        << dir.ReadFile("stderr.txt");
    EXPECT_FALSE(std::filesystem::exists(dir.File("xdg/Kelvo"))) << "no other folder was taken";
}

} // namespace
} // namespace kelvo
