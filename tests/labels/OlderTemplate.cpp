/*
 * Builds the text of a template as the Windows stations wrote it, so the reader, renderer and
 * printer can be tested against it. Strings that stand in attributes are converted to
 * Windows-1251, while memo texts stay UTF-8. Three helpers build the binary PropData blobs as hex:
 * the report's variable list, a black bitmap picture and a picture with only a metafile header.
 * OlderTemplateText splices these together with the header's fixed snippets: the script, the
 * dataset and the check box. The names it uses are the ones the tests look objects up by.
 */
#include "OlderTemplate.h"

#include "labels/engine/PropData.h"
#include "settings/Cp1251.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>

namespace kelvo::test {
namespace {

// The length is written as one byte before the text, so only strings of up to 255 bytes fit.
std::string ShortString(const std::string& cp1251) {
    return std::string(1, static_cast<char>(cp1251.size())) + cp1251;
}

// Lowest byte first: 0x0102 becomes "\x02\x01\x00\x00".
std::string LittleEndian32(uint32_t n) {
    std::string s;
    for (int k = 0; k < 4; ++k)
        s += static_cast<char>((n >> (8 * k)) & 0xFF);
    return s;
}

// Holds the seven variable names, each written as a tag byte and a short string and followed by an
// empty string in the same form. The names are in Windows-1251, so the reader must convert them. "
// Стенд" keeps its leading space, which the test expects to survive.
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

// A 34 by 34 all-black picture is saved as BMP into memory. The test later expects exactly this
// size and every inner pixel dark.
std::string BlackBitmapPropData() {
    QImage image(34, 34, QImage::Format_RGB32);
    image.fill(Qt::black);
    QByteArray bmp;
    QBuffer buffer(&bmp);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    // The blob is the class name as a short string, then the 32-bit byte count of the BMP, then
    // the BMP itself.
    return BytesToHex(ShortString("TBitmap") + LittleEndian32(static_cast<uint32_t>(bmp.size())) +
                      std::string(bmp.constData(), static_cast<size_t>(bmp.size())));
}

// An enhanced metafile's header and nothing a picture decoder knows.
std::string MetafilePropData() {
    // Eight header bytes followed by 100 filler bytes, so the length prefix below is 108.
    const std::string emf = std::string("\x01\x00\x00\x00\x6C\x00\x00\x00", 8) + std::string(100, '\x11');
    return BytesToHex(ShortString("TMetafile") + LittleEndian32(static_cast<uint32_t>(emf.size())) + emf);
}

} // namespace

// The attributes use decimal commas ("37,79532") and CRLF line ends. The printer name and the
// three Russian object names go through Utf8ToCp1251, while the memo's Text attribute and the
// footer's Memo.UTF8W stay UTF-8. The bands have Top values of their own, but the tests expect the
// data band's objects to sit below the title band's height and the footer's objects at the foot of
// the page.
std::string OlderTemplateText() {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
           "<TfrxReport Version=\"4.9.72\" DotMatrixReport=\"False\" IniFile=\"\\Software\\Fast\" "
           "PreviewOptions.Buttons=\"4095\" PreviewOptions.Zoom=\"1\" PrintOptions.Printer=\"" +
           Utf8ToCp1251("По умолчанию") +
           "\" PrintOptions.PrintOnSheet=\"0\" ReportOptions.CreateDate=\"39876,5\" "
           "ScriptLanguage=\"PascalScript\" " +
           kOlderScript + " PropData=\"" + VariablesPropData() +
           "\">\r\n"
           "  " +
           kOlderDataset +
           "\r\n"
           "  <TfrxDataPage Name=\"Data\" Height=\"1000\" Left=\"0\" Top=\"0\" Width=\"1000\"/>\r\n"
           "  <TfrxReportPage Name=\"Page1\" PaperWidth=\"70\" PaperHeight=\"40\" PaperSize=\"256\" "
           "LeftMargin=\"1\" RightMargin=\"1\" TopMargin=\"1\" BottomMargin=\"1\" ColumnWidth=\"0\" "
           "ColumnPositions.Text=\"\" HGuides.Text=\"\" VGuides.Text=\"\">\r\n"
           "    <TfrxReportTitle Name=\"ReportTitle1\" Height=\"37,79532\" Left=\"0\" Top=\"18,89765\" "
           "Width=\"257,00804\">\r\n"
           "      <TfrxPictureView Name=\"" +
           Utf8ToCp1251(kOlderLogo) +
           "\" Left=\"26,45671\" Top=\"1,88976\" Width=\"34\" Height=\"34\" ShowHint=\"False\" "
           "Picture.PropData=\"" +
           BlackBitmapPropData() +
           "\"/>\r\n"
           "      <TfrxPictureView Name=\"" +
           Utf8ToCp1251(kOlderMetafile) +
           "\" Left=\"170\" Top=\"1,88976\" Width=\"60\" Height=\"34\" ShowHint=\"False\" "
           "Picture.PropData=\"" +
           MetafilePropData() +
           "\"/>\r\n"
           "      " +
           kOlderCheckBox +
           "\r\n"
           "    </TfrxReportTitle>\r\n"
           "    <TfrxMasterData Name=\"MasterData1\" Height=\"90\" Left=\"0\" Top=\"79,37013\" "
           "Width=\"257,00804\" ColumnWidth=\"0\" ColumnGap=\"0\" RowCount=\"1\">\r\n"
           "      <TfrxMemoView Name=\"" +
           Utf8ToCp1251(kOlderMemo) +
           "\" Left=\"0\" Top=\"0\" Width=\"257\" Height=\"26,45671\" ShowHint=\"False\" "
           "Font.Charset=\"204\" "
           "Font.Color=\"0\" Font.Height=\"-16\" Font.Name=\"Arial\" Font.Style=\"1\" HAlign=\"haCenter\" "
           "ParentFont=\"False\" VAlign=\"vaCenter\" Text=\"Дата [DATE].[MONTH].[YEAR] НК [NCOMP]\"/>\r\n"
           "      <TfrxBarCodeView Name=\"" +
           std::string(kOlderBarcode) +
           "\" Left=\"18,89765\" Top=\"30,23624\" Width=\"219\" "
           "Height=\"60\" ShowHint=\"False\" BarType=\"bcCode39\" Expression=\"\" Rotation=\"0\" "
           "Text=\"123456789012345\" WideBarRatio=\"2\" Zoom=\"1\" Font.Charset=\"1\" Font.Color=\"0\" "
           "Font.Height=\"-12\" Font.Name=\"Arial\" Font.Style=\"0\"/>\r\n"
           "    </TfrxMasterData>\r\n"
           "    <TfrxPageFooter Name=\"PageFooter1\" Height=\"15\" Left=\"0\" Top=\"200\" "
           "Width=\"257,00804\">\r\n"
           "      <TfrxMemoView Name=\"" +
           Utf8ToCp1251(kOlderFooterMemo) +
           "\" Left=\"0\" Top=\"2\" Width=\"257\" Height=\"12\" ShowHint=\"False\" Font.Charset=\"204\" "
           "Font.Color=\"0\" Font.Height=\"-9\" Font.Name=\"Arial\" Font.Style=\"0\" HAlign=\"haRight\" "
           "ParentFont=\"False\"><Memo.UTF8W>Сделано [YEAR]</Memo.UTF8W></TfrxMemoView>\r\n"
           "    </TfrxPageFooter>\r\n"
           "  </TfrxReportPage>\r\n"
           "</TfrxReport>\r\n";
}

} // namespace kelvo::test
