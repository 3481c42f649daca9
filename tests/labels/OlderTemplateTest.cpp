// A template as the Windows stations wrote them: Windows-1251 attribute
// strings beside UTF-8 memo texts, the variables in the root's PropData,
// objects inside bands, a bitmap picture.
#include "LabelTools.h"
#include "labels/engine/Fr3Reader.h"
#include "labels/engine/LabelPrinting.h"
#include "labels/engine/LabelRenderer.h"
#include "labels/engine/PropData.h"
#include "settings/Cp1251.h"
#include "support/TempDir.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

#include <regex>

namespace kelvo {
namespace {

std::string ShortString(const std::string& cp1251) {
    return std::string(1, static_cast<char>(cp1251.size())) + cp1251;
}

std::string VariablesPropData() {
    std::string s = ShortString("Datasets") + '\x01' + '\x00';
    s += ShortString("Variables") + '\x01';
    for (const char* name : {" Стенд", "NCOMP", "IMEI", "PO", "YEAR", "MONTH", "DATE"}) {
        s += '\x06' + ShortString(Utf8ToCp1251(name));
        s += '\x06' + ShortString("");
    }
    s += '\x00';
    return BytesToHex(s);
}

std::string BlackBitmapPropData() {
    QImage image(34, 34, QImage::Format_RGB32);
    image.fill(Qt::black);
    QByteArray bmp;
    QBuffer buffer(&bmp);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    std::string s = ShortString("TBitmap");
    const auto n = static_cast<uint32_t>(bmp.size());
    for (int k = 0; k < 4; ++k)
        s += static_cast<char>((n >> (8 * k)) & 0xFF);
    s.append(bmp.constData(), static_cast<size_t>(bmp.size()));
    return BytesToHex(s);
}

std::string OlderTemplate() {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
           "<TfrxReport Version=\"4.9.72\" DotMatrixReport=\"False\" IniFile=\"\\Software\\Fast\" "
           "PreviewOptions.Buttons=\"4095\" PreviewOptions.Zoom=\"1\" PrintOptions.Printer=\"" +
           Utf8ToCp1251("По умолчанию") +
           "\" PrintOptions.PrintOnSheet=\"0\" ReportOptions.CreateDate=\"39876,5\" "
           "ScriptLanguage=\"PascalScript\" ScriptText.Text=\"begin&#13;&#10;&#13;&#10;end.\" PropData=\"" +
           VariablesPropData() +
           "\">\r\n"
           "  <TfrxDataPage Name=\"Data\" Height=\"1000\" Left=\"0\" Top=\"0\" Width=\"1000\"/>\r\n"
           "  <TfrxReportPage Name=\"Page1\" PaperWidth=\"70\" PaperHeight=\"40\" PaperSize=\"256\" "
           "LeftMargin=\"1\" RightMargin=\"1\" TopMargin=\"1\" BottomMargin=\"1\" ColumnWidth=\"0\" "
           "ColumnPositions.Text=\"\" HGuides.Text=\"\" VGuides.Text=\"\">\r\n"
           "    <TfrxReportTitle Name=\"ReportTitle1\" Height=\"37,79532\" Left=\"0\" Top=\"18,89765\" "
           "Width=\"257,00804\">\r\n"
           "      <TfrxPictureView Name=\"" +
           Utf8ToCp1251("Логотип") +
           "\" Left=\"26,45671\" Top=\"1,88976\" Width=\"34\" Height=\"34\" ShowHint=\"False\" "
           "Picture.PropData=\"" +
           BlackBitmapPropData() +
           "\"/>\r\n"
           "    </TfrxReportTitle>\r\n"
           "    <TfrxMasterData Name=\"MasterData1\" Height=\"98,26778\" Left=\"0\" Top=\"79,37013\" "
           "Width=\"257,00804\" ColumnWidth=\"0\" ColumnGap=\"0\" RowCount=\"1\">\r\n"
           "      <TfrxMemoView Name=\"" +
           Utf8ToCp1251("ДатаНК") +
           "\" Left=\"0\" Top=\"0\" Width=\"257\" Height=\"26,45671\" ShowHint=\"False\" "
           "Font.Charset=\"204\" "
           "Font.Color=\"0\" Font.Height=\"-16\" Font.Name=\"Arial\" Font.Style=\"1\" HAlign=\"haCenter\" "
           "ParentFont=\"False\" VAlign=\"vaCenter\" Text=\"Дата [DATE].[MONTH].[YEAR] НК [NCOMP]\"/>\r\n"
           "      <TfrxBarCodeView Name=\"BarCode1\" Left=\"18,89765\" Top=\"30,23624\" Width=\"219\" "
           "Height=\"64\" ShowHint=\"False\" BarType=\"bcCode39\" Expression=\"\" Rotation=\"0\" "
           "Text=\"123456789012345\" WideBarRatio=\"2\" Zoom=\"1\" Font.Charset=\"1\" Font.Color=\"0\" "
           "Font.Height=\"-12\" Font.Name=\"Arial\" Font.Style=\"0\"/>\r\n"
           "    </TfrxMasterData>\r\n"
           "  </TfrxReportPage>\r\n"
           "</TfrxReport>\r\n";
}

class OlderTemplateTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        dir_.WriteFile("old.fr3", OlderTemplate());
        ASSERT_TRUE(ReadFr3File(dir_.File("old.fr3"), &layout_, &error)) << error;
        values_.imei = "356938035643809";
        values_.kitNumber = "000041";
        values_.year = 2026;
        values_.month = 2;
        values_.day = 7;
    }

