/*
 * Tests reading and writing of fr3 label templates: built layouts must write and read back equal
 * and byte-identical, the default layout must hold its known values, file errors must name the
 * file, and odd, damaged or scrambled text must still read as far as it goes. Band tests check
 * that objects inside bands get page positions the way a report places the bands. Edit tests read
 * an older template, change it the way the designer can, and check that everything the layout does
 * not model survives saving. Parsed, SameLabel and Count serve those edit tests. A last test
 * checks that a symbolic link standing where a template belongs is neither read nor written
 * through.
 */
#include "OlderTemplate.h"
#include "labels/engine/DefaultLayout.h"
#include "labels/engine/Fr3Reader.h"
#include "labels/engine/Fr3Writer.h"
#include "settings/Cp1251.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <random>

namespace kelvo {
namespace {

// Chosen to stress the writer: quotes, ampersand and angle brackets that must be escaped, Cyrillic
// text, CR LF and a tab in memo text, a left of 1/3 whose digits must all survive, a leading space
// in a variable name, and one object of each kind.
LabelLayout RichLayout() {
    LabelLayout l;
    l.version = "6.2.1";
    l.printer = "Zebra \"GK420t\" & <Co>";
    l.page = LabelPage{58, 30, 0.5, 1.25, 2, 0, true};
    l.variables = {{" Стенд", ""}, {"IMEI", "'1'"}};
    LabelObject memo;
    memo.name = "Текст";
    memo.left = 1.0 / 3.0;
    memo.top = 12.5;
    memo.width = 100;
    memo.height = 20;
    memo.text = "Строка 1\r\nLine \"2\" & <3>\t[IMEI]";
    memo.font = LabelFont{"DejaVu Sans", -21, kFontBold | kFontItalic, 0x0000FF};
    memo.hAlign = LabelHAlign::Block;
    memo.vAlign = LabelVAlign::Bottom;
    memo.wordWrap = false;
    memo.frameTyp = kFrameLeft | kFrameBottom;
    memo.frameWidth = 1.5;
    memo.fillColor = 0xC0C0C0;
    memo.rotation = 270;
    memo.gapX = 0;
    memo.gapY = 3;
    l.objects.push_back(memo);
    LabelObject bar;
    bar.kind = LabelObjectKind::Barcode;
    bar.name = "BarCodeNComp";
    bar.barType = "bcCodeEAN13";
    bar.text = "400638133393";
    bar.expression = "<NCOMP>";
    bar.wideBarRatio = 2.5;
    bar.zoom = 1.75;
    bar.showText = false;
    bar.calcCheckSum = true;
    bar.hAlign = LabelHAlign::Center;
    bar.rotation = 90;
    bar.font.height = -12;
    l.objects.push_back(bar);
    LabelObject pic;
    pic.kind = LabelObjectKind::Picture;
    pic.name = "Picture1";
    // The explicit length of 13 keeps the bytes after the embedded NUL, which constructing from
    // the bare literal would drop.
    pic.picture = std::string("\x09TPngImage\x00\x01\xFF", 13);
    pic.stretched = false;
    pic.keepAspectRatio = false;
    pic.center = true;
    l.objects.push_back(pic);
    LabelObject line;
    line.kind = LabelObjectKind::Line;
    line.name = "Line1";
    line.width = 150;
    line.diagonal = true;
    line.frameWidth = 2;
    line.frameColor = 0x112233;
    l.objects.push_back(line);
    LabelObject shape;
    shape.kind = LabelObjectKind::Shape;
    shape.name = "Shape1";
    shape.shape = LabelShape::Diagonal2;
    shape.fillColor = 0xFFFFFF;
    l.objects.push_back(shape);
    return l;
}

TEST(Fr3FormatTest, WhatIsWrittenReadsBackIdentically) {
    // The default, the rich and an empty layout must each read back equal to the original, and
    // writing the result again must give the same text.
    for (const LabelLayout& original : {DefaultLabelLayout(), RichLayout(), LabelLayout{}}) {
        LabelLayout back;
        std::string error;
        ASSERT_TRUE(ParseFr3(LayoutToFr3(original), &back, &error)) << error;
        EXPECT_TRUE(back == original) << LayoutToFr3(original);
        EXPECT_EQ(LayoutToFr3(back), LayoutToFr3(original));
    }
}

TEST(Fr3FormatTest, DefaultLayoutIsTheBuiltInLabel) {
    const LabelLayout l = DefaultLabelLayout();
    EXPECT_EQ(l.page, (LabelPage{70, 40, 1, 1, 1, 1, false}));
    EXPECT_EQ(l.printer, "По умолчанию");
    ASSERT_EQ(l.variables.size(), 7u);
    EXPECT_EQ(l.variables[0].name, " Стенд");
    EXPECT_EQ(l.variables[6].name, "DATE");
    const LabelObject* memo = l.FindObject("NCOMP");
    ASSERT_NE(memo, nullptr);
    EXPECT_EQ(memo->text, "[NCOMP]");
    EXPECT_EQ(memo->font.name, "Arial");
    EXPECT_EQ(memo->font.height, -16); // 12 points at 96 dpi
    EXPECT_EQ(memo->hAlign, LabelHAlign::Center);
    EXPECT_EQ(memo->vAlign, LabelVAlign::Center);
    // Positions are held in units, so they are divided by kUnitsPerMm and compared in millimetres
    // with a tolerance for the division.
    EXPECT_NEAR(memo->top / kUnitsPerMm, 8, 1e-9);
    EXPECT_NEAR(memo->width / kUnitsPerMm, 68, 1e-9);
    const LabelObject* bar = l.FindObject("BarCode");
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->barType, "bcCode39");
    EXPECT_EQ(bar->wideBarRatio, 2);
    EXPECT_EQ(bar->text, "123456789012345");
    EXPECT_NEAR(bar->left / kUnitsPerMm, 5, 1e-9);
    EXPECT_NEAR(bar->top / kUnitsPerMm, 17, 1e-9);
    ASSERT_EQ(l.objects.front().kind, LabelObjectKind::Picture);
    EXPECT_FALSE(l.objects.front().picture.empty());
}

TEST(Fr3FormatTest, FileWriteAndReadKeepTheLayout) {
    test::TempDir dir;
    // A Cyrillic name with a space checks that paths outside ASCII are written and read.
    const std::string path = dir.File("Этикетка 1.fr3");
    std::string error;
    ASSERT_TRUE(WriteFr3File(path, RichLayout(), &error)) << error;
    LabelLayout back;
    ASSERT_TRUE(ReadFr3File(path, &back, &error)) << error;
    EXPECT_TRUE(back == RichLayout());
    // Writing into a folder that does not exist must fail with a message that contains the path.
    EXPECT_FALSE(WriteFr3File(dir.File("missing/x.fr3"), RichLayout(), &error));
    EXPECT_NE(error.find("missing/x.fr3"), std::string::npos);
}

TEST(Fr3FormatTest, UnreadableFilesGiveAMessageNamingTheFile) {
    test::TempDir dir;
    struct Case {
        const char* name;
        const char* content; // nullptr: no file
    };
    // A missing file, an empty one, text that is not markup, and markup without a report page:
    // each must fail and name the file.
    const Case cases[] = {
        {"missing.fr3", nullptr},
        {"empty.fr3", ""},
        {"text.fr3", "just some text"},
        {"nopage.fr3", "<TfrxReport Version=\"4\"><TfrxDataPage/></TfrxReport>"},
    };
    for (const Case& c : cases) {
        if (c.content != nullptr)
            dir.WriteFile(c.name, c.content);
        LabelLayout l;
        std::string error;
        EXPECT_FALSE(ReadFr3File(dir.File(c.name), &l, &error)) << c.name;
        EXPECT_NE(error.find(dir.File(c.name)), std::string::npos) << error;
    }
}

TEST(Fr3FormatTest, ReaderIsTolerant) {
    struct Case {
        const char* what;
        std::string text;
        double paperWidth;
        size_t objects;
        double firstLeft;
    };
    // Each case gives the expected paper width, object count and left of the first object. The
    // first reads "58,5" as 58.5 and does not count the cross view as an object, since the first
    // left is 3.5 and not 1; the fifth counts only the line and the shape, not the rich view.
    const Case cases[] = {
        {"decimal comma, unknown elements and attributes",
         "<?xml version=\"1.0\"?><!-- c --><AnyRoot Version=\"4\" Foo=\"1\"><Datasets/><TfrxReportPage "
         "PaperWidth=\"58,5\" Unknown=\"x\"><TfrxCrossView Left=\"1\"/><TfrxMemoView Left=\"3,5\" "
         "Text=\"a\"><Formats><item/></Formats></TfrxMemoView></TfrxReportPage></AnyRoot>",
         58.5, 1, 3.5},
        {"single quotes and unquoted values",
         "<R Version='1'><TfrxReportPage PaperWidth=40><TfrxMemoView Left='7'/></TfrxReportPage></R>", 40, 1,
         7},
        {"truncated inside an object",
         "<R Version=\"1\"><TfrxReportPage PaperWidth=\"30\"><TfrxMemoView Left=\"2\" Text=\"a", 30, 1, 2},
        {"second page ignored",
         "<R><TfrxReportPage PaperWidth=\"20\"/><TfrxReportPage "
         "PaperWidth=\"90\"><TfrxMemoView/></TfrxReportPage></R>",
         20, 0, 0},
        {"lines and shapes are objects",
         "<R><TfrxReportPage PaperWidth=\"26\"><TfrxLineView Left=\"4\" Width=\"0\" Height=\"9\"/>"
         "<TfrxShapeView Shape=\"skEllipse\"/><TfrxRichView/></TfrxReportPage></R>",
         26, 2, 4},
        {"memo text in an element",
         "<R><TfrxReportPage PaperWidth=\"25\"><TfrxMemoView "
         "Left=\"1\"><Memo.UTF8W>x</Memo.UTF8W></TfrxMemoView>"
         "</TfrxReportPage></R>",
         25, 1, 1},
    };
    for (const Case& c : cases) {
        LabelLayout l;
        std::string error;
        ASSERT_TRUE(ParseFr3(c.text, &l, &error)) << c.what << ": " << error;
        EXPECT_EQ(l.page.paperWidth, c.paperWidth) << c.what;
        ASSERT_EQ(l.objects.size(), c.objects) << c.what;
        if (c.objects > 0) {
            EXPECT_EQ(l.objects[0].left, c.firstLeft) << c.what;
        }
    }
}

TEST(Fr3FormatTest, NumbersThatAreNoSizeTakeTheDefault) {
    // "nan" and "inf" parse as numbers; huge values would overflow the
    // integer conversions of rotation, font and frame.
    for (const char* bad : {"nan", "-inf", "infinity", "1e300", "-1e300", "4e9", "1000001"}) {
        // Each bad value is quoted so it reaches the number parser as an attribute value.
        const std::string v = std::string("\"") + bad + "\"";
        const std::string text =
            "<R><TfrxReportPage PaperWidth=" + v + " LeftMargin=" + v + "><TfrxMemoView Left=" + v +
            " Width=" + v + " Rotation=" + v + " Font.Height=" + v + " Font.Style=" + v + " Frame.Typ=" + v +
            " Frame.Width=" + v + "/><TfrxMemoView Font.Size=" + v + "/></TfrxReportPage></R>";
        LabelLayout l;
        // A null error pointer is accepted.
        ASSERT_TRUE(ParseFr3(text, &l, nullptr)) << bad;
        // Every attribute with a bad value keeps its default, so both the page and the first
        // object equal default-constructed ones.
        EXPECT_EQ(l.page, LabelPage{}) << bad;
        ASSERT_EQ(l.objects.size(), 2u) << bad;
        EXPECT_EQ(l.objects[0], LabelObject{}) << bad;
        EXPECT_EQ(l.objects[1].font.height, -13) << bad; // 10 points
    }
    LabelLayout l;
    // 1000000 is still read as a size where 1000001 was refused above, and a rotation of -999990
    // comes out as 90: -999990 plus 2778 turns of 360 is 90.
    ASSERT_TRUE(ParseFr3("<R><TfrxReportPage PaperWidth=\"1000000\"><TfrxMemoView Rotation=\"-999990\"/>"
                         "</TfrxReportPage></R>",
                         &l, nullptr));
    EXPECT_EQ(l.page.paperWidth, 1e6);
    EXPECT_EQ(l.objects[0].rotation, 90);
}

// Steps one character past each match, so overlapping matches are counted too.
size_t Occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Whatever can be read of a damaged file reads as a label, and saving it
// unedited gives the same bytes back: the designer never damages it further.
TEST(Fr3FormatTest, DamagedTextIsReadAsFarAsItGoes) {
    const LabelLayout rich = RichLayout();
    const std::string whole = LayoutToFr3(rich);
    // Cut anywhere: a layout once the page has begun, whose variables and
    // objects are those of the whole file, the last object perhaps cut short.
    for (size_t n = 0; n <= whole.size(); ++n) {
        SCOPED_TRACE(n);
        const std::string text = whole.substr(0, n);
        const size_t page = text.find("<TfrxReportPage");
        LabelLayout l;
        // Reading succeeds exactly when the prefix contains the start of the page tag.
        ASSERT_EQ(ParseFr3(text, &l, nullptr), page != std::string::npos);
        if (page == std::string::npos)
            continue;
        // Variables must be complete whenever the page has begun, so the writer puts them ahead of
        // the page.
        EXPECT_EQ(l.variables, rich.variables);
        // The page's attributes are only complete once the '>' closing its tag is in the prefix.
        if (text.find('>', page) != std::string::npos) {
            EXPECT_EQ(l.page, rich.page);
        }
        ASSERT_LE(l.objects.size(), rich.objects.size());
        // Every object but the last must be whole; the last may be cut short.
        for (size_t k = 0; k + 1 < l.objects.size(); ++k)
            EXPECT_EQ(l.objects[k], rich.objects[k]) << k;
        // Writing the partial layout must give back exactly the prefix it was read from.
        EXPECT_EQ(LayoutToFr3(l), text);
    }
    // An older template, with what this program does not show, likewise.
    const std::string older = test::OlderTemplateText();
    // Adding 16, the length of "<TfrxReportPage ", makes every prefix contain the page tag's
    // start; steps of 7 keep the run short.
    for (size_t n = older.find("<TfrxReportPage ") + 16; n <= older.size(); n += 7) {
        const std::string text = older.substr(0, n);
        LabelLayout l;
        ASSERT_TRUE(ParseFr3(text, &l, nullptr)) << n;
        EXPECT_EQ(LayoutToFr3(l), text) << n;
    }
    // Scrambled: whatever is read is a layout that writes and reads back.
    std::mt19937 random(1234);
    int readable = 0;
    for (int round = 0; round < 300; ++round) {
        std::string text = whole;
        for (int k = 0; k < 8; ++k)
            text[random() % text.size()] = "<>/\"='&;#x\0\xFF"[random() % 12];
        LabelLayout l;
        if (!ParseFr3(text, &l, nullptr))
            continue;
        ++readable;
        // Every object comes from an element whose name contains "View", so their count bounds the
        // number of objects.
        EXPECT_LE(l.objects.size(), Occurrences(text, "View")) << text;
        EXPECT_EQ(LayoutToFr3(l), text);
    }
    // More than a third of the 300 scrambled texts must read, so the round-trip check is not
    // passed by texts that all fail.
    EXPECT_GT(readable, 100);
}

// Bands follow one another down the page, except the footers, which sit at
// the foot of the page, and the overlay, which lies over the whole page.
TEST(Fr3FormatTest, BandsArePlacedAsAReportPlacesThemAndObjectsAreRelativeToThem) {
    // The bands' own Top attributes (200, 300) are not used for placement; each band is placed by
    // the height of the bands before it.
    const std::string text =
        "<R Version=\"4\"><TfrxReportPage PaperWidth=\"70\" PaperHeight=\"50\" TopMargin=\"0\" "
        "BottomMargin=\"0\">"
        "<TfrxMemoView Name=\"OnPage\" Top=\"5\"/>"
        "<TfrxReportTitle Top=\"200\" Height=\"30\"><TfrxMemoView Name=\"A\" Top=\"4\"/>"
        "</TfrxReportTitle>"
        "<TfrxPageFooter Height=\"10\"><TfrxPictureView Name=\"D\" Top=\"1\"/></TfrxPageFooter>"
        "<TfrxMasterData Top=\"300\" Height=\"50\"><TfrxBarCodeView Name=\"B\" Top=\"6\"/>"
        "<TfrxMemoView Name=\"C\" Top=\"0\"/></TfrxMasterData>"
        "<TfrxColumnFooter Height=\"20\"><TfrxMemoView Name=\"E\" Top=\"2\"/></TfrxColumnFooter>"
        "<TfrxOverlay Height=\"40\"><TfrxMemoView Name=\"F\" Top=\"3\"/></TfrxOverlay>"
        "</TfrxReportPage></R>";
    LabelLayout l;
    ASSERT_TRUE(ParseFr3(text, &l, nullptr));
    ASSERT_EQ(l.objects.size(), 7u);
    // The page height in units, from which the footers are placed upward.
    const double page = 50 * kUnitsPerMm;
    EXPECT_EQ(l.FindObject("OnPage")->top, 5);
    EXPECT_EQ(l.FindObject("A")->top, 4);
    // The title starts at 0 with the margins at 0 and is 30 high, so the master data starts at 30
    // and B at 30 + 6.
    EXPECT_EQ(l.FindObject("B")->top, 36) << "the footer before it takes no room";
    EXPECT_EQ(l.FindObject("B")->kind, LabelObjectKind::Barcode);
    EXPECT_EQ(l.FindObject("C")->top, 30);
    // The page footer, 10 high, sits at the foot of the page, so D is at page - 10 + 1.
    EXPECT_NEAR(l.FindObject("D")->top, page - 10 + 1, 1e-9);
    EXPECT_EQ(l.FindObject("D")->kind, LabelObjectKind::Picture);
    // The column footer sits just above the page footer: page - 10 - 20, then E's own 2.
    EXPECT_NEAR(l.FindObject("E")->top, page - 10 - 20 + 2, 1e-9);
    // The overlay covers the whole page from its top, so F keeps its own 3.
    EXPECT_EQ(l.FindObject("F")->top, 3);
}

// A failed read is recorded as a test failure, and whatever was read is still returned.
LabelLayout Parsed(const std::string& text) {
    LabelLayout l;
    std::string error;
    EXPECT_TRUE(ParseFr3(text, &l, &error)) << error;
    return l;
}

// Opening and saving without an edit writes the file back byte for byte,
// whatever the program understood of it.
TEST(Fr3FormatTest, ATemplateSavedWithoutEditsIsUnchanged) {
    const std::string texts[] = {
        test::OlderTemplateText(), LayoutToFr3(RichLayout()),
        "<R><TfrxReportPage PaperWidth=\"30\"><TfrxReportTitle Height=\"10\"/><TfrxMemoView Left=\"2\" "
        "Text=\"a\"", // damaged: ends inside an object
    };
    for (const std::string& text : texts)
        EXPECT_EQ(LayoutToFr3(Parsed(text)), text);
}

// The same label, whatever the order of its objects in the file, their
// positions within a millionth of a unit (band offsets are added and taken off).
bool SameLabel(LabelLayout a, LabelLayout b) {
    // Both copies are sorted by name and have their tops rounded to a millionth before comparing.
    for (LabelLayout* l : {&a, &b}) {
        std::sort(l->objects.begin(), l->objects.end(),
                  [](const LabelObject& x, const LabelObject& y) { return x.name < y.name; });
        for (LabelObject& o : l->objects)
            o.top = std::round(o.top * 1e6) / 1e6;
    }
    return a == b;
}

struct EditCase {
    const char* what;
    std::function<void(LabelLayout&)> edit;
    std::vector<std::string> gone; // texts of the file the edit removes
    // Counted by the ShowHint="False" attribute that six objects of the older template carry;
    // deleting the logo leaves 5.
    int objectsKept = 6;           // objects (the check box among them) whose unknown attribute stays
};

int Count(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// Every edit the designer can make reads back as made, and leaves the parts
// this program does not show (the check box, the script, the dataset, the
// attributes it does not know) as they were.
TEST(Fr3FormatTest, AnEditedTemplateKeepsWhatItDoesNotShow) {
    const std::string original = test::OlderTemplateText();
    // Returns a reference to the named object so each edit changes it in place.
    const auto object = [](LabelLayout& l, const char* name) -> LabelObject& { return *l.FindObject(name); };
    const EditCase cases[] = {
        {"memo text in an attribute",
         [&](LabelLayout& l) { object(l, test::kOlderMemo).text = "НК [NCOMP]"; },
         {"Text=\"Дата [DATE].[MONTH].[YEAR] НК [NCOMP]\""}},
        {"memo text in an element",
         [&](LabelLayout& l) { object(l, test::kOlderFooterMemo).text = "Партия [YEAR]"; },
         {"<Memo.UTF8W>"}},
        {"object moved within its band",
         [&](LabelLayout& l) { object(l, test::kOlderBarcode).left += 3; },
         {}},
        {"object moved into the footer",
         [&](LabelLayout& l) { object(l, test::kOlderBarcode).top = 131; },
         {}},
        {"object deleted",
         [&](LabelLayout& l) {
             // The index of the logo comes from the distance of its pointer from the start of
             // objects.
             l.objects.erase(l.objects.begin() + (l.FindObject(test::kOlderLogo) - l.objects.data()));
         },
         {Utf8ToCp1251(test::kOlderLogo)},
         5},
        {"objects added in two bands",
         [&](LabelLayout& l) {
             LabelObject memo;
             memo.name = "Новый";
             memo.text = "[IMEI]";
             memo.top = 50;
             memo.width = 80;
             memo.height = 12;
             l.objects.push_back(memo);
             // The second memo reuses the first one's fields; only its name and its top of 135
             // differ, which puts it in another band.
             memo.name = "Нижний";
             memo.top = 135;
             l.objects.push_back(memo);
         },
         {}},
        {"page size and margins",
         [&](LabelLayout& l) {
             // Changing the width must remove the old PaperWidth="70" from the saved text.
             l.page.paperWidth = 58;
             l.page.leftMargin = 2;
         },
         {"PaperWidth=\"70\""}},
        {"printer", [&](LabelLayout& l) { l.printer = "Zebra"; }, {}},
        {"variables",
         [&](LabelLayout& l) {
             l.variables.push_back({"LINE", "'3'"});
         },
         {}},
    };
    for (const EditCase& c : cases) {
        // Each case starts from a fresh read of the older template, so edits do not add up across
        // cases.
        LabelLayout edited = Parsed(original);
        c.edit(edited);
        const std::string saved = LayoutToFr3(edited);
        const LabelLayout back = Parsed(saved);
        // The saved edit must read back as the same label, though object order and band offsets
        // may shift the values slightly.
        EXPECT_TRUE(SameLabel(back, edited)) << c.what << "\n" << saved;
        // The check box, script, dataset, page footer and an unknown attribute must all survive
        // every edit.
        for (const char* kept : {test::kOlderCheckBox, test::kOlderScript, test::kOlderDataset,
                                 "<TfrxPageFooter Name=\"PageFooter1\"", "ColumnPositions.Text=\"\""})
            EXPECT_NE(saved.find(kept), std::string::npos) << c.what << ": " << kept << "\n" << saved;
        EXPECT_EQ(Count(saved, "ShowHint=\"False\""), c.objectsKept) << c.what << "\n" << saved;
        for (const std::string& gone : c.gone)
            EXPECT_EQ(saved.find(gone), std::string::npos) << c.what << ": " << gone;
        // Saved again unchanged, it stays as it is.
        EXPECT_EQ(LayoutToFr3(back), saved) << c.what;
    }
}

TEST(Fr3FormatTest, ObjectsAddedToAnEmptyBandOrPageReadBack) {
    // One template has an empty band and the other an empty page; a memo added to either must be
    // written so it reads back.
    for (const std::string text :
         {"<R><TfrxReportPage PaperWidth=\"40\" PaperHeight=\"20\"><TfrxReportTitle Height=\"60\"/>"
          "</TfrxReportPage></R>",
          "<R><TfrxReportPage PaperWidth=\"40\" PaperHeight=\"20\"></TfrxReportPage></R>"}) {
        LabelLayout l = Parsed(text);
        LabelObject memo;
        memo.name = "M";
        memo.text = "x";
        memo.top = 7;
        l.objects.push_back(memo);
        const std::string saved = LayoutToFr3(l);
        EXPECT_TRUE(Parsed(saved) == l) << saved;
    }
}

} // namespace
} // namespace kelvo

