// A template as the Windows stations wrote them (OlderTemplate.h) is read,
// drawn and printed.
#include "OlderTemplate.h"
#include "LabelTools.h"
#include "labels/engine/Fr3Reader.h"
#include "labels/engine/LabelPrinting.h"
#include "labels/engine/LabelRenderer.h"
#include "support/TempDir.h"

#include <QImage>

#include <gtest/gtest.h>

#include <regex>

namespace kelvo {
namespace {

// Each test starts from the template written to a fresh temporary folder and read back. A failed
// read in SetUp stops the test before its body runs.
class OlderTemplateTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        dir_.WriteFile("old.fr3", test::OlderTemplateText());
        ASSERT_TRUE(ReadFr3File(dir_.File("old.fr3"), &layout_, &error)) << error;
        values_.imei = "356938035643809";
        values_.kitNumber = "000041";
        values_.year = 2026;
        values_.month = 2;
        // With 7 February 2026, "[DATE].[MONTH].[YEAR]" expands to "07.02.2026", which the
        // printing test searches for.
        values_.day = 7;
    }

    test::TempDir dir_;
    LabelLayout layout_;
    LabelValues values_;
};

// The version and printer name come from the root's attributes. The printer name has to be decoded
// from Windows-1251 to match the UTF-8 literal.
TEST_F(OlderTemplateTest, ReadsBothEncodingsVariablesAndBands) {
    EXPECT_EQ(layout_.version, "4.9.72");
    EXPECT_EQ(layout_.printer, "По умолчанию");
    ASSERT_EQ(layout_.variables.size(), 7u);
    EXPECT_EQ(layout_.variables[0].name, " Стенд");
    EXPECT_EQ(layout_.variables[1].name, "NCOMP");
    EXPECT_EQ(layout_.variables[6].name, "DATE");
    // The check box is a kind this program does not draw.
    ASSERT_EQ(layout_.objects.size(), 5u);
    const LabelObject* memo = layout_.FindObject("ДатаНК");
    ASSERT_NE(memo, nullptr);
    EXPECT_EQ(memo->text, "Дата [DATE].[MONTH].[YEAR] НК [NCOMP]");
    EXPECT_NEAR(memo->top, 37.79532, 1e-9); // below the title band
    EXPECT_EQ(memo->font.style, kFontBold);
    const LabelObject* bar = layout_.FindObject("BarCode1");
    ASSERT_NE(bar, nullptr);
    // An object's top is its own Top plus the height of the band stack above it.
    EXPECT_NEAR(bar->top, 37.79532 + 30.23624, 1e-9);
    EXPECT_NEAR(bar->left, 18.89765, 1e-9);
    const LabelObject* picture = layout_.FindObject("Логотип");
    ASSERT_NE(picture, nullptr);
    // The bitmap decodes at its stored size, while the metafile gives a null image rather than an
    // error.
    EXPECT_EQ(PictureImage(*picture).size(), QSize(34, 34));
    EXPECT_TRUE(PictureImage(*layout_.FindObject("Схема")).isNull());
    const LabelObject* footer = layout_.FindObject("Подвал");
    ASSERT_NE(footer, nullptr);
    EXPECT_EQ(footer->text, "Сделано [YEAR]");
    // At the bottom of the printable area (38 mm), not below the data band.
    EXPECT_NEAR(footer->top, 38 * kUnitsPerMm - 15 + 2, 1e-9);
}

// The barcode text is replaced with the IMEI, because the template itself holds "123456789012345".
// The crop is widened by 30 pixels on each side and 10 above and below, so the quiet zone is kept.
// The area above the barcode must read as no barcode at all.
TEST_F(OlderTemplateTest, BarcodeAndPictureAreDrawnWhereTheTemplatePutsThem) {
    if (!test::ToolAvailable("zbarimg"))
        GTEST_SKIP() << "zbarimg is not installed";
    layout_.FindObject("BarCode1")->text = values_.imei;
    const QImage image = RenderLabelImage(layout_, values_, 300);
    const QRect bar = ObjectPixelRect(layout_.page, *layout_.FindObject("BarCode1"), {300, 300});
    const QRect above(0, 0, image.width(), bar.top());
    EXPECT_EQ(test::DecodeBarcodes(image.copy(bar.adjusted(-30, -10, 30, 10)), dir_.File("bar.png")),
              values_.imei);
    EXPECT_EQ(test::DecodeBarcodes(image.copy(above), dir_.File("above.png")), "");

    const QRect pic = ObjectPixelRect(layout_.page, *layout_.FindObject("Логотип"), {300, 300});
    int dark = 0;
    // The picture is inset by 2 pixels on each side. The loop covers width minus 5 by height minus
    // 5 pixels, so the check below requires every one of them to be darker than 64. A pixel 3 to
    // the left of the picture must be pure white.
    for (int y = pic.top() + 2; y < pic.bottom() - 2; ++y)
        for (int x = pic.left() + 2; x < pic.right() - 2; ++x)
            dark += qGray(image.pixel(x, y)) < 64 ? 1 : 0;
    EXPECT_GE(dark, (pic.width() - 5) * (pic.height() - 5));
    EXPECT_EQ(qGray(image.pixel(pic.left() - 3, pic.center().y())), 255);
}

TEST_F(OlderTemplateTest, MemoTextWithTheDateIsPrintedInTheMemoRectangle) {
    if (!test::ToolAvailable("pdftotext"))
        GTEST_SKIP() << "poppler-utils are not installed";
    layout_.FindObject("BarCode1")->text = values_.imei;
    // The "pdf:" prefix makes PrintLabel write a PDF into the folder instead of using a printer.
    // The only thing skipped is the undecodable metafile.
    const LabelPrintResult printed = PrintLabel(layout_, values_, "pdf:" + dir_.Path(), "old");
    ASSERT_TRUE(printed.printed) << printed.reason;
    // The metafile is left out; everything else prints.
    EXPECT_EQ(printed.skipped,
              std::vector<std::string>{"рисунок 'Схема' пропущен: изображение не распознано"});
    const std::string pdf = printed.outputFile;
    std::string html;
    // With -bbox, pdftotext gives each word with its box in points, measured from the top of the
    // page.
    ASSERT_TRUE(test::RunCommand("pdftotext -bbox " + test::ShellQuote(pdf) + " -", &html));
    // Memo: 1 mm margin + 37.8 px (10 mm) from the top, 26.5 px (7 mm) high; in points.
    const double top = 11 * 72 / 25.4, bottom = 18 * 72 / 25.4;
    int found = 0;
    const std::regex word(
        R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
    for (auto it = std::sregex_iterator(html.begin(), html.end(), word); it != std::sregex_iterator(); ++it) {
        const std::string text = (*it)[5];
        if (text == "Сделано") { // the page footer, at the foot of the label
            // The footer word must start at 35 mm (about 99.2 pt) or lower, which shows it was
            // moved to the foot of the label.
            EXPECT_GE(std::stod((*it)[2]), 35 * 72 / 25.4) << html;
            continue;
        }
        // Only the three memo words are counted. "НК" and the barcode's digits are ignored.
        if (text != "07.02.2026" && text != "000041" && text != "Дата")
            continue;
        ++found;
        // Group 2 is the word's yMin and group 4 its yMax, so the word must lie fully inside the
        // memo's band.
        EXPECT_GE(std::stod((*it)[2]), top) << text;
        EXPECT_LE(std::stod((*it)[4]), bottom) << text;
    }
    EXPECT_EQ(found, 3) << html;
}

} // namespace
} // namespace kelvo
