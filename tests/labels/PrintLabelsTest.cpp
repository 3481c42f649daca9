/*
 * Tests PrintLabels, which prints each template in the LabelReports list for one IMEI and kit
 * number, using the fixture's temporary data folder and settings file. A printer written as
 * "pdf:<folder>" puts a PDF into that folder, so the tests count and read the PDFs there; the file
 * name carries the template's name, the kit number and the IMEI. Each test fills LabelReports and
 * the settings before calling PrintLabels. It then checks the returned summary (printed and
 * skipped counts, per-label results, errors) against the files on disk. Checks that read a PDF
 * back need external tools and are skipped when those are absent.
 */
#include "ui/labels/PrintLabels.h"
#include "LabelFormsFixture.h"
#include "LabelTools.h"
#include "labels/LabelTemplates.h"
#include "ui/labels/TFormBarcode.h"

#include <QDir>

namespace kelvo {
namespace {

class PrintLabelsTest : public test::LabelFormsFixture {
protected:
    // The PDFs in a folder of the data folder.
    QStringList Pdfs(const std::string& folder) const {
        // Only regular files matching *.pdf are listed, sorted by name, so index 0 is
        // deterministic. A folder that was never created gives an empty list.
        return QDir(QString::fromStdString(dir_.File(folder))).entryList({"*.pdf"}, QDir::Files, QDir::Name);
    }
    std::string Pdf(const std::string& folder, const QString& name) const {
        return dir_.File(folder) + "/" + name.toStdString();
    }
};

// A listed template whose file was deleted counts as skipped, not as an error, and does not stop
// the other entry from printing.
TEST_F(PrintLabelsTest, TwoTemplatesWithOneFileMissingPrintOneLabel) {
    const std::string a = Template("A");
    const std::string gone = Template("B");
    LabelReports.SetEntry(a, "pdf:" + dir_.File("out"));
    LabelReports.SetEntry(gone, "pdf:" + dir_.File("out"));
    std::remove(gone.c_str());
    const LabelPrintSummary s = PrintLabels("356938035643809", "000041");
    EXPECT_EQ(s.printed, 1);
    EXPECT_EQ(s.skipped, 1);
    EXPECT_TRUE(s.errors.empty());
    // The file name is the template's base name, the kit number and the IMEI in that order: "A",
    // "000041", "356938035643809".
    ASSERT_EQ(Pdfs("out"), QStringList{"A 000041 356938035643809.pdf"});
    EXPECT_EQ(LabelReports.Count(), 2); // printing leaves the list alone
    // The file and list checks above have already run when this skip fires, so only the content
    // checks depend on the tools.
    if (!test::ToolAvailable("pdftotext") || !test::ToolAvailable("zbarimg"))
        GTEST_SKIP() << "poppler-utils or zbar-tools are not installed";
    const std::string pdf = Pdf("out", Pdfs("out")[0]);
    EXPECT_NE(test::PdfText(pdf).find("000041"), std::string::npos);
    // The page is rasterised at 300 dpi, and the decoded barcode must equal the IMEI, not the kit
    // number.
    EXPECT_EQ(test::DecodeBarcodes(test::PdfToPng(pdf, 300)), "356938035643809");
}

// The steps trace the printer order: the entry's printer wins, then the Printer setting, then the
// printer stored in the layout. An empty string counts as not set.
TEST_F(PrintLabelsTest, EntryPrinterThenPrinterSettingThenLayoutPrinter) {
    const std::string own = Template("Own", "pdf:" + dir_.File("layout"));
    LabelReports.SetEntry(own, "");
    WriteText(*IniFile, Keys::Printer, "pdf:" + dir_.File("setting"));
    // The entry is empty and the setting is set, so the setting's folder gets the PDF and the
    // layout's folder stays empty.
    EXPECT_EQ(PrintLabels("1", "000001").printed, 1);
    EXPECT_EQ(Pdfs("setting").size(), 1);
    EXPECT_EQ(Pdfs("layout").size(), 0);

    WriteText(*IniFile, Keys::Printer, "");
    // With both the entry and the setting empty, the layout's own printer is used, giving the
    // layout folder its first file.
    EXPECT_EQ(PrintLabels("1", "000002").printed, 1);
    EXPECT_EQ(Pdfs("layout").size(), 1);

    LabelReports.SetEntry(own, "pdf:" + dir_.File("entry"));
    WriteText(*IniFile, Keys::Printer, "pdf:" + dir_.File("setting"));
    // A non-empty entry overrides a set Printer setting.
    EXPECT_EQ(PrintLabels("1", "000003").printed, 1);
    EXPECT_EQ(Pdfs("entry").size(), 1);

    // A printer that is not installed leaves the choice to the layout's printer.
    LabelReports.SetEntry(own, "No such printer");
    EXPECT_EQ(PrintLabels("1", "000004").printed, 1);
    // The setting still names a folder here, yet the unknown entry falls through to the layout's
    // printer, not to the setting. The layout folder goes from one file (kit 000002) to two.
    EXPECT_EQ(Pdfs("layout").size(), 2);
}

// The kit number "7" must appear unpadded. The absence of "000007" shows it is not zero-padded to
// six digits.
TEST_F(PrintLabelsTest, TheKitNumberTextIsPrintedAsGiven) {
    if (!test::ToolAvailable("pdftotext"))
        GTEST_SKIP() << "poppler-utils are not installed";
    LabelReports.SetEntry(Template("K"), "pdf:" + dir_.File("out"));
    ASSERT_EQ(PrintLabels("356938035643809", "7").printed, 1);
    const std::string text = test::PdfText(Pdf("out", Pdfs("out")[0]));
    EXPECT_NE(text.find("7"), std::string::npos);
    EXPECT_EQ(text.find("000007"), std::string::npos);
}

// EAN-13 carries digits only, so an IMEI with letters cannot be encoded. The label is reported as
// not printed and no PDF appears.
TEST_F(PrintLabelsTest, ABarcodeThatCannotCarryTheImeiIsNotPrintedAndSaysWhy) {
    LabelLayout l = DefaultLabelLayout();
    l.FindObject("BarCode")->barType = "bcCodeEAN13";
    const std::string path = dir_.File("ean.fr3");
    ASSERT_TRUE(WriteFr3File(path, l, nullptr));
    LabelReports.SetEntry(path, "pdf:" + dir_.File("out"));
    const LabelPrintSummary s = PrintLabels("IMEI-ABC", "000001");
    EXPECT_EQ(s.printed, 0);
    ASSERT_EQ(s.labels.size(), 1u);
    EXPECT_FALSE(s.labels[0].printed);
    // The reason once, after the template's name.
    const std::string text = LabelNotPrintedText(s.labels[0]);
    // rfind with start 0 returning 0 means the text begins with this prefix. The encoder's own
    // message after the last colon is not pinned.
    EXPECT_EQ(
        text.rfind("Этикетка не напечатана: ean: штрих-код 'BarCode': данные 'IMEI-ABC' не кодируются: ", 0),
        0u)
        << text;
    // The text is UTF-8 with two bytes per Cyrillic letter, so "не напечатана" starts at byte 17
    // and ends at byte 42. A search from byte 30 begins inside that first occurrence, so any hit
    // would be a repeat.
    EXPECT_EQ(text.find("не напечатана", 30), std::string::npos) << text;
    // errors holds one line per failed label, in the form "template: reason".
    EXPECT_EQ(s.errors, std::vector<std::string>{s.labels[0].templateName + ": " + s.labels[0].reason});
    EXPECT_TRUE(Pdfs("out").isEmpty());
}

TEST_F(PrintLabelsTest, AnEmptyListPrintsNothing) {
    // Templates in the data folder and a printer in the settings are not
    // enough: only the list's entries print.
    Template("Unlisted", "pdf:" + dir_.File("layout"));
    WriteText(*IniFile, Keys::Printer, "pdf:" + dir_.File("setting"));
    // Template() creates a file without adding a list entry, as this zero count confirms.
    ASSERT_EQ(LabelReports.Count(), 0);
    const LabelPrintSummary s = PrintLabels("356938035643809", "000001");
    EXPECT_EQ(s.printed, 0);
    EXPECT_EQ(s.skipped, 0);
    EXPECT_TRUE(s.labels.empty());
    EXPECT_TRUE(s.errors.empty());
    EXPECT_TRUE(Pdfs("setting").isEmpty());
    EXPECT_TRUE(Pdfs("layout").isEmpty());
}

// "VerifyLabels" turns the check before printing off; "PdfDpi" chooses the
// file printer's resolution (203 dpi unless set, and when set out of range).
TEST_F(PrintLabelsTest, SettingsChooseTheCheckAndThePdfResolution) {
    LabelLayout l = DefaultLabelLayout();
    const LabelObject bar = *l.FindObject("BarCode");
    LabelObject box; // black over the middle of the bars
    box.kind = LabelObjectKind::Shape;
    // Integer thirds: for a bar 300 wide, the box spans 100 to 200 from the bar's left edge, the
    // full bar height.
    box.left = bar.left + bar.width / 3;
    box.top = bar.top;
    box.width = bar.width / 3;
    box.height = bar.height;
    box.fillColor = 0;
    l.objects.push_back(box);
    const std::string covered = dir_.File("covered.fr3");
    ASSERT_TRUE(WriteFr3File(covered, l, nullptr));
    const std::string printer = "pdf:" + dir_.File("out");
    LabelReports.SetEntry(covered, printer);
    LabelPrintSummary s = PrintLabels("356938035643809", "000001");
    ASSERT_EQ(s.labels.size(), 1u);
    EXPECT_FALSE(s.labels[0].printed);
    // The check before printing rejects the covered barcode, so nothing is written.
    EXPECT_EQ(s.labels[0].reason, "штрих-код 'BarCode' не читается");
    EXPECT_TRUE(Pdfs("out").isEmpty());
    // With the check turned off, the same covered layout prints.
    WriteBool(*IniFile, Keys::VerifyLabels, false);
    s = PrintLabels("356938035643809", "000002");
    EXPECT_EQ(s.printed, 1);
    EXPECT_EQ(Pdfs("out").size(), 1);

    const std::string plain = Template("plain");
    // Without a setting the result is 203; 300 is used as given; 100000 is out of range and falls
    // back to 203. Settings persist between iterations, so the 0 case must come first, before any
    // PdfDpi is written.
    for (const auto& [setting, dpi] : {std::pair<int, int>{0, 203}, {300, 300}, {100000, 203}}) {
        if (setting != 0)
            WriteInt(*IniFile, Keys::PdfDpi, setting);
        // Printing through a preview-mode form with PrintNow exposes the resolution in LastResult,
        // which the PrintLabels summary does not carry.
        TFormBarcode form(nullptr, TFormBarcode::ModePreview, "000001", "356938035643809", printer, plain);
        ASSERT_TRUE(form.PrintNow()) << form.LastError();
        EXPECT_EQ(form.LastResult().dpi, dpi) << setting;
    }
}

} // namespace
} // namespace kelvo
