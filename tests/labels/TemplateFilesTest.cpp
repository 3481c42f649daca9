/*
 * Tests the template file helpers: case-insensitive path comparison, renaming and its effect on
 * the print list, deletion, import into the data folder, and replacing copy. Each test works in
 * its own TempDir. Afterwards it checks the folder's contents by name through Names, so stray or
 * half-written files show up as failures.
 */
#include "labels/TemplateFiles.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>

namespace kelvo {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Sorted names of the folder's direct entries, so comparisons do not depend on directory order.
std::vector<std::string> Names(const TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.Path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Case is folded for Latin, Cyrillic (including Ё and ё) and Ä, but an extra suffix still differs.
// Bytes that are not valid UTF-8 are compared as they are.
TEST(TemplateFiles, SamePathIgnoresLatinAndCyrillicLetterCase) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"/d/Label.fr3", "/d/LABEL.FR3", true},
        {"/d/Этикетка Ё.fr3", "/d/ЭТИКЕТКА ё.FR3", true},
        {"/d/Этикетка.fr3", "/d/Этикетки.fr3", false},
        {"/d/a.fr3", "/d/a.fr3x", false},
        {"/d/Ää.fr3", "/d/ää.fr3", true},
        {"/d/\xD0", "/d/\xD0", true}, // a cut sequence is compared as bytes
        {"/d/\xD0", "/d/\xD1", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SameTemplatePath(c.a, c.b), c.same) << c.a << " / " << c.b;
}

// One rename scenario. files is the sorted folder listing expected afterwards, and label names the
// instantiated test.
struct RenameCase {
    const char* label;
    const char* name;   // typed name
    const char* result; // the template's file afterwards
    std::vector<std::string> files;
};

class RenameTemplateTest : public ::testing::TestWithParam<RenameCase> {};

// The folder holds "Этикетка 1.fr3" (content "one"), "Этикетка 2.fr3"
// ("two") and a folder "box.fr3"; "Этикетка 1" is renamed.
TEST_P(RenameTemplateTest, Rules) {
    const RenameCase& c = GetParam();
    TempDir dir;
    dir.WriteFile("Этикетка 1.fr3", "one");
    dir.WriteFile("Этикетка 2.fr3", "two");
    dir.MakeDir("box.fr3");
    LABEL_REPORT_LIST list;
    const std::string path = dir.File("Этикетка 1.fr3");
    // RenameTemplate returns the template's path after the call, which stays the old path whenever
    // the rename is refused.
    const std::string after = RenameTemplate(dir.Path(), path, c.name, list);
    EXPECT_EQ(after, dir.File(c.result));
    // In every case, the file named in result must hold "one".
    EXPECT_EQ(dir.ReadFile(c.result), "one") << "the template's content goes with it";
    EXPECT_EQ(Names(dir), c.files);
}

