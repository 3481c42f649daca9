// Reading a rendered label back before it is printed: what passes, and why
// a label is refused.
#include "labels/engine/LabelVerifier.h"

#include "labels/engine/DefaultLayout.h"
#include "labels/engine/LabelRenderer.h"

#include <gtest/gtest.h>

namespace kelvo {
namespace {

LabelValues Values() {
    LabelValues v;
    v.imei = "356938035643809";
    v.kitNumber = "000041";
    return v;
}

LabelLayout Filled() {
    LabelLayout l = DefaultLabelLayout();
    l.FindObject("BarCode")->text = Values().imei;
    return l;
}

// A black box over the barcode, as a careless edit in the designer leaves it.
LabelLayout Covered() {
    LabelLayout l = Filled();
    const LabelObject& bar = *l.FindObject("BarCode");
    LabelObject box;
    box.kind = LabelObjectKind::Shape;
    box.name = "Box";
    box.left = bar.left + bar.width / 3;
    box.top = bar.top;
    box.width = bar.width / 3;
    box.height = bar.height;
    box.fillColor = 0;
    l.objects.push_back(box);
    return l;
}

struct VerifyCase {
    const char* what;
    LabelLayout layout;
    std::string claimed; // the data the barcode is said to carry; empty: what it was drawn with
    const char* reason;  // empty: passes
};

TEST(LabelVerifierTest, ALabelPassesOnlyWhenEveryBarcodeReadsAsItsData) {
    const VerifyCase cases[] = {
        {"the default label", Filled(), "", ""},
        {"a box over the bars", Covered(), "", "штрих-код 'BarCode' не читается"},
        {"bars of another IMEI", Filled(), "356938035643808",
         "штрих-код 'BarCode' читается как '356938035643809' вместо '356938035643808'"},
    };
    for (const double dpi : {203.0, 300.0})
        for (const VerifyCase& c : cases) {
            LabelRenderReport report;
            const QImage image = RenderLabelImage(c.layout, Values(), dpi, &report);
            ASSERT_EQ(report.barcodes.size(), 1u) << c.what;
            if (!c.claimed.empty())
                report.barcodes[0].data = c.claimed;
            std::string reason;
            EXPECT_EQ(VerifyBarcodes(image, report.barcodes, &reason), std::string(c.reason).empty())
                << c.what << " at " << dpi;
            EXPECT_EQ(reason, c.reason) << c.what << " at " << dpi;
        }
}

// Each symbology refuses a label whose bars carry other data than the label
// claims, however close: the numeric ones forgive leading zeros and their
// check digit, and must forgive nothing more.
TEST(LabelVerifierTest, EverySymbologyRefusesBarsOfOtherData) {
    struct Case {
        const char* barType;
        const char* drawn;
        const char* claimed;
        const char* read; // what the refusal says the bars read as
        bool checkSum = false;
    };
    const Case cases[] = {
        {"bcCode39", "KIT7", "KIT8", "KIT7"},
        {"bcCode39", "KIT7", "KIT", "KIT7V", true},
        {"bcCode39Extended", "Kit-7a", "Kit-7A", "K+I+T-7+A"},
        {"bcCode128", "IMEI 3569", "IMEI 3568", "IMEI 3569"},
        {"bcCode128A", "KIT 41", "KIT 4", "KIT 41"},
        {"bcCode128B", "ab12", "Ab12", "ab12"},
        {"bcCode128C", "356938035643809", "356938035643808", "356938035643809"},
        {"bcCodeEAN13", "400638133393", "400638133394", "4006381333931"},
        {"bcCodeEAN13", "400638133393", "40063813339", "4006381333931"},
        {"bcCodeEAN8", "9638507", "9638508", "96385074"},
        {"bcCodeUPC_A", "03600029145", "03600029146", "036000291452"},
        {"bcCode_2_5_interleaved", "1234567890", "123456789", "1234567890"},
        {"bcCode_2_5_interleaved", "1234567890", "1234567891", "1234567890"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.barType) + " '" + c.drawn + "' claimed as '" + c.claimed + "'");
        LabelLayout l;
        l.page = LabelPage{80, 80, 2, 2, 2, 2, false};
        LabelObject o;
        o.kind = LabelObjectKind::Barcode;
        o.name = "BarCode";
        o.barType = c.barType;
        o.text = c.drawn;
        o.calcCheckSum = c.checkSum;
        o.left = 20;
        o.top = 20;
        o.width = 260;
        o.height = 80;
        o.font.height = -12;
        l.objects.push_back(o);
        LabelRenderReport report;
        const QImage image = RenderLabelImage(l, LabelValues{}, 203, &report);
        ASSERT_EQ(report.barcodes.size(), 1u);
        std::string reason;
        ASSERT_TRUE(VerifyBarcodes(image, report.barcodes, &reason)) << "drawn as claimed: " << reason;
        report.barcodes[0].data = c.claimed;
        EXPECT_FALSE(VerifyBarcodes(image, report.barcodes, &reason));
        EXPECT_EQ(reason, std::string("штрих-код 'BarCode' читается как '") + c.read + "' вместо '" +
                              c.claimed + "'");
    }
}

// A barcode is read in its own area: another one beside it neither helps
// nor hides it.
TEST(LabelVerifierTest, EachBarcodeIsReadInItsOwnArea) {
    LabelLayout l = Filled();
    LabelObject kit = *l.FindObject("BarCode");
    kit.name = "BarCodeNComp";
    kit.text = "000041";
    kit.top = 0;
    kit.height = 60;
    l.objects.erase(l.objects.begin(), l.objects.begin() + 2); // the picture and the text
    l.objects.push_back(kit);
    LabelRenderReport report;
    const QImage image = RenderLabelImage(l, Values(), 203, &report);
    ASSERT_EQ(report.barcodes.size(), 2u);
    std::string reason;
    EXPECT_TRUE(VerifyBarcodes(image, report.barcodes, &reason)) << reason;
    std::swap(report.barcodes[0].data, report.barcodes[1].data);
    EXPECT_FALSE(VerifyBarcodes(image, report.barcodes, &reason));
    EXPECT_EQ(reason, "штрих-код 'BarCode' читается как '356938035643809' вместо '000041'");
}

} // namespace
} // namespace kelvo
