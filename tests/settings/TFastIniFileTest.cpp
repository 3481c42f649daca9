/*
 * Tests TFastIniFile, which loads an INI file into sections of key-value parameters when it is
 * built, serves typed reads and writes, and saves the whole content back in CRLF form. Writes mark
 * the object dirty, and Save clears the mark only on success. Save goes through a temporary file,
 * so a failed save leaves both the old file and the mark. The destructor saves whatever is left
 * unsaved. A file that exists but cannot be read is never written over, even by an object built
 * with noLoad. Lines longer than 1024 bytes are split.
 */
#include "settings/TFastIniFile.h"

#include "support/TempDir.h"

#include <cerrno>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

namespace kelvo {
namespace {

using test::TempDir;

struct ParseCase {
    const char* name;
    const char* file;
    const char* section;
    const char* key;
    const char* expected; // nullptr: the key is not there
};

void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << c.name;
}

class IniParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(IniParse, ReadsValue) {
    const ParseCase& c = GetParam();
    TempDir dir;
    dir.WriteFile("a.ini", c.file);
    TFastIniFile ini(dir.File("a.ini"));
    const std::string got = ini.ReadString(c.section, c.key, "<default>");
    EXPECT_EQ(got, c.expected ? c.expected : "<default>");
    // A read, whether the key is found or not, never marks the object dirty.
    EXPECT_FALSE(ini.Dirty());
}

// Sections and keys match without regard to case. Lines before the first header, lines without '='
// or with nothing before it, and empty or unclosed headers are ignored. The first '=' splits a
// line, and the first of duplicate sections or keys wins. ';' and tabs are ordinary characters.
// Text after ']' is dropped, while blanks inside the brackets stay. A value loses its trailing
// blanks but keeps its leading ones, and an all-blank value is left as one blank.
INSTANTIATE_TEST_SUITE_P(
    Lines, IniParse,
    ::testing::Values(
        ParseCase{"BeforeFirstHeaderDropped", "a=1\r\n[S]\r\nb=2\r\n", "S", "a", nullptr},
        ParseCase{"AfterHeader", "a=1\r\n[S]\r\nb=2\r\n", "S", "b", "2"},
        ParseCase{"DuplicateSectionFirstWins", "[S]\r\nk=1\r\n[S]\r\nk=2\r\n", "S", "k", "1"},
        ParseCase{"DuplicateKeyFirstWins", "[S]\r\nk=1\r\nk=2\r\n", "S", "k", "1"},
        ParseCase{"BlanksAroundKeyAndValue", "[S]\r\n  Key  =  Value  \r\n", "S", "Key", "  Value"},
        ParseCase{"BlankValueKeepsOneBlank", "[S]\r\nKey=   \r\n", "S", "Key", " "},
        ParseCase{"EmptyValue", "[S]\r\nKey=\r\n", "S", "Key", ""},
        ParseCase{"EmptyBracketsIgnored", "[S]\r\n[]\r\nk=1\r\n", "S", "k", "1"},
        ParseCase{"UnclosedBracketIgnored", "[S]\r\n[abc\r\nk=1\r\n", "S", "k", "1"},
        ParseCase{"SectionBlanksKept", "[ S ]x\r\nk=1\r\n", " S ", "k", "1"},
        ParseCase{"SectionBlanksNotTrimmed", "[ S ]x\r\nk=1\r\n", "S", "k", nullptr},
        ParseCase{"LeadingEqualsIgnored", "[S]\r\n=5\r\n", "S", "", nullptr},
        ParseCase{"NoCommentSyntax", "[S]\r\n;c=1\r\n", "S", ";c", "1"},
        ParseCase{"LineWithoutEqualsIgnored", "[S]\r\njust text\r\nk=1\r\n", "S", "k", "1"},
        ParseCase{"CaseInsensitiveSection", "[setup]\r\nKey=v\r\n", "SETUP", "key", "v"},
        ParseCase{"TabIsOrdinary", "[S]\r\n\tk=1\r\n", "S", "\tk", "1"},
        ParseCase{"LfOnly", "[S]\nk=1\nm=2\n", "S", "m", "2"},
        ParseCase{"NoFinalLineBreak", "[S]\r\nk=last", "S", "k", "last"},
        ParseCase{"EqualsInValue", "[S]\r\nk=a=b\r\n", "S", "k", "a=b"},
        ParseCase{"Windows1251BytesKept", "[S]\r\nk=\xCF\xF0\xE8\r\n", "S", "k", "\xCF\xF0\xE8"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TFastIniFile, IntegerAndBoolRules) {
    TempDir dir;
    dir.WriteFile(
        "a.ini",
        "[S]\r\nn1=4001abc\r\nn2= 5\r\nn3=yes\r\nn4=\r\nn5=-12\r\nb1=2\r\nb2=-1\r\nb3=abc\r\nb4=0\r\n");
    TFastIniFile ini(dir.File("a.ini"));
    // A stored value is read by its leading digits, so "4001abc" gives 4001. Text with no digits,
    // such as "yes" or an empty value, gives 0 rather than the default; only a missing key or
    // section returns the default.
    EXPECT_EQ(ini.ReadInteger("S", "n1", 7), 4001);
    EXPECT_EQ(ini.ReadInteger("S", "n2", 7), 5);
    EXPECT_EQ(ini.ReadInteger("S", "n3", 7), 0);
    EXPECT_EQ(ini.ReadInteger("S", "n4", 7), 0);
    EXPECT_EQ(ini.ReadInteger("S", "n5", 7), -12);
    EXPECT_EQ(ini.ReadInteger("S", "missing", 7), 7);
    EXPECT_EQ(ini.ReadInteger("Nope", "n1", 7), 7);
    // A non-zero number reads as true, so 2 and -1 both do; "abc" reads as false, like 0.
    EXPECT_TRUE(ini.ReadBool("S", "b1", false));
    EXPECT_TRUE(ini.ReadBool("S", "b2", false));
    EXPECT_FALSE(ini.ReadBool("S", "b3", true));
    EXPECT_FALSE(ini.ReadBool("S", "b4", true));
    EXPECT_TRUE(ini.ReadBool("S", "missing", true));
}

TEST(TFastIniFile, WritesSetDirtyAndSaveInCrLfWithoutOldLayout) {
    TempDir dir;
    dir.WriteFile("a.ini", "\n; comment\n[S]\n  k = 1 \n\n[S]\nk=2\n");
    TFastIniFile ini(dir.File("a.ini"));
    EXPECT_FALSE(ini.Dirty());
    ini.WriteInteger("S", "k", -5);
    EXPECT_TRUE(ini.Dirty());
    ini.WriteBool("New", "b", true);
    ini.WriteString("New", "e", "");
    ini.WriteString("", "x", "y");
    // Save writes every section in CRLF form, drops the comment and blank lines, and trims "  k =
    // 1 ". The second [S] is kept as its own section, and the unnamed section is written as
    // [NONAMED].
    ASSERT_TRUE(ini.Save());
    EXPECT_FALSE(ini.Dirty());
    EXPECT_EQ(dir.ReadFile("a.ini"),
              "[S]\r\nk=-5\r\n[S]\r\nk=2\r\n[New]\r\nb=1\r\ne=\r\n[NONAMED]\r\nx=y\r\n");

    TFastIniFile again(dir.File("a.ini"));
    EXPECT_EQ(again.ReadString("", "x", ""), "y");
    EXPECT_EQ(again.ReadString("NONAMED", "x", ""), "y");
    // There are four sections: both [S], then [New] and [NONAMED]. The last is found both by the
    // empty name and by its written name.
    EXPECT_EQ(again.SectionCount(), 4);
}

TEST(TFastIniFile, SectionOperations) {
    TempDir dir;
    // With noLoad set the file is not read, so the object starts with no sections.
    TFastIniFile ini(dir.File("a.ini"), true);
    EXPECT_EQ(ini.SectionAt(0), nullptr);
    EXPECT_EQ(ini.SectionAt(-1), nullptr);
    ini.AddSection("A");
    ini.AddSection("a"); // AddSection never looks for an existing one
    EXPECT_EQ(ini.SectionCount(), 2);
    EXPECT_TRUE(ini.SectionExists("A"));
    // AddSection leaves the object clean. Erasing an existing section marks it dirty, while
    // erasing a missing one does not.
    EXPECT_FALSE(ini.Dirty());
    ini.EraseSection("missing");
    EXPECT_FALSE(ini.Dirty());
    ini.EraseSection("A");
    EXPECT_TRUE(ini.Dirty());
    EXPECT_EQ(ini.SectionCount(), 1);
    // Of the two sections, only the "A" added first was erased, leaving "a".
    EXPECT_EQ(ini.SectionAt(0)->Name(), "a");
    TIniSection* s = ini.SectionAt(0);
    s->WriteString("k", "v");
    EXPECT_EQ(s->ParamCount(), 1);
    // Parameter indexes start at 0, so index 1 is past the only parameter. FindParam matches keys
    // without regard to case.
    EXPECT_EQ(s->ParamAt(1), nullptr);
    EXPECT_EQ(s->FindParam("K")->Value(), "v");
    EXPECT_EQ(s->FindParam(""), nullptr);
}

TEST(TFastIniFile, FileLifecycle) {
    TempDir dir;
    { TFastIniFile ini(dir.File("missing.ini")); }
    EXPECT_TRUE(std::filesystem::exists(dir.File("missing.ini")))
        << "a missing file is created empty at load";
    EXPECT_EQ(dir.ReadFile("missing.ini"), "");

    dir.WriteFile("keep.ini", "[S]\r\nk=1\r\n");
    { TFastIniFile ini(dir.File("keep.ini"), true); }
    EXPECT_EQ(dir.ReadFile("keep.ini"), "[S]\r\nk=1\r\n")
        << "noLoad without writes leaves the file untouched";

    {
        TFastIniFile ini(dir.File("keep.ini"), true);
        ini.WriteString("T", "z", "9");
    }
    // noLoad never read the old [S] section, so the destructor's save replaces the file with only
    // what was written.
    EXPECT_EQ(dir.ReadFile("keep.ini"), "[T]\r\nz=9\r\n") << "destructor saves unsaved changes";
}

// A FormGeometry with plain fields that start at 1, 2, 3 and 4, so any field left untouched can be
// seen.
struct Geometry : FormGeometry {
    int l = 1, t = 2, w = 3, h = 4;
    int Left() const override { return l; }
    int Top() const override { return t; }
    int Width() const override { return w; }
    int Height() const override { return h; }
    void SetLeft(int v) override { l = v; }
    void SetTop(int v) override { t = v; }
    void SetWidth(int v) override { w = v; }
    void SetHeight(int v) override { h = v; }
};

TEST(TFastIniFile, FormPosition) {
    TempDir dir;
    dir.WriteFile("a.ini", "[NoLeft]\r\nTop=50\r\n[Partial]\r\nLeft=10\r\nWidth=300\r\n");
    TFastIniFile ini(dir.File("a.ini"));
    Geometry g;
    ini.ReadFormPos("NoLeft", &g);
    // ReadFormPos applies nothing when the section has no Left.
    EXPECT_EQ(g.t, 2) << "without Left the window keeps its geometry";
    ini.ReadFormPos("Partial", &g);
    EXPECT_EQ(g.l, 10);
    // With Left present, each of the four keys that is found is applied, and each missing one
    // leaves its field as it was.
    EXPECT_EQ(g.t, 2);
    EXPECT_EQ(g.w, 300);
    EXPECT_EQ(g.h, 4);
    ini.ReadFormPos("Partial", nullptr);
    // A null geometry is accepted, and reading changes nothing in the file.
    EXPECT_FALSE(ini.Dirty());
    g = Geometry{};
    g.l = -7;
    ini.WriteFormPos("Win", &g);
    EXPECT_TRUE(ini.Dirty());
    ASSERT_TRUE(ini.Save());
    // All four values are written, a negative Left included.
    EXPECT_NE(dir.ReadFile("a.ini").find("[Win]\r\nLeft=-7\r\nTop=2\r\nWidth=3\r\nHeight=4\r\n"),
              std::string::npos);
}

// A save that fails half-way (the disk fills up) must leave the old file as it was.
TEST(TFastIniFile, FailedSaveKeepsOldFileAndDirty) {
    TempDir dir;
    const std::string old = "[S]\r\nk=old\r\n";
    dir.WriteFile("a.ini", old);
    TFastIniFile ini(dir.File("a.ini"));
    // The 4096-byte value makes the saved file far larger than the 100-byte limit set below.
    ini.WriteString("S", "k", std::string(4096, 'x'));

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 100;
    // Ignoring SIGXFSZ makes the oversized write fail with EFBIG instead of ending the test
    // process.
    auto* oldHandler = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool ok = ini.Save();
    // The limit and the handler are restored right after Save, so the later save and the test's
    // own output run without them.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(ok);
    EXPECT_EQ(ini.SaveError(), EFBIG) << "the reason is kept for the operator";
    EXPECT_TRUE(ini.Dirty());
    EXPECT_EQ(dir.ReadFile("a.ini"), old);
    int files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.Path()))
        ++files;
    EXPECT_EQ(files, 1) << "no temporary file is left behind";
    // The object is still dirty, so once the limit is restored there is something to save, and the
    // save succeeds.
    EXPECT_TRUE(ini.Save()) << "a later save succeeds";
    EXPECT_EQ(ini.SaveError(), 0);
    EXPECT_EQ(ini.ReadString("S", "k", "").size(), 4096u);
}

TEST(TFastIniFile, SaveIntoReadOnlyFolderFails) {
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders; the disk-full case covers this";
    TempDir dir;
    dir.WriteFile("a.ini", "[S]\r\nk=1\r\n");
    TFastIniFile ini(dir.File("a.ini"));
    ini.WriteString("S", "k", "2");
    // With only read and search rights left on the folder, no temporary file can be created next
    // to the settings file.
    std::filesystem::permissions(dir.Path(),
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    EXPECT_FALSE(ini.Save());
    EXPECT_TRUE(ini.Dirty());
    EXPECT_EQ(dir.ReadFile("a.ini"), "[S]\r\nk=1\r\n");
    // Full rights come back so that the final save and the removal of the folder can work.
    std::filesystem::permissions(dir.Path(), std::filesystem::perms::owner_all);
    ini.WriteString("S", "k", "1"); // leaves nothing unsaved for the destructor to retry
    ini.Save();
}

// A settings file that exists but cannot be read (owned by another account
// after a run with sudo, a link gone wrong) keeps its kit number and counters
// only if it is never written over.
struct UnreadableCase {
    const char* name;
    int error;
    bool rootCanRead; // root reads past permissions: only another account sees this one
    std::function<void(const TempDir&)> make;
};

void PrintTo(const UnreadableCase& c, std::ostream* os) {
    *os << c.name;
}

class UnreadableSettings : public ::testing::TestWithParam<UnreadableCase> {};

// What is at a.ini, as far as the test can tell without reading through it.
std::string Describe(const TempDir& dir) {
    // symlink_status looks at the link itself, so a loop or a folder is described without being
    // followed or read.
    const auto status = std::filesystem::symlink_status(dir.File("a.ini"));
    std::string text = std::to_string(static_cast<int>(status.type()));
    if (status.type() == std::filesystem::file_type::symlink)
        text += " -> " + std::filesystem::read_symlink(dir.File("a.ini")).string();
    else if (status.type() == std::filesystem::file_type::regular)
        text += " " + std::to_string(std::filesystem::file_size(dir.File("a.ini")));
    return text;
}

TEST_P(UnreadableSettings, IsNeverWrittenOver) {
    const UnreadableCase& c = GetParam();
    if (c.rootCanRead && geteuid() == 0)
        GTEST_SKIP() << "root reads every file; the settings_as_reader test runs this as another account";
    TempDir dir;
    c.make(dir);
    const std::string before = Describe(dir);
    {
        TFastIniFile ini(dir.File("a.ini"));
        // The load error gives the reason the content never reached memory, and the object runs on
        // defaults.
        EXPECT_EQ(ini.LoadError(), c.error);
        EXPECT_EQ(ini.SectionCount(), 0) << "runs on defaults";
        EXPECT_EQ(ini.ReadInteger("SETUP", "NComp", 1), 1);
        ini.WriteInteger("SETUP", "NComp", 2);
        EXPECT_FALSE(ini.Save());
        EXPECT_TRUE(ini.Dirty());
    } // the destructor tries again
    // The destructor's retry at the end of the block also left the path as it was.
    EXPECT_EQ(Describe(dir), before);
    {
        TFastIniFile blind(dir.File("a.ini"), true); // as the print list saves
        blind.WriteInteger("REP0", "x", 1);
        // An object that never loaded, writing a section of its own, is refused too.
        EXPECT_FALSE(blind.Save());
    }
    EXPECT_EQ(Describe(dir), before);
}

INSTANTIATE_TEST_SUITE_P(
    Files, UnreadableSettings,
    ::testing::Values(UnreadableCase{"LinkToItself", ELOOP, false,
                                     [](const TempDir& d) {
                                         // The relative target "a.ini" makes the link point at
                                         // itself, so opening it fails with ELOOP.
                                         std::filesystem::create_symlink("a.ini", d.File("a.ini"));
                                     }},
                      UnreadableCase{"Folder", EISDIR, false, [](const TempDir& d) { d.MakeDir("a.ini"); }},
                      UnreadableCase{"NoReadPermission", EACCES, true,
                                     [](const TempDir& d) {
                                         d.WriteFile("a.ini", "[SETUP]\r\nNComp=417\r\n");
                                         // With write permission alone, the file can be opened for
                                         // writing but not read.
                                         std::filesystem::permissions(d.File("a.ini"),
                                                                      std::filesystem::perms::owner_write);
                                     }}),
    [](const auto& info) { return std::string(info.param.name); });

// Put right while the program runs, the file still is not the engine's to
// write: its content never reached memory.
TEST(UnreadableSettings, StaysUnwrittenAfterItBecomesReadable) {
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads every file; the settings_as_reader test runs this as another account";
    TempDir dir;
    const std::string content = "[SETUP]\r\nNComp=417\r\n";
    dir.WriteFile("a.ini", content);
    std::filesystem::permissions(dir.File("a.ini"), std::filesystem::perms::none);
    {
        TFastIniFile ini(dir.File("a.ini"));
        ASSERT_EQ(ini.LoadError(), EACCES);
        ini.WriteInteger("SETUP", "NComp", 1);
        // The file is readable again before the save, but it is still refused because this object
        // never read it.
        std::filesystem::permissions(dir.File("a.ini"), std::filesystem::perms(0644));
        EXPECT_FALSE(ini.Save());
    }
    EXPECT_EQ(dir.ReadFile("a.ini"), content);
    TFastIniFile again(dir.File("a.ini"));
    EXPECT_EQ(again.LoadError(), 0);
    // A fresh object loads the file normally and sees the stored 417.
    EXPECT_EQ(again.ReadInteger("SETUP", "NComp", 1), 417);
}

TEST(TFastIniFile, SaveKeepsFilePermissions) {
    TempDir dir;
    dir.WriteFile("a.ini", "[S]\r\n");
    std::filesystem::permissions(dir.File("a.ini"), std::filesystem::perms(0640));
    TFastIniFile ini(dir.File("a.ini"));
    ini.WriteString("S", "k", "1");
    ASSERT_TRUE(ini.Save());
    // Saving through a temporary file still keeps the 0640 mode of the file it replaces.
    EXPECT_EQ(std::filesystem::status(dir.File("a.ini")).permissions(), std::filesystem::perms(0640));
}

TEST(TFastIniFile, NewFileTakesTheUmask) {
    TempDir dir;
    const mode_t old = umask(027);
    {
        TFastIniFile ini(dir.File("new.ini"), true);
        ini.WriteString("S", "k", "1");
        EXPECT_TRUE(ini.Save());
    }
    umask(old);
    // A file created by the save takes 0666 with the umask 027 removed, which is 0640.
    EXPECT_EQ(std::filesystem::status(dir.File("new.ini")).permissions(), std::filesystem::perms(0640));
}

TEST(TFastIniFile, LongLinesAreSplitAt1024Bytes) {
    TempDir dir;
    dir.WriteFile("a.ini", "[S]\r\nk=" + std::string(1498, 'v') + "\r\nz=1\r\n");
    TFastIniFile ini(dir.File("a.ini"));
    // The 1500-byte line is cut after 1024 bytes: "k=" plus 1022 value bytes.
    EXPECT_EQ(ini.ReadString("S", "k", "").size(), 1022u);
    // The remaining 476 bytes form a line without '=' and are ignored, so the next line still
    // reads.
    EXPECT_EQ(ini.ReadString("S", "z", ""), "1");
}

} // namespace
} // namespace kelvo