namespace kelvo {
namespace {

// Templates live in the data folder that the operators' group may write in.
// A link planted where a template belongs is neither read nor written
// through, whether what it names exists or not, and the message names it.
TEST(Fr3File, ALinkInPlaceOfATemplateIsNeitherReadNorWrittenThrough) {
    // Tried with a link to an existing file and with a link to a missing one.
    for (bool targetExists : {true, false}) {
        SCOPED_TRACE(targetExists ? "link to an existing file" : "link to a missing file");
        test::TempDir data, outside;
        // Content the link's target holds, so reading or overwriting it through the link would
        // show in the checks below.
        const std::string bytes = "root:$y$secret:19000:0:99999:7:::\n";
        if (targetExists) {
            ASSERT_TRUE(outside.WriteFile("shadow", bytes));
        }
        const std::string link = data.File("kit.fr3");
        std::filesystem::create_symlink(outside.File("shadow"), link);

        LabelLayout layout;
        std::string error;
        EXPECT_FALSE(ReadFr3File(link, &layout, &error));
        // The message must name the link path in single quotes.
        EXPECT_NE(error.find("'" + link + "'"), std::string::npos) << error;
        error.clear();
        EXPECT_FALSE(WriteFr3File(link, DefaultLabelLayout(), &error));
        EXPECT_NE(error.find("'" + link + "'"), std::string::npos) << error;

        // An existing target must keep its bytes, and a missing one must not have been created by
        // the write.
        if (targetExists) {
            EXPECT_EQ(outside.ReadFile("shadow"), bytes);
        } else {
            EXPECT_FALSE(std::filesystem::exists(outside.File("shadow")));
        }
        // The link must still be a link afterwards, not replaced by a file.
        EXPECT_TRUE(std::filesystem::is_symlink(link));
    }
}

} // namespace
} // namespace kelvo
