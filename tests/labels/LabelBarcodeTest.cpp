/*
 * Exercises the barcode path from data to dots. EncodeBarcode turns a type name and data into runs
 * of module widths, and RunPixelWidths, SymbolPixelWidth and FittingNarrowWidth map those runs
 * onto whole device dots. The parameterised suite builds a layout holding a single barcode object
 * and renders it with RenderLabelImage. It then reads the image back with zbarimg and
 * VerifyBarcodes, and for unrotated cases checks that the bar area holds only pure black and
 * white. The decode cases are skipped when zbarimg is not installed.
 */
#include "labels/engine/LabelBarcode.h"
#include "LabelTools.h"
#include "labels/engine/LabelRenderer.h"
#include "labels/engine/LabelVerifier.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <numeric>
#include <set>

namespace kelvo {
namespace {

TEST(LabelBarcodeTest, Code39RunsHaveTwoWidthsScaledByTheRatio) {
    BarcodeRuns runs;
    ASSERT_TRUE(EncodeBarcode("bcCode39", "1", false, &runs, nullptr));
    // start, "1", stop: 3 characters of 9 elements and 2 gaps
    ASSERT_EQ(runs.modules.size(), 29u);
    EXPECT_TRUE(runs.wideNarrow);
    // The first nine modules are the start character, in units of one narrow element: 1 is narrow
    // and 2 is wide.
    EXPECT_EQ((std::vector<int>(runs.modules.begin(), runs.modules.begin() + 9)),
              (std::vector<int>{1, 2, 1, 1, 2, 1, 2, 1, 1})); // '*'
    // At 2 dots per narrow element, the wide width is lround(2 × ratio): 4 for ratio 2, 5 for 2.5
    // and 6 for 3. Every run takes exactly one of the two widths.
    for (const double ratio : {2.0, 2.5, 3.0}) {
        const std::vector<int> px = RunPixelWidths(runs, 2, ratio);
        const std::set<int> widths(px.begin(), px.end());
        EXPECT_EQ(widths, (std::set<int>{2, static_cast<int>(std::lround(2 * ratio))})) << ratio;
    }
}

TEST(LabelBarcodeTest, TheNarrowWidthIsTheLargestWholeNumberOfDotsThatFits) {
    BarcodeRuns runs;
    ASSERT_TRUE(EncodeBarcode("bcCode39", "356938035643809", false, &runs, nullptr));
    // 17 characters of 6 narrow and 3 wide elements, 16 narrow gaps.
    EXPECT_EQ(SymbolPixelWidth(runs, 1, 2), 17 * 12 + 16);
    // At narrow 2 and ratio 3 a character is 6 × 2 + 3 × 6 = 30 dots, and each gap is 2 dots.
    EXPECT_EQ(SymbolPixelWidth(runs, 2, 3), 17 * 30 + 32);
    struct Case {
        int available;
        double ratio;
        int narrow;
    };
    // The needed widths are 220 dots at narrow 1 and 440 at narrow 2 (ratio 2), so 219 fits
    // nothing and gives 0. 685 lies between 660 (narrow 3) and 880 (narrow 4), so it gives 3. At
    // ratio 3, narrow 2 needs exactly 542.
    for (const Case c : {Case{219, 2, 0}, {220, 2, 1}, {439, 2, 1}, {440, 2, 2}, {685, 2, 3}, {542, 3, 2}}) {
        const int n = FittingNarrowWidth(runs, c.ratio, c.available);
        EXPECT_EQ(n, c.narrow) << c.available << " dots, ratio " << c.ratio;
        // 0 means not even one dot per narrow element fits. Otherwise the next larger width must
        // overflow, which proves the result is the largest that fits.
        if (n > 0) {
            EXPECT_GT(SymbolPixelWidth(runs, n + 1, c.ratio), c.available);
        }
    }
}

TEST(LabelBarcodeTest, UnknownTypesAndBadDataAreErrors) {
    BarcodeRuns runs;
    std::string error;
    EXPECT_FALSE(EncodeBarcode("bcCodeMSI_Plessey_X", "1", false, &runs, &error));
    // The error text names the unknown type.
    EXPECT_NE(error.find("bcCodeMSI_Plessey_X"), std::string::npos);
    EXPECT_FALSE(EncodeBarcode("bcCodeEAN13", "12AB", false, &runs, &error));
    EXPECT_FALSE(EncodeBarcode("bcCode39", "A!B", false, &runs, &error));
    // Empty data is not an error; it encodes to no modules at all.
    EXPECT_TRUE(EncodeBarcode("bcCode39", "", false, &runs, &error));
    EXPECT_TRUE(runs.modules.empty());
}

struct DecodeCase {
    const char* barType;
    const char* data;
    double ratio;
    int rotation;
    double dpi;
    // checkSum is passed to the object's calcCheckSum.
    const char* decoded; // what a scanner reads (zbar does not undo the full-ASCII pairs of extended Code 39)
    bool checkSum = false;
};

// Lets gtest print a case readably in failure messages.
void PrintTo(const DecodeCase& c, std::ostream* os) {
    *os << c.barType << " '" << c.data << "' ratio " << c.ratio << " rotation " << c.rotation << " at "
        << c.dpi << " dpi";
}

class BarcodeDecodeTest : public ::testing::TestWithParam<DecodeCase> {};

// Builds a layout holding one barcode object. For 90 and 270 degrees the object's width and height
// are swapped, so the long side still runs along the bars.
LabelLayout OneBarcode(const DecodeCase& c) {
    LabelLayout l;
    l.page = LabelPage{80, 80, 2, 2, 2, 2, false};
    LabelObject o;
    o.kind = LabelObjectKind::Barcode;
    o.name = "BarCode";
    o.barType = c.barType;
    o.text = c.data;
    o.wideBarRatio = c.ratio;
    o.rotation = c.rotation;
    o.left = 20;
    o.top = 20;
    o.width = c.rotation % 180 == 0 ? 260 : 80;
    o.height = c.rotation % 180 == 0 ? 80 : 260;
    o.font.height = -12;
    o.calcCheckSum = c.checkSum;
    l.objects.push_back(o);
    return l;
}

TEST_P(BarcodeDecodeTest, RenderedBarsDecodeAndSitOnWholePixels) {
    if (!test::ToolAvailable("zbarimg"))
        GTEST_SKIP() << "zbarimg is not installed";
    const DecodeCase& c = GetParam();
    const LabelLayout l = OneBarcode(c);
    LabelRenderReport report;
    const QImage image = RenderLabelImage(l, LabelValues{}, c.dpi, &report);
    EXPECT_TRUE(report.refusals.empty());
    test::TempDir dir;
    EXPECT_EQ(test::DecodeBarcodes(image, dir.File("b.png")), c.decoded);
    // The check before printing reads it too, as the data it carries.
    std::string reason;
    EXPECT_TRUE(VerifyBarcodes(image, report.barcodes, &reason)) << reason;

    // No grey: every pixel of the bars is black or white (no smoothing).
    if (c.rotation != 0)
        return;
    QRect bars = ObjectPixelRect(l.page, l.objects[0], {c.dpi, c.dpi});
    // Only the upper half of the object's rectangle is sampled.
    bars.setHeight(bars.height() / 2);
    std::set<QRgb> colours;
    // The x < image.width() bound keeps the scan inside the image where the rectangle runs past
    // its right edge.
    for (int y = bars.top(); y <= bars.bottom(); ++y)
        for (int x = bars.left(); x <= bars.right() && x < image.width(); ++x)
            colours.insert(image.pixel(x, y) & 0xFFFFFF);
    EXPECT_EQ(colours, (std::set<QRgb>{0x000000, 0xFFFFFF}));
}

// decoded is what zbar reports, which can differ from the data. EAN-13 gains its check digit,
// UPC-A comes back as 13 digits with a leading 0, and the Code 39 case with checkSum on carries an
// extra trailing character.
INSTANTIATE_TEST_SUITE_P(
    Types, BarcodeDecodeTest,
    ::testing::Values(DecodeCase{"bcCode39", "356938035643809", 2, 0, 203, "356938035643809"},
                      DecodeCase{"bcCode39", "356938035643809", 3, 0, 300, "356938035643809"},
                      DecodeCase{"bcCode39", "000041", 2.5, 90, 203, "000041"},
                      DecodeCase{"bcCode39Extended", "Kit-7a", 2, 0, 300, "K+I+T-7+A"},
                      DecodeCase{"bcCode128", "IMEI 3569", 2, 180, 203, "IMEI 3569"},
                      DecodeCase{"bcCode128B", "ab12", 2, 270, 300, "ab12"},
                      DecodeCase{"bcCode128C", "356938035643809", 2, 0, 203, "356938035643809"},
                      DecodeCase{"bcCodeEAN13", "400638133393", 2, 0, 300, "4006381333931"},
                      DecodeCase{"bcCode39", "KIT7", 2, 0, 203, "KIT7V", true},
                      DecodeCase{"bcCodeUPC_A", "03600029145", 2, 0, 203, "0036000291452"},
                      DecodeCase{"bcCode_2_5_interleaved", "1234567890", 2.5, 0, 300, "1234567890"}),
    [](const ::testing::TestParamInfo<DecodeCase>& info) {
        // barType + 2 skips the two-letter prefix of the type name. The index is appended because
        // several cases share a type.
        return std::string(info.param.barType + 2) + "_" + std::to_string(info.index);
    });

} // namespace
} // namespace kelvo
