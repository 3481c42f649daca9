/*
 * Tests LABEL_REPORT_LIST, the list that maps template files to printers and is stored as INI
 * sections REP0, REP1, … with keys FN and PRN, in Windows-1251 with CRLF line ends. Lookups match
 * file names exactly. Loading stops at the first missing section number, skips entries whose file
 * is missing or is a folder, and lets a later section for the same file win. Two copies loaded at
 * once merge their own changes into the shared file. A list whose load failed may not be saved
 * over that file until it has loaded it successfully.
 */
#include "labels/LABEL_REPORT_LIST.h"
#include "settings/Cp1251.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

namespace kelvo {
namespace {

class LabelReportListTest : public ::testing::Test {
protected:
    // A template file in the temporary folder; its full path.
    std::string Template(const std::string& name) {
        // The file must exist, because loading drops entries whose template file is missing.
        dir_.WriteFile(name, "<TfrxReport/>");
        return dir_.File(name);
    }
    std::string Ini() const { return dir_.File("Reports.ini"); }
    // The INI is written in the encoding it has on disk.
    void WriteIni(const std::string& utf8) { dir_.WriteFile("Reports.ini", Utf8ToCp1251(utf8)); }

    test::TempDir dir_;
    LABEL_REPORT_LIST list_;
};

TEST_F(LabelReportListTest, EntriesAreUniqueByExactFileName) {
    list_.SetEntry("/d/a.fr3", "P1");
    // Names differ only in case, so this adds a second entry.
    list_.SetEntry("/d/A.fr3", "P2");
    // SetEntry on an existing name replaces its printer in place and returns that same entry,
    // still at index 0.
    LABEL_REPORT* e = list_.SetEntry("/d/a.fr3", "P3");
    ASSERT_EQ(list_.Count(), 2);
    EXPECT_EQ(e, list_.At(0));
    EXPECT_EQ(list_.At(0)->printer, "P3");
    EXPECT_EQ(list_.IndexOf("/d/A.fr3"), 1);
    EXPECT_EQ(list_.IndexOf("/d/b.fr3"), -1);
    EXPECT_EQ(list_.Find("/d/b.fr3"), nullptr);
    // An out-of-range index, above or below, gives null.
    EXPECT_EQ(list_.At(2), nullptr);
    EXPECT_EQ(list_.At(-1), nullptr);

    // Removing an unknown name and deleting an out-of-range index both leave the list unchanged.
    list_.Remove("/d/nothing.fr3");
    EXPECT_EQ(list_.Count(), 2);
    list_.Remove("/d/a.fr3");
    ASSERT_EQ(list_.Count(), 1);
    EXPECT_EQ(list_.At(0)->fileName, "/d/A.fr3");
    list_.Delete(5);
    list_.Delete(0);
    EXPECT_EQ(list_.Count(), 0);
}

// Two copies load the shared file at the same time and each changes its
// list; closing in either order keeps both changes. A copy that changed
// nothing leaves the file alone.
TEST_F(LabelReportListTest, CopiesMergeTheirChangesInsteadOfWritingBackWhatTheyLoaded) {
    // Starting from {a: P0, b: P1}, first removes a and adds c: P2, while second sets b to P9.
    // Whichever merges first, the result is {b: P9, c: P2}. idle, which changed nothing, leaves
    // the file as it is.
    const std::string a = Template("a.fr3"), b = Template("b.fr3"), c = Template("c.fr3");
    for (const bool firstEndsFirst : {true, false}) {
        SCOPED_TRACE(firstEndsFirst ? "first ends first" : "second ends first");
        WriteIni("[REP0]\nFN=" + a + "\nPRN=P0\n[REP1]\nFN=" + b + "\nPRN=P1\n");
        LABEL_REPORT_LIST first, second, idle;
        first.LoadFrom(Ini());
        second.LoadFrom(Ini());
        idle.LoadFrom(Ini());
        first.Remove(a);
        first.SetEntry(c, "P2");
        second.SetEntry(b, "P9");

        ASSERT_TRUE((firstEndsFirst ? first : second).MergeInto(Ini()));
        ASSERT_TRUE((firstEndsFirst ? second : first).MergeInto(Ini()));
        ASSERT_TRUE(idle.MergeInto(Ini()));
        LABEL_REPORT_LIST merged;
        merged.LoadFrom(Ini());
        ASSERT_EQ(merged.Count(), 2);
        EXPECT_EQ(merged.At(0)->fileName, b);
        EXPECT_EQ(merged.At(0)->printer, "P9");
        EXPECT_EQ(merged.At(1)->fileName, c);
        EXPECT_EQ(merged.At(1)->printer, "P2");
        const LABEL_REPORT_LIST& last = firstEndsFirst ? second : first;
        // The copy that merged last holds the merged entries afterwards.
        EXPECT_EQ(last.Count(), 2) << "the list takes the merged entries";
    }
}

TEST_F(LabelReportListTest, LoadStopsAtTheFirstGapAndTheNextSaveDropsTheRest) {
    const std::string a = Template("a.fr3"), b = Template("b.fr3"), c = Template("c.fr3");
    // REP2 is missing, so loading stops after REP1 and never reads REP3. An empty PRN loads as an
    // empty printer.
    WriteIni("[REP0]\nFN=" + a + "\nPRN=P0\n[REP1]\nFN=" + b + "\nPRN=\n[REP3]\nFN=" + c + "\nPRN=P3\n");
    list_.LoadFrom(Ini());
    ASSERT_EQ(list_.Count(), 2);
    EXPECT_EQ(list_.At(0)->fileName, a);
    EXPECT_EQ(list_.At(0)->printer, "P0");
    EXPECT_EQ(list_.At(1)->printer, "");
    ASSERT_TRUE(list_.SaveTo(Ini()));
    // The save renumbers the sections from the list, so REP3 is gone.
    EXPECT_EQ(dir_.ReadFile("Reports.ini"),
              "[REP0]\r\nFN=" + a + "\r\nPRN=P0\r\n[REP1]\r\nFN=" + b + "\r\nPRN=\r\n");
}

TEST_F(LabelReportListTest, LoadDropsMissingFilesAndFoldersButGoesOn) {
    const std::string a = Template("a.fr3");
    const std::string folder = dir_.MakeDir("folder.fr3");
    // Sections 0–3 have no gap, so loading goes past the missing file, the folder and the empty
    // FN, keeping only a.
    WriteIni("[REP0]\nFN=" + dir_.File("gone.fr3") + "\n[REP1]\nFN=" + folder +
             "\n[REP2]\nFN=\n[REP3]\nFN=" + a + "\nPRN=X\n");
    list_.SetEntry("/old.fr3", "");
    // LoadFrom replaces the earlier entries rather than adding to them.
    list_.LoadFrom(Ini());
    ASSERT_EQ(list_.Count(), 1);
    EXPECT_EQ(list_.At(0)->fileName, a);
    EXPECT_EQ(list_.At(0)->printer, "X");
}

TEST_F(LabelReportListTest, TheLaterOfTwoSectionsWithOneFileGivesThePrinter) {
    const std::string a = Template("a.fr3");
    WriteIni("[REP0]\nFN=" + a + "\nPRN=First\n[REP1]\nFN=" + a + "\nPRN=Second\n");
    list_.LoadFrom(Ini());
    ASSERT_EQ(list_.Count(), 1);
    EXPECT_EQ(list_.At(0)->printer, "Second");
}

TEST_F(LabelReportListTest, CyrillicPathsAndPrintersAreWindows1251OnDisk) {
    const std::string a = Template("Этикетка 1.fr3");
    list_.SetEntry(a, "Принтер этикеток");
    ASSERT_TRUE(list_.SaveTo(Ini()));
    const std::string raw = dir_.ReadFile("Reports.ini");
    EXPECT_NE(raw.find(Utf8ToCp1251("FN=" + a)), std::string::npos);
    EXPECT_NE(raw.find(Utf8ToCp1251("PRN=Принтер этикеток")), std::string::npos);

    LABEL_REPORT_LIST again;
    again.LoadFrom(Ini());
    ASSERT_EQ(again.Count(), 1);
    EXPECT_EQ(again.At(0)->fileName, a);
    EXPECT_EQ(again.At(0)->printer, "Принтер этикеток");
}

TEST_F(LabelReportListTest, AnEmptyListLeavesAFileWithoutEntries) {
    const std::string a = Template("a.fr3");
    WriteIni("[REP0]\nFN=" + a + "\nPRN=\n");
    list_.LoadFrom(Ini());
    list_.Remove(a);
    ASSERT_TRUE(list_.SaveTo(Ini()));
    EXPECT_EQ(dir_.ReadFile("Reports.ini"), "");
    list_.LoadFrom(Ini());
    EXPECT_EQ(list_.Count(), 0);
}

TEST_F(LabelReportListTest, AMissingFileGivesAnEmptyList) {
    list_.SetEntry("/x.fr3", "");
    // A missing file also clears entries that were already in the list.
    list_.LoadFrom(Ini());
    EXPECT_EQ(list_.Count(), 0);
}

// The list of a file that could not be read is not that file's list: saving
// it would drop every entry the file holds, even once the file reads again.
TEST_F(LabelReportListTest, AFileThatCouldNotBeReadIsNeverWrittenOver) {
    // The link's relative target is its own name, so opening it fails with ELOOP regardless of
    // permissions.
    std::filesystem::create_symlink("Reports.ini", Ini()); // unreadable, even for root
    list_.LoadFrom(Ini());
    EXPECT_EQ(list_.LoadError(), ELOOP);
    EXPECT_EQ(list_.Count(), 0);
    list_.SetEntry(Template("a.fr3"), "P");
    // The save is refused, and the link is left in place.
    EXPECT_FALSE(list_.SaveTo(Ini()));
    EXPECT_TRUE(std::filesystem::is_symlink(Ini()));

    std::filesystem::remove(Ini());
    WriteIni("[REP0]\r\nFile=" + Template("kept.fr3") + "\r\nPrinter=P\r\n");
    // Even once the file reads again, this list still may not write it, because it never loaded it
    // successfully.
    EXPECT_FALSE(list_.SaveTo(Ini())) << "put right meanwhile, still not ours to write";
    EXPECT_NE(dir_.ReadFile("Reports.ini").find("kept.fr3"), std::string::npos);
    EXPECT_TRUE(list_.SaveTo(dir_.File("Other.ini"))) << "another file is written as usual";
    list_.LoadFrom(Ini());
    EXPECT_EQ(list_.LoadError(), 0);
    // After a successful load, saving to the same file is allowed again.
    EXPECT_TRUE(list_.SaveTo(Ini())) << "a list read from the file may go back to it";
}

TEST_F(LabelReportListTest, SaveFailsWhenTheFolderIsGone) {
    list_.SetEntry("/x.fr3", "");
    // SaveTo does not create missing folders.
    EXPECT_FALSE(list_.SaveTo(dir_.File("no/such/folder/Reports.ini")));
}

} // namespace
} // namespace kelvo
