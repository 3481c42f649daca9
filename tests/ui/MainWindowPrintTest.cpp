// The main window's print commands: the automatic print after a passed
// board, the print button with and without templates, labels for typed
// values, and the demo's print list on a file printer.
#include "labels/LABEL_REPORT_LIST.h"
#include "labels/LabelTools.h"
#include "labels/OlderTemplate.h"
#include "labels/engine/DefaultLayout.h"
#include "labels/engine/Fr3Reader.h"
#include "labels/engine/Fr3Writer.h"
#include "labels/engine/LabelPrinting.h"
#include "labels/engine/LabelRenderer.h"
#include "support/WaitUntil.h"
#include "ui/DemoLabels.h"
#include "ui/WindowFixture.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <unistd.h>

namespace kelvo::test {
namespace {

using Lines = std::vector<std::string>;
namespace fs = std::filesystem;

// Builds on WindowFixture's temp folder, simulated stand and settings file; every PDF the tests
// count is written into LabelFolder().
class MainWindowPrint : public WindowFixture {
protected:
    std::string LabelFolder() const { return dir.Path() + "labels"; }

    // The demo's set-up: a default template printed into LabelFolder() and
    // automatic printing on.
    void PrepareLabels() {
        std::string error;
        ASSERT_TRUE(PrepareDemoLabels(dir.Path(), LabelFolder(), dir.File(IniName()), &error)) << error;
    }

    // Full paths of the PDF files printed so far, sorted.
    std::vector<std::string> Pdfs() const {
        std::vector<std::string> files;
        // With the error_code overload, a folder that does not exist yet gives an empty list
        // instead of an exception, so tests can poll before the first print.
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(LabelFolder(), ec))
            if (entry.path().extension() == ".pdf")
                files.push_back(entry.path().string());
        // Sorted because directory order is unspecified, so front() is the same file on every run.
        std::sort(files.begin(), files.end());
        return files;
    }

    // Runs the simulated stand through a passed test up to the IMEI's
    // arrival; the new board's IMEI.
    std::string PassBoard() {
        // The stage is set before the state, and each later stage is awaited in LastStatus[2]
        // before the next one is sent, so the window sees every stage in order.
        sim->SetStage(1);
        sim->SetState(20);
        EXPECT_TRUE(WaitState(20));
        for (uint8_t stage : {3, 7, 10}) {
            sim->SetStage(stage);
            EXPECT_TRUE(PumpUntil([&] { return window->LastStatus[2] == stage; }));
        }
        // The new IMEI is made before state 31, so the IMEI read after the pass is this one; the
        // wait on LabelIMEI confirms that it arrived.
        const std::string imei = sim->NewImei();
        sim->SetState(31);
        EXPECT_TRUE(PumpUntil([&] { return window->LabelIMEI->text().toStdString() == "IMEI: " + imei; }));
        return imei;
    }

