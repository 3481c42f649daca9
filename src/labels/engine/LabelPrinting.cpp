#include "labels/engine/LabelPrinting.h"

#include "labels/engine/LabelRenderer.h"
#include "labels/engine/LabelVerifier.h"

#include <cups/cups.h>

#include <QDir>
#include <QFileInfo>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

#include <algorithm>
#include <cmath>

namespace kelvo {
namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

std::string SafeFileName(const std::string& name) {
    std::string out = name.empty() ? std::string("label") : name;
    std::replace(out.begin(), out.end(), '/', '_');
    if (out == "." || out == "..")
        out = "label";
    return out;
}

// FOLDER/name.pdf, or FOLDER/name (2).pdf ... when taken.
QString FreePdfPath(const QString& folder, const std::string& name) {
    const QString base = QDir(folder).filePath(Q(SafeFileName(name)));
    QString path = base + ".pdf";
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = base + QString(" (%1).pdf").arg(n);
    return path;
}

bool Fail(LabelPrintResult* result, std::string reason) {
    result->printed = false;
    result->reason = std::move(reason);
    return false;
}

std::string Join(const std::vector<std::string>& texts) {
    std::string out;
    for (const std::string& t : texts)
        out += (out.empty() ? "" : "; ") + t;
    return out;
}

bool Landscape(const QSize& s) {
    return s.width() > s.height();
}

// Where the label goes on the paper, in device pixels.
struct Placement {
    LabelResolution res; // the layout's units to device pixels
    QPoint origin;       // the label's top-left corner on the paper
    bool turned = false; // a quarter turn clockwise
    QSize footprint;     // what the label covers of the paper
};

// The label is turned when the paper lies the other way, and scaled when it
// does not fit the paper or fills less than half its width. Scaling changes
// the resolution the layout is drawn at, not the painter, so bars stay on
// whole device dots.
Placement PlaceOnPaper(const LabelPage& page, const QSize& paper, int dpi) {
    Placement p;
    p.res = LabelResolution{static_cast<double>(dpi), static_cast<double>(dpi)};
    QSize label = PagePixelSize(page, p.res);
    p.turned = label.width() != label.height() && paper.width() != paper.height() &&
               Landscape(label) != Landscape(paper);
    QSize footprint = p.turned ? label.transposed() : label;
    if (footprint.width() > paper.width() + 1 || footprint.height() > paper.height() + 1 ||
        footprint.width() * 2 < paper.width()) {
        const double scale = std::min(static_cast<double>(paper.width()) / std::max(1, footprint.width()),
                                      static_cast<double>(paper.height()) / std::max(1, footprint.height()));
        p.res.dpiX *= scale;
        p.res.dpiY *= scale;
        label = PagePixelSize(page, p.res);
        footprint = p.turned ? label.transposed() : label;
        p.origin = QPoint((paper.width() - footprint.width()) / 2, (paper.height() - footprint.height()) / 2);
    }
    p.footprint = footprint;
    return p;
}

Placement PlaceOnPrinter(const LabelPage& page, const QPrinter& printer) {
    return PlaceOnPaper(page, printer.pageLayout().fullRectPixels(printer.resolution()).size(),
                        printer.resolution());
}

// Draws the label in memory as the printer will get it and reads its
// barcodes back; false with the reason when it must not be printed.
bool ReadyToPrint(const LabelLayout& layout, const LabelValues& values, const Placement& place,
                  const LabelPrintOptions& options, LabelPrintResult* result) {
    LabelRenderReport report;
    QImage image;
    if (options.verify)
        image = RenderLabelImage(layout, values, place.res, &report);
    else
        report = CheckLabel(layout, values, place.res);
    result->skipped = report.skipped;
    if (!report.refusals.empty())
        return Fail(result, Join(report.refusals));
    std::string reason;
    if (options.verify && !VerifyBarcodes(image, report.barcodes, &reason))
        return Fail(result, reason);
    return true;
}

bool PaintLabel(QPrinter& printer, const LabelLayout& layout, const LabelValues& values,
                const Placement& place, LabelPrintResult* result) {
    QPainter painter;
    if (!painter.begin(&printer))
        return Fail(result,
                    "Не удалось начать печать на принтере '" + printer.printerName().toStdString() + "'");
    QPoint origin = place.origin;
    if (place.turned) {
        painter.translate(place.origin.x() + place.footprint.width(), place.origin.y());
        painter.rotate(90);
        origin = QPoint();
    }
    RenderLabel(painter, layout, values, place.res, origin);
    if (!painter.end())
        return Fail(result, "Ошибка печати на принтере '" + printer.printerName().toStdString() + "'");
    result->printed = true;
    result->dpi = printer.resolution();
    return true;
}

} // namespace

bool IsFilePrinter(const std::string& printer, std::string* folder) {
    const std::string prefix = kFilePrinterPrefix;
    if (printer.size() <= prefix.size() || printer.compare(0, prefix.size(), prefix) != 0)
        return false;
    if (folder != nullptr)
        *folder = printer.substr(prefix.size());
    return true;
}

std::vector<std::string> InstalledPrinters() {
    std::vector<std::string> names;
    for (const QString& n : QPrinterInfo::availablePrinterNames())
        names.push_back(n.toStdString());
    return names;
}