// Blanks are trimmed. The own name in another case keeps the original spelling. The other
// template's name replaces that file. A blank name, a path outside the folder and a name landing
// on the box.fr3 folder are all refused.
INSTANTIATE_TEST_SUITE_P(
    Names, RenameTemplateTest,
    ::testing::Values(
        RenameCase{"NewName", "Новая", "Новая.fr3", {"box.fr3", "Новая.fr3", "Этикетка 2.fr3"}},
        RenameCase{"BlanksTrimmed", "  Новая\t", "Новая.fr3", {"box.fr3", "Новая.fr3", "Этикетка 2.fr3"}},
        RenameCase{
            "OwnName", "Этикетка 1", "Этикетка 1.fr3", {"box.fr3", "Этикетка 1.fr3", "Этикетка 2.fr3"}},
        RenameCase{"OwnNameOtherCase",
                   "ЭТИКЕТКА 1",
                   "Этикетка 1.fr3",
                   {"box.fr3", "Этикетка 1.fr3", "Этикетка 2.fr3"}},
        RenameCase{"Replaces", "Этикетка 2", "Этикетка 2.fr3", {"box.fr3", "Этикетка 2.fr3"}},
        RenameCase{"BlankName", "   ", "Этикетка 1.fr3", {"box.fr3", "Этикетка 1.fr3", "Этикетка 2.fr3"}},
        RenameCase{
            "LeavesFolder", "../outside", "Этикетка 1.fr3", {"box.fr3", "Этикетка 1.fr3", "Этикетка 2.fr3"}},
        RenameCase{"OntoAFolder", "box", "Этикетка 1.fr3", {"box.fr3", "Этикетка 1.fr3", "Этикетка 2.fr3"}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(TemplateFiles, RenameCarriesThePrintListEntry) {
    TempDir dir;
    dir.WriteFile("a.fr3", "a");
    dir.WriteFile("b.fr3", "b");
    dir.WriteFile("c.fr3", "c");
    LABEL_REPORT_LIST list;
    list.SetEntry(dir.File("b.fr3"), "B-printer");
    list.SetEntry(dir.File("a.fr3"), "A-printer");
    list.SetEntry(dir.File("c.fr3"), "C-printer");

    // Onto a template that is itself printed: one entry for the path stays,
    // with the moved template's printer, where the moved template stood.
    RenameTemplate(dir.Path(), dir.File("a.fr3"), "b", list);
    // Traced: [b→B, a→A, c→C] becomes [b→A, c→C]. The old b entry is dropped, and a's entry, now
    // naming b.fr3, keeps its place before c.
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.At(0)->fileName, dir.File("b.fr3"));
    EXPECT_EQ(list.At(0)->printer, "A-printer");
    EXPECT_EQ(list.At(1)->fileName, dir.File("c.fr3"));

    // An unprinted template renamed: the list does not change.
    dir.WriteFile("d.fr3", "d");
    RenameTemplate(dir.Path(), dir.File("d.fr3"), "e", list);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.IndexOf(dir.File("e.fr3")), -1);

    // A failed move leaves the entry where it was.
    RenameTemplate(dir.Path(), dir.File("gone.fr3"), "x", list);
    RenameTemplate(dir.Path(), dir.File("c.fr3"), "sub/x", list);
    EXPECT_EQ(list.At(1)->fileName, dir.File("c.fr3"));
}

// Deleting removes the file but keeps its list entry. A second delete of the now missing file
// returns false.
TEST(TemplateFiles, DeleteLeavesThePrintList) {
    TempDir dir;
    dir.WriteFile("a.fr3", "a");
    LABEL_REPORT_LIST list;
    list.SetEntry(dir.File("a.fr3"), "");
    EXPECT_TRUE(DeleteTemplate(dir.File("a.fr3")));
    EXPECT_FALSE(fs::exists(dir.File("a.fr3")));
    EXPECT_EQ(list.Count(), 1);
    EXPECT_FALSE(DeleteTemplate(dir.File("a.fr3")));
}

// The extension is replaced or added, so y.txt becomes y.fr3 and plain becomes plain.fr3. A
// same-named file replaces the old one.
TEST(TemplateFiles, ImportReplacesByNameAndSkipsTheDataFolderItself) {
    TempDir data;
    TempDir other;
    data.WriteFile("x.fr3", "old");
    other.WriteFile("x.fr3", "new");
    other.WriteFile("y.txt", "text");
    other.WriteFile("plain", "plain");
    const std::string folder = data.Path();

    EXPECT_TRUE(ImportTemplate(folder, other.File("x.fr3")));
    EXPECT_EQ(data.ReadFile("x.fr3"), "new");
    EXPECT_TRUE(ImportTemplate(folder, other.File("y.txt")));
    EXPECT_EQ(data.ReadFile("y.fr3"), "text");
    EXPECT_TRUE(ImportTemplate(folder, other.File("plain")));
    EXPECT_EQ(data.ReadFile("plain.fr3"), "plain");

    struct stat before {};
    ASSERT_EQ(::stat(data.File("x.fr3").c_str(), &before), 0);
    // Importing a file that is already the data folder's copy, under either spelling, is refused.
    // The unchanged inode shows the file was not rewritten.
    EXPECT_FALSE(ImportTemplate(folder, data.File("x.fr3")));
    EXPECT_FALSE(ImportTemplate(folder, data.Path() + "./x.fr3")) << "the same file by another spelling";
    struct stat after {};
    ASSERT_EQ(::stat(data.File("x.fr3").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(Names(data), (std::vector<std::string>{"plain.fr3", "x.fr3", "y.fr3"}));

    EXPECT_FALSE(ImportTemplate(folder, other.File("missing.fr3")));
}

// A successful copy replaces the whole content and keeps the source's permission bits 0640.
TEST(TemplateFiles, CopyReplacesWholeOrNotAtAll) {
    TempDir dir;
    dir.WriteFile("from.fr3", std::string(200000, 'x'));
    dir.WriteFile("to.fr3", "old");
    ASSERT_EQ(::chmod(dir.File("from.fr3").c_str(), 0640), 0);
    EXPECT_TRUE(CopyFileReplacing(dir.File("from.fr3"), dir.File("to.fr3")));
    EXPECT_EQ(dir.ReadFile("to.fr3"), std::string(200000, 'x'));
    struct stat st {};
    ASSERT_EQ(::stat(dir.File("to.fr3").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    // Each failed copy, whether from a missing file, a folder source or an unreachable
    // destination, leaves "kept" in place. Afterwards the folder holds no extra file.
    dir.WriteFile("to.fr3", "kept");
    EXPECT_FALSE(CopyFileReplacing(dir.File("missing.fr3"), dir.File("to.fr3")));
    EXPECT_FALSE(CopyFileReplacing(dir.Path(), dir.File("to.fr3"))) << "a folder is not copied";
    EXPECT_FALSE(CopyFileReplacing(dir.File("from.fr3"), dir.File("no/such/folder/to.fr3")));
    EXPECT_EQ(dir.ReadFile("to.fr3"), "kept");
    EXPECT_EQ(Names(dir), (std::vector<std::string>{"from.fr3", "to.fr3"})) << "no copy left half-way";
}

} // namespace
} // namespace kelvo
