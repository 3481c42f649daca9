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