std::string DefaultPrinterName() {
    return QPrinterInfo::defaultPrinterName().toStdString();
}

bool PrinterUsable(const std::string& printer) {
    if (printer.empty() || printer == kDefaultPrinterText)
        return false;
    if (IsFilePrinter(printer))
        return true;
    const std::vector<std::string> names = InstalledPrinters();
    return std::find(names.begin(), names.end(), printer) != names.end();
}

std::string ChoosePrinter(const std::string& requested, const std::string& layoutPrinter) {
    if (PrinterUsable(requested))
        return requested;
    if (PrinterUsable(layoutPrinter))
        return layoutPrinter;
    return {};
}

int DeclaredPrinterResolution(const std::string& printer) {
    cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, printer.c_str(), nullptr);
    if (dest == nullptr)
        return 0;
    int dpi = 0;
    if (cups_dinfo_t* info = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest)) {
        if (ipp_attribute_t* a = cupsFindDestDefault(CUPS_HTTP_DEFAULT, dest, info, "printer-resolution")) {
            int yres = 0;
            ipp_res_t units = IPP_RES_PER_INCH;
            const int xres = ippGetResolution(a, 0, &yres, &units);
            // Labels are drawn on a square grid: the finer of the two.
            dpi = std::max(xres, yres);
            if (units == IPP_RES_PER_CM)
                dpi = static_cast<int>(std::lround(dpi * 2.54));
        }
        cupsFreeDestInfo(info);
    }
    cupsFreeDests(1, dest);
    return dpi >= kMinPrinterDpi && dpi <= kMaxPrinterDpi ? dpi : 0;
}

int FilePrinterDpi(const LabelPrintOptions& options) {
    return options.pdfDpi >= kMinPrinterDpi && options.pdfDpi <= kMaxPrinterDpi ? options.pdfDpi
                                                                                : kDefaultPdfDpi;
}

int LabelPrinterDpi(const std::string& printer, const LabelPrintOptions& options) {
    if (IsFilePrinter(printer))
        return FilePrinterDpi(options);
    const std::string queue = printer.empty() ? DefaultPrinterName() : printer;
    const int declared = queue.empty() ? 0 : DeclaredPrinterResolution(queue);
    return declared > 0 ? declared : kDefaultPdfDpi;
}

void SetupPrinterForLayout(QPrinter& printer, const LabelPage& page, int dpi) {
    const QPageSize size(QSizeF(page.paperWidth, page.paperHeight), QPageSize::Millimeter, QString(),
                         QPageSize::ExactMatch);
    printer.setResolution(dpi);
    printer.setFullPage(true);
    printer.setPageLayout(
        QPageLayout(size, QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
}

LabelPrintResult PrintLabelOn(QPrinter& printer, const LabelLayout& layout, const LabelValues& values,
                              const LabelPrintOptions& options) {
    LabelPrintResult result;
    const Placement place = PlaceOnPrinter(layout.page, printer);
    if (ReadyToPrint(layout, values, place, options, &result))
        PaintLabel(printer, layout, values, place, &result);
    if (printer.outputFormat() == QPrinter::PdfFormat && result.printed)
        result.outputFile = printer.outputFileName().toStdString();
    return result;
}

std::string FilePrinterOutput(const std::string& folder, const std::string& documentName,
                              std::string* error) {
    if (!QDir().mkpath(Q(folder))) {
        if (error != nullptr)
            *error = "Не удалось создать папку '" + folder + "'";
        return {};
    }
    return FreePdfPath(Q(folder), documentName).toStdString();
}

LabelPrintResult PrintLabel(const LabelLayout& layout, const LabelValues& values, const std::string& printer,
                            const std::string& documentName, const LabelPrintOptions& options) {
    LabelPrintResult result;
    std::string folder;
    const bool toFile = IsFilePrinter(printer, &folder);
    // The printer's own resolution: no HighResolution, whose 1200 dpi grid
    // is not the printer's, so that bars fall on the printer's dots.
    QPrinter qprinter(QPrinter::PrinterResolution);
    if (toFile) {
        qprinter.setOutputFormat(QPrinter::PdfFormat);
    } else {
        const QPrinterInfo info =
            printer.empty() ? QPrinterInfo::defaultPrinter() : QPrinterInfo::printerInfo(Q(printer));
        if (info.isNull()) {
            Fail(&result, printer.empty() ? std::string("Нет принтера по умолчанию")
                                          : "Принтер '" + printer + "' не найден");
            return result;
        }
        qprinter.setPrinterName(info.printerName());
        qprinter.setOutputFormat(QPrinter::NativeFormat);
    }
    qprinter.setDocName(Q(documentName));
    qprinter.setCreator("Kelvo");
    SetupPrinterForLayout(qprinter, layout.page, LabelPrinterDpi(printer, options));
    const Placement place = PlaceOnPrinter(layout.page, qprinter);
    if (!ReadyToPrint(layout, values, place, options, &result))
        return result;
    if (toFile) {
        std::string error;
        const std::string path = FilePrinterOutput(folder, documentName, &error);
        if (path.empty()) {
            Fail(&result, error);
            return result;
        }
        qprinter.setOutputFileName(Q(path));
        result.outputFile = path;
    }
    if (!PaintLabel(qprinter, layout, values, place, &result))
        result.outputFile.clear();
    return result;
}

} // namespace kelvo
