/*
 * Tests the TFormBarcode dialog, which opens or creates a label template, fills its barcodes with
 * the IMEI and kit number, previews it, and prints or opens the designer. The constructor takes
 * parent, mode, kit number, IMEI, printer and template path; an empty path makes it create a new
 * template. Tests run on the fixture's temporary data folder and settings. A modal dialog the form
 * opens is answered by a WhenModalShown callback registered before the triggering action, because
 * the modal call blocks until it closes.
 */
#include "ui/labels/TFormBarcode.h"
#include "LabelFormsFixture.h"
#include "labels/engine/Fr3Reader.h"
#include "ui/labels/LabelPreview.h"
#include "ui/labels/TFormLabelDesigner.h"

#include <QApplication>
#include <QFileInfo>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTest>

namespace kelvo {
namespace {

using test::LabelFormsFixture;
using TFormBarcodeTest = LabelFormsFixture;

// With "Этикетка 1.fr3" taken, the empty path makes the form create "Этикетка 2.fr3" from the
// default layout. The file keeps the sample barcode text, while the in-memory layout carries the
// IMEI passed in.
TEST_F(TFormBarcodeTest, ANewTemplateIsCreatedFromTheDefaultLayoutWithTheNextFreeNumber) {
    dir_.WriteFile("Этикетка 1.fr3", "");
    TFormBarcode form(nullptr, TFormBarcode::ModePreview, "000001", "000000000000000", "", "");
    EXPECT_EQ(form.FileName(), dir_.File("Этикетка 2.fr3"));
    LabelLayout stored;
    ASSERT_TRUE(ReadFr3File(form.FileName(), &stored, nullptr));
    EXPECT_TRUE(stored == DefaultLabelLayout());
    EXPECT_EQ(stored.FindObject("BarCode")->text, "123456789012345"); // the sample stays in the file
    EXPECT_EQ(form.Layout().FindObject("BarCode")->text, "000000000000000");
    EXPECT_EQ(form.windowTitle(), QString::fromUtf8("Штрих-код этикетка"));
    EXPECT_EQ(form.findChild<QPushButton*>("BitBtnPrint")->text(), QString::fromUtf8("Печать"));
    EXPECT_EQ(form.findChild<QPushButton*>("BitBtnEdit")->text(), QString::fromUtf8("Редактирование"));
    EXPECT_FALSE(form.findChild<LabelPreview*>("Preview")->Image().isNull());
}

TEST_F(TFormBarcodeTest, BarcodesAreFilledByName) {
    LabelLayout l = DefaultLabelLayout();
    LabelObject bar = *l.FindObject("BarCode");
    // Only BarCode, BarCode1 and BarCode4 receive the IMEI, and BarCodeNComp receives the kit
    // number. BarCode5 and lowercase "barcode" keep the sample, and the memo named BarCode2 is
    // untouched. Matching is by exact, case-sensitive name.
    for (const char* name : {"BarCode1", "BarCode4", "BarCode5", "BarCodeNComp", "barcode"}) {
        bar.name = name;
        l.objects.push_back(bar);
    }
    LabelObject memo = *l.FindObject("NCOMP");
    memo.name = "BarCode2";
    memo.text = "memo";
    l.objects.push_back(memo);
    const std::string path = dir_.File("names.fr3");
    ASSERT_TRUE(WriteFr3File(path, l, nullptr));
    TFormBarcode form(nullptr, TFormBarcode::ModePreview, "000041", "356938035643809", "", path);
    const LabelLayout& f = form.Layout();
    for (const char* name : {"BarCode", "BarCode1", "BarCode4"})
        EXPECT_EQ(f.FindObject(name)->text, "356938035643809") << name;
    EXPECT_EQ(f.FindObject("BarCodeNComp")->text, "000041");
    EXPECT_EQ(f.FindObject("BarCode5")->text, "123456789012345");
    EXPECT_EQ(f.FindObject("barcode")->text, "123456789012345");
    EXPECT_EQ(f.FindObject("BarCode2")->text, "memo");
}

// The unreadable file is left as it was. Printing is refused with an error that names the path,
// and the Print button is disabled.
TEST_F(TFormBarcodeTest, AnUnreadableTemplateIsNeitherOverwrittenNorPrinted) {
    dir_.WriteFile("bad.fr3", "not a template");
    TFormBarcode form(nullptr, TFormBarcode::ModePreview, "1", "2", "pdf:" + dir_.File("out"),
                      dir_.File("bad.fr3"));
    EXPECT_FALSE(form.Opened());
    EXPECT_FALSE(form.PrintNow());
    EXPECT_NE(form.LastError().find(dir_.File("bad.fr3")), std::string::npos);
    EXPECT_EQ(dir_.ReadFile("bad.fr3"), "not a template");
    EXPECT_FALSE(form.findChild<QPushButton*>("BitBtnPrint")->isEnabled());
}

// After PrintNow, Busy is false again and the caption holds the printer string exactly.
TEST_F(TFormBarcodeTest, PrintNowCaptionShowsThePrinterAndBusyIsClearedAfterwards) {
    const std::string out = "pdf:" + dir_.File("out");
    TFormBarcode form(nullptr, TFormBarcode::ModePreview, "000041", "356938035643809", out, Template("L"));
    ASSERT_TRUE(form.PrintNow()) << form.LastError();
    EXPECT_FALSE(form.Busy());
    EXPECT_EQ(form.windowTitle().toStdString(), out);
    EXPECT_EQ(form.OutputFile(), dir_.File("out") + "/L 000041 356938035643809.pdf");
}

// Accepting the print dialog prints a PDF and closes the form with Accepted.
TEST_F(TFormBarcodeTest, PrintButtonPrintsThroughThePrintDialogAndCloses) {
    const std::string out = dir_.File("dialog");
    TFormBarcode form(nullptr, TFormBarcode::ModePreview, "000041", "356938035643809", "pdf:" + out,
                      Template("G"));
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    bool accepted = false;
    WhenModalShown<QPrintDialog>([&accepted](QPrintDialog* dialog) {
        dialog->accept();
        // The PDF output format shows the dialog's printer was set up from the "pdf:" printer
        // string.
        accepted = dialog->printer()->outputFormat() == QPrinter::PdfFormat;
    });
    QTest::mouseClick(form.findChild<QPushButton*>("BitBtnPrint"), Qt::LeftButton);
    EXPECT_TRUE(accepted);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(out + "/G 000041 356938035643809.pdf")));
}

