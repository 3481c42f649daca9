// Printing one label: the resolution it is drawn at, the check before it is
// sent, the page turned to the paper, and the resolutions CUPS queues declare.
#include "labels/engine/LabelPrinting.h"
#include "LabelTools.h"
#include "labels/engine/DefaultLayout.h"
#include "labels/engine/LabelRenderer.h"
#include "support/TempDir.h"

#include <QDir>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QTransform>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace kelvo {
namespace {

constexpr const char* kImei = "356938035643809";

LabelValues Values() {
    LabelValues v;
    v.imei = kImei;
    v.kitNumber = "000041";
    return v;
}

LabelLayout Filled() {
    LabelLayout l = DefaultLabelLayout();
    l.FindObject("BarCode")->text = kImei;
    return l;
}

bool ToolsAvailable() {
    return test::ToolAvailable("pdftoppm") && test::ToolAvailable("zbarimg");
}

// Runs along the middle of the bars' upper half of the label's barcode in a
// page image the label's way up.
test::RowRuns BarcodeRuns(const QImage& page, const LabelLayout& l, double dpi) {
    const QRect r = ObjectPixelRect(l.page, *l.FindObject("BarCode"), {dpi, dpi});
    return test::RunsAlongRow(page, r.top() + r.height() / 4, r.left() - 20, r.right() + 20);
}

std::set<int> Widths(const std::vector<int>& runs) {
    return {runs.begin(), runs.end()};
}

QStringList Pdfs(const std::string& folder) {
    return QDir(QString::fromStdString(folder)).entryList({"*.pdf"}, QDir::Files);
}

struct DpiCase {
    int pdfDpi; // the setting
    int drawn;  // the resolution the PDF is drawn at
    int narrow; // dots per narrow bar of the default label's IMEI barcode
};

// The PDF of the file printer, read at its resolution without smoothing, has
// bars of two widths in whole dots: one narrow, one twice as wide.
TEST(LabelPrintingTest, FilePrinterDrawsAtTheChosenResolution) {
    if (!ToolsAvailable())
        GTEST_SKIP() << "poppler-utils or zbar-tools are not installed";
    test::TempDir dir;
    const LabelLayout l = Filled();
    for (const DpiCase c :
         {DpiCase{203, 203, 2}, {300, 300, 3}, {600, 600, 6}, {0, 203, 2}, {5000, 203, 2}}) {
        SCOPED_TRACE(c.pdfDpi);
        LabelPrintOptions options;
        options.pdfDpi = c.pdfDpi;
        const LabelPrintResult r =
            PrintLabel(l, Values(), "pdf:" + dir.Path(), std::to_string(c.pdfDpi), options);
        ASSERT_TRUE(r.printed) << r.reason;
        EXPECT_EQ(r.dpi, c.drawn);
        const std::string png = test::PdfToPng(r.outputFile, c.drawn, false);
        const QImage page(QString::fromStdString(png));
        ASSERT_FALSE(page.isNull());
        const test::RowRuns runs = BarcodeRuns(page, l, c.drawn);
        EXPECT_EQ(Widths(runs.bars), (std::set<int>{c.narrow, 2 * c.narrow}));
        EXPECT_EQ(Widths(runs.spaces), (std::set<int>{c.narrow, 2 * c.narrow}));
        EXPECT_EQ(test::DecodeBarcodes(png), kImei);
    }
}

// A label that would not scan never becomes a file or a job; with the check
// off it prints, except a barcode that cannot be drawn on the printer's dots.
TEST(LabelPrintingTest, ALabelThatWouldNotScanIsNotPrinted) {
    test::TempDir dir;
    LabelLayout covered = Filled();
    LabelObject box;
    box.kind = LabelObjectKind::Shape;
    box.left = covered.FindObject("BarCode")->left + 40;
    box.top = covered.FindObject("BarCode")->top;
    box.width = 60;
    box.height = covered.FindObject("BarCode")->height;
    box.fillColor = 0;
    covered.objects.push_back(box);
    LabelLayout narrow = Filled();
    narrow.FindObject("BarCode")->width = 25 * kUnitsPerMm;
    struct Case {
        const char* what;
        const LabelLayout& layout;
        bool verify;
        int pdfDpi;
        const char* reason; // empty: printed
    };
    const Case cases[] = {
        {"covered", covered, true, 203, "штрих-код 'BarCode' не читается"},
        {"covered, check off", covered, false, 203, ""},
        {"narrow at 203 dpi", narrow, true, 203,
         "штрих-код 'BarCode' не помещается в объект: нужно 220 точек, ширина объекта 200"},
        {"narrow at 203 dpi, check off", narrow, false, 203,
         "штрих-код 'BarCode' не помещается в объект: нужно 220 точек, ширина объекта 200"},
        {"narrow at 300 dpi", narrow, true, 300, ""},
    };
    for (const Case& c : cases) {
        const std::string folder = dir.Path() + std::to_string(&c - cases);
        LabelPrintOptions options;
        options.verify = c.verify;
        options.pdfDpi = c.pdfDpi;
        const LabelPrintResult r = PrintLabel(c.layout, Values(), "pdf:" + folder, "label", options);
        EXPECT_EQ(r.printed, std::string(c.reason).empty()) << c.what;
        EXPECT_EQ(r.reason, c.reason) << c.what;
        EXPECT_EQ(Pdfs(folder).size(), r.printed ? 1 : 0) << c.what;
    }
}

// Label stock loaded the other way round: the label is turned, not shrunk,
// and its bars stay on whole dots.
TEST(LabelPrintingTest, ALabelIsTurnedToPaperOfTheOtherOrientation) {
    if (!ToolsAvailable())
        GTEST_SKIP() << "poppler-utils or zbar-tools are not installed";
    test::TempDir dir;
    const LabelLayout l = Filled(); // 70 x 40 mm
    const std::string pdf = dir.File("turned.pdf");
    QPrinter printer(QPrinter::PrinterResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(pdf));
    printer.setResolution(203);
    printer.setFullPage(true);
    printer.setPageLayout(
        QPageLayout(QPageSize(QSizeF(40, 70), QPageSize::Millimeter, {}, QPageSize::ExactMatch),
                    QPageLayout::Portrait, {}, QPageLayout::Millimeter));
    const LabelPrintResult r = PrintLabelOn(printer, l, Values(), {});
    ASSERT_TRUE(r.printed) << r.reason;
    const QImage page(QString::fromStdString(test::PdfToPng(pdf, 203, false)));
    ASSERT_FALSE(page.isNull());
    EXPECT_LT(page.width(), page.height());
    // Turned back, the page is the label the right way up, at full size.
    const QImage upright = page.transformed(QTransform().rotate(-90));
    const test::RowRuns runs = BarcodeRuns(upright, l, 203);
    EXPECT_EQ(Widths(runs.bars), (std::set<int>{2, 4}));
    EXPECT_EQ(Widths(runs.spaces), (std::set<int>{2, 4}));
    EXPECT_EQ(test::DecodeBarcodes(pdf + "-page.png"), kImei);
}

// The queues scripts/start-cups.sh adds declare 203 and 300 dpi in their
// drivers; an unknown queue declares nothing and gets 203 dpi.
TEST(LabelPrintingTest, ResolutionsComeFromTheQueuesDrivers) {
    EXPECT_EQ(DeclaredPrinterResolution("No such queue"), 0);
    EXPECT_EQ(LabelPrinterDpi("No such queue", {}), kDefaultPdfDpi);
    LabelPrintOptions options;
    options.pdfDpi = 300;
    EXPECT_EQ(LabelPrinterDpi("pdf:/tmp/labels", options), 300);
    const std::vector<std::string> printers = InstalledPrinters();
    for (const int dpi : {203, 300}) {
        const std::string queue = "KelvoPDF" + std::to_string(dpi);
        if (std::find(printers.begin(), printers.end(), queue) == printers.end())
            GTEST_SKIP() << "no CUPS queue " << queue << " (scripts/start-cups.sh)";
        EXPECT_EQ(DeclaredPrinterResolution(queue), dpi);
        EXPECT_EQ(LabelPrinterDpi(queue, options), dpi);
    }
}

} // namespace
} // namespace kelvo
