/*
 * Checks how a layout becomes pixels and files. PagePixelSize and ObjectPixelRect convert
 * millimetres to device dots, and RenderLabelImage draws memos clipped to their rectangles,
 * frames, fills, lines and shapes. A barcode that cannot be encoded is refused: on screen it gets
 * a red crossed box, on paper no mark, and CheckLabel reports the same refusal without drawing.
 * The last tests cover PrintLabel's PDF file printer, with its naming and page size, and the order
 * in which ChoosePrinter falls back.
 */
#include "LabelTools.h"
#include "labels/engine/DefaultLayout.h"
#include "labels/engine/LabelPrinting.h"
#include "labels/engine/LabelRenderer.h"
#include "support/TempDir.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <regex>

namespace kelvo {
namespace {

LabelValues Values() {
    LabelValues v;
    v.imei = "356938035643809";
    v.kitNumber = "000041";
    // The fixed date lets the PDF text be matched exactly, with day and month zero-padded as in
    // 09.01.2026.
    v.year = 2026;
    v.month = 1;
    v.day = 9;
    return v;
}

// Dark pixels inside r.
int DarkPixels(const QImage& image, const QRect& r) {
    // The loops are clamped to the image, so r may reach past its edges. A pixel counts as dark
    // when its grey value is below 128.
    int n = 0;
    for (int y = std::max(0, r.top()); y <= std::min(image.height() - 1, r.bottom()); ++y)
        for (int x = std::max(0, r.left()); x <= std::min(image.width() - 1, r.right()); ++x)
            n += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
    return n;
}

LabelObject Memo(const std::string& text, double left, double top, double width, double height) {
    LabelObject o;
    o.name = "M";
    o.text = text;
    o.left = left;
    o.top = top;
    o.width = width;
    o.height = height;
    o.font.height = -16;
    return o;
}

TEST(LabelRenderTest, PageSizeFollowsTheLayoutAtTheDeviceResolution) {
    const LabelLayout l = DefaultLabelLayout();
    // The default label is 70 × 40 mm. At 203 dpi that is 559.45 × 319.7 dots, rounded to 559 ×
    // 320; at 300 dpi it is 826.8 × 472.4, rounded to 827 × 472.
    EXPECT_EQ(PagePixelSize(l.page, {203, 203}), QSize(559, 320));
    EXPECT_EQ(PagePixelSize(l.page, {300, 300}), QSize(827, 472));
    EXPECT_EQ(RenderLabelImage(l, Values(), 300).size(), QSize(827, 472));
    // 1 mm margin, then 5 mm: the barcode starts 6 mm from the paper's edge.
    EXPECT_EQ(ObjectPixelRect(l.page, *l.FindObject("BarCode"), {300, 300}).left(), 71);
}

TEST(LabelRenderTest, MemoTextIsDrawnInsideItsRectangleOnly) {
    LabelLayout l;
    l.page = LabelPage{60, 30, 2, 3, 2, 2, false};
    l.objects.push_back(Memo("[NCOMP]", 40, 20, 100, 30));
    const QImage image = RenderLabelImage(l, Values(), 300);
    const QRect r = ObjectPixelRect(l.page, l.objects[0], {300, 300});
    EXPECT_GT(DarkPixels(image, r), 200);
    // Every dark pixel of the image lies inside the memo's rectangle, so text is clipped to it.
    EXPECT_EQ(DarkPixels(image, image.rect()), DarkPixels(image, r));
}

TEST(LabelRenderTest, FramesAndFillsAreDrawn) {
    LabelLayout l;
    l.page = LabelPage{40, 20, 0, 0, 0, 0, false};
    LabelObject o = Memo("", 10, 10, 60, 30);
    o.frameTyp = kFrameLeft | kFrameRight | kFrameTop | kFrameBottom;
    o.frameWidth = 2;
    l.objects.push_back(o);
    // At 96 dpi with no margins, one layout unit is one pixel here. The object therefore spans x
    // 10–69 and y 10–39, and its frame is sampled on all four sides.
    const QImage image = RenderLabelImage(l, Values(), 96);
    EXPECT_EQ(qGray(image.pixel(10, 20)), 0);
    EXPECT_EQ(qGray(image.pixel(69, 20)), 0);
    EXPECT_EQ(qGray(image.pixel(40, 10)), 0);
    EXPECT_EQ(qGray(image.pixel(40, 39)), 0);
    EXPECT_EQ(qGray(image.pixel(40, 25)), 255);
    l.objects[0].frameTyp = 0;
    l.objects[0].fillColor = 0x000000;
    // With the frame off and a black fill, the centre turns black.
    EXPECT_EQ(qGray(RenderLabelImage(l, Values(), 96).pixel(40, 25)), 0);
}

TEST(LabelRenderTest, LinesAndShapesAreDrawn) {
    LabelLayout l;
    l.page = LabelPage{40, 20, 0, 0, 0, 0, false};
    LabelObject across;
    across.kind = LabelObjectKind::Line;
    across.left = 10;
    across.top = 5;
    across.width = 50;
    across.frameWidth = 2;
    LabelObject down = across;
    down.left = 100;
    down.width = 0;
    down.height = 40;
    LabelObject ellipse;
    ellipse.kind = LabelObjectKind::Shape;
    ellipse.shape = LabelShape::Ellipse;
    ellipse.left = 20;
    ellipse.top = 20;
    ellipse.width = 40;
    ellipse.height = 40;
    ellipse.fillColor = 0;
    l.objects = {across, down, ellipse};
    const QImage image = RenderLabelImage(l, Values(), 96);
    // The 2-unit line at top 5 covers y 5–6, so y 6 is black and y 8 is white. The vertical line
    // at x 100 likewise covers x 100–101.
    EXPECT_EQ(qGray(image.pixel(30, 6)), 0);
    EXPECT_EQ(qGray(image.pixel(30, 8)), 255);
    EXPECT_EQ(qGray(image.pixel(101, 30)), 0);
    EXPECT_EQ(qGray(image.pixel(103, 30)), 255);
    // The ellipse spans 20–60 on both axes, so its centre (40, 40) is filled while the corner (21,
    // 21) lies outside the curve.
    EXPECT_EQ(qGray(image.pixel(40, 40)), 0);   // inside the ellipse
    EXPECT_EQ(qGray(image.pixel(21, 21)), 255); // outside, in the corner
}

TEST(LabelRenderTest, ABarcodeThatCannotBeEncodedIsReportedAndMarked) {
    LabelLayout l;
    l.page = LabelPage{40, 20, 0, 0, 0, 0, false};
    LabelObject o;
    o.kind = LabelObjectKind::Barcode;
    o.name = "BarCode";
    o.barType = "bcCodeEAN13";
    o.text = "not digits";
    o.width = 100;
    o.height = 50;
    l.objects.push_back(o);
    // Counts pure red pixels over the object's 100 × 50 area, where the error box is drawn.
    const auto red = [](const QImage& image) { // the crossed box
        int n = 0;
        for (int y = 0; y < 50; ++y)
            for (int x = 0; x < 100; ++x)
                n += (image.pixel(x, y) & 0xFFFFFF) == 0xFF0000u ? 1 : 0;
        return n;
    };
    LabelRenderReport report;
    // The Screen target marks the failed barcode. The default target, used for paper, leaves it
    // blank.
    const QImage screen = RenderLabelImage(l, Values(), 96, &report, LabelTarget::Screen);
    ASSERT_EQ(report.refusals.size(), 1u);
    EXPECT_EQ(report.refusals[0].find("штрих-код 'BarCode': данные 'not digits' не кодируются: "), 0u)
        << report.refusals[0];
    // CheckLabel finds the same refusals as rendering does, without producing an image.
    EXPECT_EQ(CheckLabel(l, Values(), {96, 96}).refusals, report.refusals);
    EXPECT_GT(red(screen), 100);
    EXPECT_EQ(red(RenderLabelImage(l, Values(), 96)), 0) << "paper gets no marks";
}

TEST(LabelRenderTest, FilePrinterWritesAPdfOfTheLabelSizeWithItsText) {
    if (!test::ToolAvailable("pdftotext") || !test::ToolAvailable("pdfinfo"))
        GTEST_SKIP() << "poppler-utils are not installed";
    test::TempDir dir;
    LabelLayout l = DefaultLabelLayout();
    l.objects.push_back(Memo("[IMEI] [NCOMP] [DATE].[MONTH].[YEAR]", 0, 0, 257, 20));
    l.objects.back().font.height = -11;
    // The new memo is at the end, so erasing the first two objects does not remove it.
    l.objects.erase(l.objects.begin(), l.objects.begin() + 2); // leave the barcode
    const std::string printer = "pdf:" + dir.Path() + "out/labels";
    const LabelPrintResult a = PrintLabel(l, Values(), printer, "Этикетка 1 000041");
    ASSERT_TRUE(a.printed) << a.reason;
    const LabelPrintResult b = PrintLabel(l, Values(), printer, "Этикетка 1 000041");
    ASSERT_TRUE(b.printed) << b.reason;
    const std::string first = a.outputFile, second = b.outputFile;
    // The missing folders of the path are created, and the file is named after the job.
    EXPECT_EQ(first, dir.Path() + "out/labels/Этикетка 1 000041.pdf");
    // A second job with the same name gets " (2)" rather than overwriting the first file.
    EXPECT_EQ(second, dir.Path() + "out/labels/Этикетка 1 000041 (2).pdf");
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(second)));
    const std::string text = test::PdfText(first);
    EXPECT_NE(text.find("356938035643809 000041 09.01.2026"), std::string::npos) << text;
    std::string info;
    ASSERT_TRUE(test::RunCommand("pdfinfo " + test::ShellQuote(first), &info));
    // 70 x 40 mm in points (Qt writes whole points)
    EXPECT_TRUE(std::regex_search(info, std::regex(R"re(Page size:\s+198(\.\d+)? x 113(\.\d+)? pts)re")))
        << info;
}

TEST(LabelRenderTest, PrinterChoiceFallsBackInOrder) {
    // A file printer needs the "pdf:" prefix followed by a path. A bare "pdf:" or "PDF" does not
    // count.
    EXPECT_TRUE(IsFilePrinter("pdf:/tmp/x"));
    EXPECT_FALSE(IsFilePrinter("pdf:"));
    EXPECT_FALSE(IsFilePrinter("PDF"));
    EXPECT_EQ(ChoosePrinter("pdf:/a", "pdf:/b"), "pdf:/a");
    EXPECT_EQ(ChoosePrinter("", "pdf:/b"), "pdf:/b");
    // An empty or unknown first choice falls back to the second.
    EXPECT_EQ(ChoosePrinter("No such printer 1", "pdf:/b"), "pdf:/b");
    // "По умолчанию" resolves to the empty string, whichever position it holds.
    EXPECT_EQ(ChoosePrinter("По умолчанию", "No such printer 2"), "");
    EXPECT_EQ(ChoosePrinter("", "По умолчанию"), "");
}

} // namespace
} // namespace kelvo