    test::TempDir dir_;
    LabelLayout layout_;
    LabelValues values_;
};

TEST_F(OlderTemplateTest, ReadsBothEncodingsVariablesAndBands) {
    EXPECT_EQ(layout_.version, "4.9.72");
    EXPECT_EQ(layout_.printer, "По умолчанию");
    ASSERT_EQ(layout_.variables.size(), 7u);
    EXPECT_EQ(layout_.variables[0].name, " Стенд");
    EXPECT_EQ(layout_.variables[1].name, "NCOMP");
    EXPECT_EQ(layout_.variables[6].name, "DATE");
    ASSERT_EQ(layout_.objects.size(), 3u);
    const LabelObject* memo = layout_.FindObject("ДатаНК");
    ASSERT_NE(memo, nullptr);
    EXPECT_EQ(memo->text, "Дата [DATE].[MONTH].[YEAR] НК [NCOMP]");
    EXPECT_NEAR(memo->top, 37.79532, 1e-9); // below the title band
    EXPECT_EQ(memo->font.style, kFontBold);
    const LabelObject* bar = layout_.FindObject("BarCode1");
    ASSERT_NE(bar, nullptr);
    EXPECT_NEAR(bar->top, 37.79532 + 30.23624, 1e-9);
    EXPECT_NEAR(bar->left, 18.89765, 1e-9);
    const LabelObject* picture = layout_.FindObject("Логотип");
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(PictureImage(*picture).size(), QSize(34, 34));
}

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
    for (int y = pic.top() + 2; y < pic.bottom() - 2; ++y)
        for (int x = pic.left() + 2; x < pic.right() - 2; ++x)
            dark += qGray(image.pixel(x, y)) < 64 ? 1 : 0;
    EXPECT_GE(dark, (pic.width() - 5) * (pic.height() - 5));
    EXPECT_EQ(qGray(image.pixel(pic.left() - 3, pic.center().y())), 255);
}

TEST_F(OlderTemplateTest, MemoTextWithTheDateIsPrintedInTheMemoRectangle) {
    if (!test::ToolAvailable("pdftotext"))
        GTEST_SKIP() << "poppler-utils are not installed";
    std::string error, pdf;
    ASSERT_TRUE(PrintLabel(layout_, values_, "pdf:" + dir_.Path(), "old", &error, &pdf)) << error;
    std::string html;
    ASSERT_TRUE(test::RunCommand("pdftotext -bbox " + test::ShellQuote(pdf) + " -", &html));
    // Memo: 1 mm margin + 37.8 px (10 mm) from the top, 26.5 px (7 mm) high; in points.
    const double top = 11 * 72 / 25.4, bottom = 18 * 72 / 25.4;
    int found = 0;
    const std::regex word(
        R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
    for (auto it = std::sregex_iterator(html.begin(), html.end(), word); it != std::sregex_iterator(); ++it) {
        const std::string text = (*it)[5];
        if (text != "07.02.2026" && text != "000041" && text != "Дата")
            continue;
        ++found;
        EXPECT_GE(std::stod((*it)[2]), top) << text;
        EXPECT_LE(std::stod((*it)[4]), bottom) << text;
    }
    EXPECT_EQ(found, 3) << html;
}

} // namespace
} // namespace kelvo
