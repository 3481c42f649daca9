/*
 * Checks the label template helpers against a temporary folder: which files count as templates,
 * how a template's path becomes its display name, and which numbered name a new template gets.
 */
#include "labels/LabelTemplates.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kelvo {
namespace {

TEST(LabelTemplatesTest, ListsTemplateFilesDirectlyInTheFolderOnly) {
    test::TempDir dir;
    dir.WriteFile("a.fr3", "");
    dir.WriteFile("B.FR3", "");
    dir.WriteFile("notes.txt", "");
    dir.WriteFile("fr3", "");
    dir.MakeDir("folder.fr3");
    dir.MakeDir("sub");
    dir.WriteFile("sub/c.fr3", "");
    std::vector<std::string> files = ListTemplateFiles(dir.Path());
    // The listing order is not relied on. Sorting makes "B.FR3" come before "a.fr3", because
    // upper-case letters sort first.
    std::sort(files.begin(), files.end());
    // Only regular files directly in the folder, with the extension in any case, are listed. A
    // directory named "folder.fr3", a file named just "fr3" and "sub/c.fr3" are all left out.
    EXPECT_EQ(files, (std::vector<std::string>{dir.File("B.FR3"), dir.File("a.fr3")}));
    // A folder that does not exist gives an empty list rather than an error.
    EXPECT_TRUE(ListTemplateFiles(dir.File("missing")).empty());
}

TEST(LabelTemplatesTest, DisplayNameIsTheFileNameWithoutExtension) {
    EXPECT_EQ(TemplateDisplayName("/data/Этикетка 1.fr3"), "Этикетка 1");
    EXPECT_EQ(TemplateDisplayName("/data/a.b.fr3"), "a.b");
    EXPECT_EQ(TemplateDisplayName("plain"), "plain");
}

TEST(LabelTemplatesTest, NewTemplateTakesTheSmallestFreeNumber) {
    test::TempDir dir;
    EXPECT_EQ(NewTemplatePath(dir.Path()), dir.File("Этикетка 1.fr3"));
    dir.WriteFile("Этикетка 1.fr3", "");
    dir.WriteFile("Этикетка 3.fr3", "");
    // The smallest unused number wins. With 1 and 3 taken, 2 is chosen even though 3 exists.
    EXPECT_EQ(NewTemplatePath(dir.Path()), dir.File("Этикетка 2.fr3"));
    dir.MakeDir("Этикетка 2.fr3");
    // A directory also takes its name: with 1, 2 (a folder) and 3 in use, the next free number is
    // 4.
    EXPECT_EQ(NewTemplatePath(dir.Path()), dir.File("Этикетка 4.fr3"));
}

} // namespace
} // namespace kelvo