    // Arms a handler for the next modal dialog that types text into its Edit1 field and presses
    // Return; next runs first, so a nested Answer is armed for the dialog that opens after this
    // one.
    static void Answer(const std::string& text, std::function<void()> next = {}) {
        WhenModal([text, next](QWidget* dialog) {
            if (next)
                next();
            auto* edit = dialog->findChild<QLineEdit*>("Edit1");
            edit->setText(QString::fromStdString(text));
            QTest::keyClick(edit, Qt::Key_Return);
        });
    }
};

// The label is checked three ways: the PDF count, the barcode decoded from a 300 dpi render, and
// the printed text.
TEST_F(MainWindowPrint, PassedBoardPrintsItsLabelOnceAndAdvancesTheKitNumber) {
    if (!ToolAvailable("pdftoppm") || !ToolAvailable("zbarimg") || !ToolAvailable("pdftotext"))
        GTEST_SKIP() << "pdftoppm, pdftotext or zbarimg missing";
    PrepareLabels();
    WriteInt(Ini(), Keys::NComp, 41);
    sim->SetState(255);
    OpenWindow();
    ASSERT_TRUE(WaitState(255));
    EXPECT_TRUE(window->CheckBoxAuto->isChecked());

    const std::string imei = PassBoard();
    ASSERT_TRUE(PumpUntil([&] { return Pdfs().size() == 1; }));
    ASSERT_TRUE(WaitRecords(3));
    EXPECT_EQ(History(), (Lines{"Запуск приложения", "Тестирование", "Тестирование завершено УСПЕШНО",
                                "IMEI: " + imei, "Печать этикеток IMEI: " + imei + " НК: 000041"}));
    // The counter is 42 while the label shows 000041: the number is printed first and then
    // advanced.
    EXPECT_EQ(window->GetNComp(), 42) << "one print for one IMEI arrival";
    EXPECT_EQ(window->LabelNK->text(), "НК: 000042");
    EXPECT_EQ(Saved()->ReadInteger("SETUP", "NComp", -1), 42) << "saved at once";
    EXPECT_EQ(Pdfs().size(), 1u);

    const std::string pdf = Pdfs().front();
    const std::string png = PdfToPng(pdf, 300);
    ASSERT_FALSE(png.empty()) << pdf;
    EXPECT_EQ(DecodeBarcodes(png), imei);
    EXPECT_NE(PdfText(pdf).find("000041"), std::string::npos) << "the kit number as printed";
}

// prints is the expected outcome for the two flags.
struct AutoPrintCase {
    bool autoPrint;
    bool pending;
    bool prints;
};

// Lets googletest name a failing case by its two flags instead of dumping the struct's bytes.
void PrintTo(const AutoPrintCase& c, std::ostream* os) {
    *os << "AutoPrint " << c.autoPrint << ", PrintPending " << c.pending;
}

class ImeiArrival : public MainWindowPrint, public ::testing::WithParamInterface<AutoPrintCase> {};

// The IMEI arrives as the worker delivers it; a board whose print is not
// armed (a new test or a fault came between) gets no second label.
TEST_P(ImeiArrival, PrintsOnlyWhenArmedAndAutomatic) {
    const AutoPrintCase& c = GetParam();
    PrepareLabels();
    WriteBool(Ini(), Keys::AutoPrint, c.autoPrint);
    WriteInt(Ini(), Keys::NComp, 7);
    sim->SetState(255);
    OpenWindow();
    ASSERT_TRUE(WaitState(255));
    // The flag is set directly and ShowImei is called synchronously, so the stand plays no part
    // and only the two flags decide.
    window->PrintPending = c.pending;
    const std::string imei = "358476114357612";
    window->ShowImei(imei);

    // The IMEI line is always logged; the print line and the step of NComp from 7 to 8 come only
    // when the case prints.
    Lines history{"Запуск приложения", "IMEI: " + imei};
    if (c.prints)
        history.push_back("Печать этикеток IMEI: " + imei + " НК: 000007");
    EXPECT_EQ(History(), history);
    EXPECT_EQ(window->GetNComp(), c.prints ? 8 : 7);
    EXPECT_EQ(Pdfs().size(), c.prints ? 1u : 0u);
    EXPECT_EQ(window->PrintPending, c.pending) << "printing leaves the flag alone";
    EXPECT_EQ(window->LabelIMEI->text().toStdString(), "IMEI: " + imei);
}

// Only with both flags true does a label print; with either one false, NComp stays 7 and no PDF
// appears.
INSTANTIATE_TEST_SUITE_P(Cases, ImeiArrival,
                         ::testing::Values(AutoPrintCase{true, true, true}, AutoPrintCase{true, false, false},
                                           AutoPrintCase{false, true, false}));

// After the passed board's print, PrintPending is still true; stage 3 clears it, and the same IMEI
// arriving again then prints nothing.
TEST_F(MainWindowPrint, NewTestAfterThePrintDisarmsItForTheSameBoard) {
    PrepareLabels();
    sim->SetState(255);
    OpenWindow();
    ASSERT_TRUE(WaitState(255));
    const std::string imei = PassBoard();
    ASSERT_TRUE(PumpUntil([&] { return Pdfs().size() == 1; }));
    EXPECT_TRUE(window->PrintPending);

    sim->SetStage(3);
    ASSERT_TRUE(PumpUntil([&] { return !window->PrintPending; }));
    window->ShowImei(imei);
    ASSERT_TRUE(WaitRecords(2));
    EXPECT_EQ(Pdfs().size(), 1u);
    // 2 means the counter was advanced exactly once, by the first print.
    EXPECT_EQ(window->GetNComp(), 2);
    const Lines history = History();
    EXPECT_EQ(std::count_if(history.begin(), history.end(),
                            [](const std::string& l) { return l.rfind("Печать этикеток", 0) == 0; }),
              1);
}

// With no templates loaded, the print command still logs the line, advances the number and saves
// it; the button, the mPrint action and mPrintClick each advance it.
TEST_F(MainWindowPrint, PrintCommandWithoutTemplatesStillAdvancesTheKitNumber) {
    WriteInt(Ini(), Keys::NComp, 41);
    OpenWindow();
    ASSERT_EQ(LabelReports.Count(), 0);
    window->ButtonPrint->click();
    EXPECT_EQ(History(), (Lines{"Запуск приложения", "Печать этикеток IMEI: 000000000000000 НК: 000041"}));
    EXPECT_EQ(window->LabelNK->text(), "НК: 000042");
    EXPECT_EQ(Saved()->ReadInteger("SETUP", "NComp", -1), 42);

    window->mPrint->trigger();
    EXPECT_EQ(window->GetNComp(), 43);

    // Stepping INT32_MAX by one gives INT32_MIN, not an overflow error or a clamp.
    window->SetNComp(INT32_MAX);
    window->mPrintClick();
    EXPECT_EQ(window->GetNComp(), INT32_MIN) << "wraps like a 32-bit counter";
}

// mBarCode asks twice, first for the IMEI and then for the kit number, so the second Answer is
// armed from inside the first.
TEST_F(MainWindowPrint, LabelForTypedValuesLeavesTheStoredOnesAlone) {
    PrepareLabels();
    WriteInt(Ini(), Keys::NComp, 41);
    OpenWindow();
    const Lines historyBefore = History();
    Answer("123456789012345", [] { Answer("7"); });
    window->mBarCode->trigger();
    ASSERT_EQ(Pdfs().size(), 1u);
    // The file name carries the template name, the typed kit number and the typed IMEI, while the
    // stored number, the IMEI and the history stay as they were.
    EXPECT_NE(Pdfs().front().find("Этикетка 1 7 123456789012345.pdf"), std::string::npos)
        << Pdfs().front() << ": the kit number as typed";
    EXPECT_EQ(window->GetNComp(), 41);
    EXPECT_EQ(window->GetImei(), "000000000000000");
    EXPECT_EQ(History(), historyBefore);

    // Escape on the first dialog cancels: no second prompt and no new file.
    WhenModal([](QWidget* dialog) { QTest::keyClick(dialog, Qt::Key_Escape); });
    window->mBarCodeClick();
    EXPECT_EQ(Pdfs().size(), 1u) << "cancelled";
}

// A plain file named blocked sits where the pdf: target folder should be created, so creating that
// folder fails.
TEST_F(MainWindowPrint, LabelThatDoesNotPrintIsShown) {
    const std::string file = dir.File("Этикетка 1.fr3");
    std::string error;
    ASSERT_TRUE(WriteFr3File(file, DefaultLabelLayout(), &error)) << error;
    ASSERT_TRUE(dir.WriteFile("blocked", "a file where the label folder should be"));
    LABEL_REPORT_LIST list;
    list.SetEntry(file, "pdf:" + dir.File("blocked"));
    ASSERT_TRUE(list.SaveTo(dir.File(kReportsFileName)));
    OpenWindow();
    window->mPrintClick();
    const std::string text =
        "Этикетка не напечатана: Этикетка 1: Не удалось создать папку '" + dir.File("blocked") + "'";
    const Lines messages = Messages();
    ASSERT_FALSE(messages.empty());
    // The failure is shown as the last message and also written to the history log.
    EXPECT_EQ(messages.back(), text);
    EXPECT_EQ(History().back(), text);
    // The number still advances to 2 even though no label printed.
    EXPECT_EQ(window->GetNComp(), 2);
}

// Queues of the PDF printer whose drivers declare the resolutions of the
// common label printers (scripts/start-cups.sh adds them).
class MainWindowCupsPrint : public MainWindowPrint {
protected:
    // Skips the test when the queue or the tools are missing.
    bool Ready(const std::string& queue) {
        // Returns false so the caller skips when the queue or any of the three tools is missing.
        const std::vector<std::string> printers = InstalledPrinters();
        if (std::find(printers.begin(), printers.end(), queue) == printers.end())
            return false;
        return ToolAvailable("zbarimg") && ToolAvailable("pdftoppm") && ToolAvailable("pdftotext");
    }
    // A name no other job has, so this test's PDFs and jobs are told apart.
    static std::string Token() {
        // The pid keeps test processes apart and the random part keeps tests within one process
        // apart, since WaitForCupsPdf finds files by name.
        return "kelvo" + std::to_string(::getpid()) + "x" + std::to_string(std::rand() % 100000);
    }
    // The print list, saved where the window loads it.
    void SaveList(const std::vector<std::string>& templates, const std::string& queue) {
        // Every template is sent to the same queue.
        LABEL_REPORT_LIST list;
        for (const std::string& t : templates)
            list.SetEntry(t, queue);
        ASSERT_TRUE(list.SaveTo(dir.File(kReportsFileName)));
    }
};

class PassedBoardOnLabelPrinter : public MainWindowCupsPrint, public ::testing::WithParamInterface<int> {};

// The default template and an older one print after a passed board; read at
// the printer's resolution without smoothing, each barcode has one narrow and
// one wide width of bars and of spaces, in whole dots, and scans as the IMEI.
TEST_P(PassedBoardOnLabelPrinter, BarsFallOnThePrintersDotsAndScan) {
    const int dpi = GetParam();
    // For example, 203 gives the queue KelvoPDF203.
    const std::string queue = "KelvoPDF" + std::to_string(dpi);
    if (!Ready(queue))
        GTEST_SKIP() << "no CUPS queue " << queue << " (scripts/start-cups.sh), zbar-tools or poppler-utils";
    const std::string token = Token();
    const std::string fresh = dir.File(token + "new.fr3");
    const std::string older = dir.File(token + "old.fr3");
    std::string error;
    ASSERT_TRUE(WriteFr3File(fresh, DefaultLabelLayout(), &error)) << error;
    // The older template is written as its raw text, not through WriteFr3File.
    ASSERT_TRUE(dir.WriteFile(token + "old.fr3", OlderTemplateText()));
    SaveList({fresh, older}, queue);
    WriteBool(Ini(), Keys::AutoPrint, true);
    // Debug output is turned on so that the line about the skipped picture reaches ListBoxDbg,
    // which is checked at the end.
    WriteBool(Ini(), Keys::Debug, true);
    WriteBool(Ini(), Keys::PanelDbg, true);
    WriteInt(Ini(), Keys::NComp, 41);
    sim->SetState(255);
    OpenWindow();
    ASSERT_TRUE(WaitState(255));

    const std::string imei = PassBoard();
    // Each template is paired with the name of its barcode object, so the right rectangle is
    // measured.
    for (const auto& [file, barcode] :
         {std::pair<std::string, std::string>{fresh, "BarCode"}, {older, kOlderBarcode}}) {
        SCOPED_TRACE(file);
        const std::string name = fs::path(file).stem().string();
        // The PDF is found by the template's file stem and the kit number 000041 printed on it.
        const std::string pdf = WaitForCupsPdf(name, "000041");
        ASSERT_FALSE(pdf.empty()) << "no finished PDF with " << name << " in " << CupsPdfFolder();
        const std::string png = PdfToPng(pdf, dpi, false);
        const QImage page(QString::fromStdString(png));
        ASSERT_FALSE(page.isNull()) << png;
        LabelLayout layout;
        ASSERT_TRUE(ReadFr3File(file, &layout, &error)) << error;
        // The barcode object is mapped to pixels at the printer's dpi; one row is sampled a
        // quarter of the way down, from 20 px before its left edge to 20 px past its right. For
        // example, top 100 and height 80 give row 120.
        const QRect r = ObjectPixelRect(layout.page, *layout.FindObject(barcode), {double(dpi), double(dpi)});
        const RowRuns runs = RunsAlongRow(page, r.top() + r.height() / 4, r.left() - 20, r.right() + 20);
        const std::set<int> bars(runs.bars.begin(), runs.bars.end());
        const std::set<int> spaces(runs.spaces.begin(), runs.spaces.end());
        EXPECT_EQ(bars.size(), 2u) << ::testing::PrintToString(runs.bars);
        EXPECT_EQ(spaces.size(), 2u) << ::testing::PrintToString(runs.spaces);
        // Equal sets mean a narrow bar is as wide as a narrow space, and a wide bar as wide as a
        // wide space.
        EXPECT_EQ(bars, spaces);
        EXPECT_EQ(DecodeBarcodes(png), imei);
        // Removing both files keeps a later search in the shared folder from matching them.
        std::remove(pdf.c_str());
        std::remove(png.c_str());
    }
    // No message may report a label that failed to print.
    for (const std::string& m : Messages())
        EXPECT_EQ(m.find("не напечатана"), std::string::npos) << m;
    // The older template's metafile is left out with a debug line; the rest printed.
    const std::string skipped = token + "old: рисунок 'Схема' пропущен: изображение не распознано";
    bool debugged = false;
    // The skipped-picture line may be any line in the debug list, so all of them are scanned.
    for (int i = 0; i < window->ListBoxDbg->count(); ++i)
        debugged =
            debugged || window->ListBoxDbg->item(i)->text().toStdString().find(skipped) != std::string::npos;
    EXPECT_TRUE(debugged) << skipped;
}

// One run per dpi, each with its own queue.
INSTANTIATE_TEST_SUITE_P(Dpi, PassedBoardOnLabelPrinter, ::testing::Values(203, 300));

// 15 digits of Code 39 need 220 dots at one dot per narrow bar: 25 mm at
// 203 dpi gives 200. That label never reaches the queue; the next one does.
TEST_F(MainWindowCupsPrint, ABarcodeTooNarrowForTheImeiIsNotPrintedAndSaysWhy) {
    const std::string queue = "KelvoPDF203";
    if (!Ready(queue))
        GTEST_SKIP() << "no CUPS queue " << queue << " (scripts/start-cups.sh), zbar-tools or poppler-utils";
    const std::string token = Token();
    LabelLayout narrow = DefaultLabelLayout();
    // The barcode object's width is set in layout units, kUnitsPerMm per millimetre.
    narrow.FindObject("BarCode")->width = 25 * kUnitsPerMm;
    std::string error;
    ASSERT_TRUE(WriteFr3File(dir.File(token + "narrow.fr3"), narrow, &error)) << error;
    ASSERT_TRUE(WriteFr3File(dir.File(token + "wide.fr3"), DefaultLabelLayout(), &error)) << error;
    SaveList({dir.File(token + "narrow.fr3"), dir.File(token + "wide.fr3")}, queue);
    WriteInt(Ini(), Keys::NComp, 41);
    OpenWindow();
    window->mPrintClick();

    // The refusal names the template's stem, the dots the barcode needs and the object's width in
    // dots.
    const std::string text =
        "Этикетка не напечатана: " + token +
        "narrow: штрих-код 'BarCode' не помещается в объект: нужно 220 точек, ширина объекта 200";
    const Lines messages = Messages();
    EXPECT_NE(std::find(messages.begin(), messages.end(), text), messages.end())
        << ::testing::PrintToString(messages);
    const auto shown = window->ListBoxMsg->findItems(QString::fromStdString(text), Qt::MatchExactly);
    ASSERT_EQ(shown.size(), 1);
    // Exactly one list line holds the refusal, and it is bold.
    EXPECT_TRUE(shown[0]->font().bold()) << "it stands out among the ordinary lines";
    const Lines history = History();
    EXPECT_NE(std::find(history.begin(), history.end(), text), history.end())
        << ::testing::PrintToString(history);
    // One print command advances the number once, even though one of its labels was refused.
    EXPECT_EQ(window->GetNComp(), 42);
    // Counts the queue's jobs whose title contains the name.
    const auto jobs = [&](const std::string& name) {
        int n = 0;
        for (const std::string& title : CupsJobTitles(queue))
            n += title.find(name) != std::string::npos ? 1 : 0;
        return n;
    };
    // The narrow label would have been queued before the wide one, so once the wide job is there,
    // a narrow count of 0 shows that it was never sent.
    ASSERT_TRUE(WaitUntil([&] { return jobs(token + "wide") == 1; }, std::chrono::seconds(30)));
    EXPECT_EQ(jobs(token + "narrow"), 0);
    const std::string pdf = WaitForCupsPdf(token + "wide", "000041");
    EXPECT_FALSE(pdf.empty()) << "the label after the refused one printed";
    std::remove(pdf.c_str());
}

TEST(DemoLabels, OneTemplateOnTheFilePrinterAndAutomaticPrinting) {
    TempDir dir;
    const std::string ini = dir.File("Kelvo.ini");
    std::string error;
    const std::string labels = "/home/op/.local/share/Kelvo/demo-labels";
    ASSERT_TRUE(PrepareDemoLabels(dir.Path(), labels, ini, &error)) << error;
    // The second call checks that running the preparation again adds no duplicate entry.
    ASSERT_TRUE(PrepareDemoLabels(dir.Path(), labels, ini, &error)) << error;
    LABEL_REPORT_LIST list;
    list.LoadFrom(dir.File(kReportsFileName));
    ASSERT_EQ(list.Count(), 1) << "a second start keeps the demo's entry";
    EXPECT_EQ(list.At(0)->fileName, dir.File("Этикетка 1.fr3"));
    // The file printer is named by the "pdf:" prefix followed by the folder path.
    EXPECT_EQ(list.At(0)->printer, "pdf:" + labels);
    // Only one template file is created.
    EXPECT_FALSE(fs::exists(dir.File("Этикетка 2.fr3")));
    TFastIniFile settings(ini);
    // Automatic printing is switched on in the settings file as well.
    EXPECT_TRUE(ReadBool(settings, Keys::AutoPrint));
}

} // namespace
} // namespace kelvo::test