// F3 opens the designer modally; rejecting it returns to the still-visible form. Escape then
// closes the form as Rejected.
TEST_F(TFormBarcodeTest, EscClosesAndF3OpensTheDesigner) {
    TFormBarcode form(nullptr, TFormBarcode::ModePreview, "1", "2", "", Template("K"));
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    int closed = 0;
    WhenModalShown<TFormLabelDesigner>([&closed](TFormLabelDesigner* designer) {
        ++closed;
        designer->reject();
    });
    QTest::keyClick(&form, Qt::Key_F3);
    EXPECT_EQ(closed, 1);
    EXPECT_TRUE(form.isVisible());
    QTest::keyClick(&form, Qt::Key_Escape);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.result(), QDialog::Rejected);
}

// In design mode, exec opens the designer straight away, and the form is hidden once the designer
// is rejected.
TEST_F(TFormBarcodeTest, DesignModeOpensTheDesignerAndClosesWithIt) {
    TFormBarcode form(nullptr, TFormBarcode::ModeDesign, "1", "2", "", Template("D"));
    ASSERT_TRUE(form.Opened()) << form.LastError();
    int closed = 0;
    WhenModalShown<TFormLabelDesigner>([&closed](TFormLabelDesigner* designer) {
        ++closed;
        designer->reject();
    });
    form.exec();
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(form.isVisible());
}

// By the end of the inner scope, the first form's size is in the FormBarcode section of the
// settings.
TEST_F(TFormBarcodeTest, PositionIsStoredAndRestored) {
    {
        TFormBarcode form(nullptr, TFormBarcode::ModePreview, "1", "2", "", Template("P"));
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        form.resize(611, 433);
        form.hide();
    }
    EXPECT_EQ(IniFile->ReadInteger("FormBarcode", "Width", 0), 611);
    EXPECT_EQ(IniFile->ReadInteger("FormBarcode", "Height", 0), 433);
    // P.fr3 is the file Template("P") created, so the second form opens the same template and
    // starts at the stored size.
    TFormBarcode again(nullptr, TFormBarcode::ModePreview, "1", "2", "", dir_.File("P.fr3"));
    EXPECT_EQ(again.width(), 611);
    EXPECT_EQ(again.height(), 433);
}

} // namespace
} // namespace kelvo
