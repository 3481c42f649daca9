// The test counters in the settings file: saved at every change, merged with
// what the file holds when another writer counted into it meanwhile.
#include "settings/CounterFile.h"
#include "settings/Settings.h"

#include "support/TempDir.h"
#include "support/WithoutFileRights.h"

#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>

namespace kelvo {
namespace {

using test::TempDir;

// One writer of the settings file: its engine, loaded when it starts, and its counters.
struct Writer {
    explicit Writer(const std::string& path) : ini(path) { counters.Load(ini); }
    TFastIniFile ini;
    CounterFile counters;
};

CounterValues OnDisk(const std::string& path) {
    return ReadCounterValues(TFastIniFile(path));
}

class CounterFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir.WriteFile("Kelvo.ini", "[SETUP]\r\nTestCount=10\r\nTestOkCount=8\r\nNComp=41\r\n");
    }
    std::string Path() const { return dir.File("Kelvo.ini"); }
    TempDir dir;
};

// Only the counters go to disk: other settings changed in memory stay unsaved
// until their own save.
TEST_F(CounterFileTest, EveryChangeIsOnDiskAtOnce) {
    Writer w(Path());
    EXPECT_EQ(w.counters.Values(), (CounterValues{10, 8, 0, 0}));
    w.ini.WriteString("SETUP", "IMEI", "358476114357612");
    w.counters.Add({1, 0, 0, 0});
    EXPECT_EQ(w.counters.Values(), (CounterValues{11, 8, 0, 0})) << "shown before it is saved";
    ASSERT_TRUE(w.counters.SaveCounters(w.ini));
    EXPECT_EQ(OnDisk(Path()), (CounterValues{11, 8, 0, 0}));
    EXPECT_FALSE(w.counters.HasUnsaved());
    const TFastIniFile saved(Path());
    EXPECT_EQ(saved.ReadInteger("SETUP", "NComp", 0), 41);
    EXPECT_EQ(saved.ReadString("SETUP", "IMEI", "none"), "none");
    EXPECT_TRUE(w.ini.Dirty());

    ASSERT_TRUE(w.counters.SaveAll(w.ini));
    EXPECT_EQ(TFastIniFile(Path()).ReadString("SETUP", "IMEI", "none"), "358476114357612");
    EXPECT_EQ(OnDisk(Path()), (CounterValues{11, 8, 0, 0}));
}

// Two writers loaded the file at the same time and each counts; each also
// saves its whole settings at the end (as a window at close). In
// either order the file ends up with both counts, and each writer shows them.
TEST_F(CounterFileTest, WritersThatLoadedTheSameFileKeepEachOthersCounts) {
    for (const bool firstEndsFirst : {true, false}) {
        SCOPED_TRACE(firstEndsFirst ? "first ends first" : "second ends first");
        dir.WriteFile("Kelvo.ini", "[SETUP]\r\nTestCount=10\r\nTestOkCount=8\r\n");
        Writer a(Path()), b(Path());
        a.counters.Add({1, 1, 0, 0});
        ASSERT_TRUE(a.counters.SaveCounters(a.ini));
        b.counters.Add({2, 0, 1, 0});
        ASSERT_TRUE(b.counters.SaveCounters(b.ini));
        a.counters.Add({0, 0, 0, 1});
        ASSERT_TRUE(a.counters.SaveAll(a.ini));

        Writer& first = firstEndsFirst ? a : b;
        Writer& second = firstEndsFirst ? b : a;
        ASSERT_TRUE(first.counters.SaveAll(first.ini));
        ASSERT_TRUE(second.counters.SaveAll(second.ini));
        const CounterValues both{13, 9, 1, 1};
        EXPECT_EQ(OnDisk(Path()), both);
        EXPECT_EQ(second.counters.Values(), both);
    }
}

// Root writes anywhere; the test drops that right, as an operator's account
// never had it.
TEST_F(CounterFileTest, ChangesThatCouldNotBeSavedWaitForTheNextSave) {
    Writer w(Path());
    w.counters.Add({1, 1, 0, 0});
    namespace fs = std::filesystem;
    fs::permissions(dir.Path(), fs::perms::owner_read | fs::perms::owner_exec);
    {
        test::WithoutFileRights operatorAccount;
        EXPECT_FALSE(w.counters.SaveCounters(w.ini));
    }
    fs::permissions(dir.Path(), fs::perms::owner_all);
    EXPECT_EQ(w.counters.Error(), EACCES);
    EXPECT_EQ(OnDisk(Path()), (CounterValues{10, 8, 0, 0}));
    EXPECT_EQ(w.counters.Values(), (CounterValues{11, 9, 0, 0}));

    // Meanwhile another writer counted one more test.
    Writer other(Path());
    other.counters.Add({1, 0, 0, 0});
    ASSERT_TRUE(other.counters.SaveCounters(other.ini));

    w.counters.Add({1, 0, 0, 0});
    ASSERT_TRUE(w.counters.SaveCounters(w.ini));
    EXPECT_EQ(w.counters.Error(), 0);
    EXPECT_EQ(OnDisk(Path()), (CounterValues{13, 9, 0, 0}));
}

} // namespace
} // namespace kelvo
