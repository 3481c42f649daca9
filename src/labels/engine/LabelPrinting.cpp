#include "labels/engine/LabelPrinting.h"

#include "labels/engine/LabelRenderer.h"
#include "labels/engine/LabelVerifier.h"
#include "settings/NumberText.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QSaveFile>

#include <cups/cups.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <sys/mman.h>
#include <unistd.h>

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

// The paper of a printer or PDF writer, at its resolution.
Placement PlaceOnDevice(const LabelPage& page, const QPagedPaintDevice& device) {
    const int dpi = device.logicalDpiX();
    return PlaceOnPaper(page, device.pageLayout().fullRectPixels(dpi).size(), dpi);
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

// Draws the label on the printer or PDF writer named printer.
bool PaintLabel(QPagedPaintDevice& device, const std::string& printer, const LabelLayout& layout,
                const LabelValues& values, const Placement& place, LabelPrintResult* result) {
    QPainter painter;
    if (!painter.begin(&device))
        return Fail(result, "Не удалось начать печать на принтере '" + printer + "'");
    QPoint origin = place.origin;
    if (place.turned) {
        painter.translate(place.origin.x() + place.footprint.width(), place.origin.y());
        painter.rotate(90);
        origin = QPoint();
    }
    RenderLabel(painter, layout, values, place.res, origin);
    if (!painter.end())
        return Fail(result, "Ошибка печати на принтере '" + printer + "'");
    result->printed = true;
    result->dpi = device.logicalDpiX();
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

// Every label asks whether its printer is installed; on a busy line the
// platform's list is read again only after a few seconds.
bool PrinterInstalled(const std::string& printer) {
    using Clock = std::chrono::steady_clock;
    static std::mutex mutex;
    static std::vector<std::string> names;
    static Clock::time_point read;
    const std::lock_guard<std::mutex> lock(mutex);
    if (names.empty() || Clock::now() - read > std::chrono::seconds(5)) {
        names = InstalledPrinters();
        read = Clock::now();
    }
    return std::find(names.begin(), names.end(), printer) != names.end();
}

bool PrinterUsable(const std::string& printer) {
    if (printer.empty() || printer == kDefaultPrinterText)
        return false;
    return IsFilePrinter(printer) || PrinterInstalled(printer);
}

std::string ChoosePrinter(const std::string& requested, const std::string& layoutPrinter) {
    if (PrinterUsable(requested))
        return requested;
    if (PrinterUsable(layoutPrinter))
        return layoutPrinter;
    return {};
}

namespace {

// One request to the scheduler for the queue's default resolution.
int AskDeclaredResolution(const std::string& queue) {
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/printers/%s",
                     queue.c_str());
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
                 "printer-resolution-default");
    ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
    int dpi = 0;
    if (ipp_attribute_t* a = ippFindAttribute(response, "printer-resolution-default", IPP_TAG_RESOLUTION)) {
        int yres = 0;
        ipp_res_t units = IPP_RES_PER_INCH;
        const int xres = ippGetResolution(a, 0, &yres, &units);
        // Labels are drawn on a square grid: the finer of the two.
        dpi = std::max(xres, yres);
        if (units == IPP_RES_PER_CM)
            dpi = static_cast<int>(std::lround(dpi * 2.54));
    }
    ippDelete(response);
    return dpi >= kMinPrinterDpi && dpi <= kMaxPrinterDpi ? dpi : 0;
}

} // namespace

// A queue's driver changes rarely; asking the scheduler for every label of a
// busy line would cost it a round trip each time. A minute's answer holds.
int DeclaredPrinterResolution(const std::string& printer) {
    using Clock = std::chrono::steady_clock;
    struct Known {
        int dpi;
        Clock::time_point asked;
    };
    static std::mutex mutex;
    static std::map<std::string, Known> known;
    const Clock::time_point now = Clock::now();
    {
        const std::lock_guard<std::mutex> lock(mutex);
        const auto it = known.find(printer);
        if (it != known.end() && now - it->second.asked < std::chrono::minutes(1))
            return it->second.dpi;
    }
    const int dpi = AskDeclaredResolution(printer);
    const std::lock_guard<std::mutex> lock(mutex);
    known[printer] = Known{dpi, now};
    return dpi;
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
    const Placement place = PlaceOnDevice(layout.page, printer);
    if (ReadyToPrint(layout, values, place, options, &result))
        PaintLabel(printer, printer.printerName().toStdString(), layout, values, place, &result);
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

namespace {

// Hands a PDF to a CUPS queue as one Print-Job request with the label's own
// paper size, one-sided: one round trip to the scheduler (the library's own
// job calls first fetch the queue's whole description, twice).
bool HandToCups(const std::string& queue, const QByteArray& pdf, const std::string& title,
                const LabelPage& page, LabelPrintResult* result) {
    char resource[HTTP_MAX_URI];
    char uri[HTTP_MAX_URI];
    std::snprintf(resource, sizeof resource, "/printers/%s", queue.c_str());
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/printers/%s",
                     queue.c_str());
    // A machine format: "Custom.58.5x40mm", never the locale's "58,5".
    const std::string media =
        "Custom." + ShortestText(page.paperWidth) + "x" + ShortestText(page.paperHeight) + "mm";
    cups_option_t* options = nullptr;
    int count = cupsAddOption("media", media.c_str(), 0, &options);
    count = cupsAddOption("sides", "one-sided", count, &options);
    ipp_t* request = ippNewRequest(IPP_OP_PRINT_JOB);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, title.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, CUPS_FORMAT_PDF);
    cupsEncodeOptions2(request, count, options, IPP_TAG_JOB);
    cupsFreeOptions(count, options);
    // The request reads the document from a descriptor: one in memory.
    const int fd = memfd_create("kelvo-label", MFD_CLOEXEC);
    const bool written =
        fd >= 0 &&
        ::write(fd, pdf.constData(), static_cast<size_t>(pdf.size())) == static_cast<ssize_t>(pdf.size()) &&
        ::lseek(fd, 0, SEEK_SET) == 0;
    ipp_t* response = written ? cupsDoIORequest(CUPS_HTTP_DEFAULT, request, resource, fd, -1) : nullptr;
    if (!written)
        ippDelete(request); // cupsDoIORequest frees it otherwise
    if (fd >= 0)
        ::close(fd);
    const bool sent = response != nullptr && ippGetStatusCode(response) <= IPP_STATUS_OK_CONFLICTING;
    ippDelete(response);
    if (sent)
        return true;
    return Fail(result, "Принтер '" + queue + "': " + cupsLastErrorString());
}

} // namespace

// The label is drawn as a PDF at the printer's own resolution (no 1200 dpi
// grid that is not the printer's), so that bars fall on its dots. A queue
// gets that PDF straight from here as one job: a QPrinter would ask the
// scheduler about the default printer and the queue's driver several times
// for every label, which costs a busy line more than the drawing.
LabelPrintResult PrintLabel(const LabelLayout& layout, const LabelValues& values, const std::string& printer,
                            const std::string& documentName, const LabelPrintOptions& options) {
    LabelPrintResult result;
    std::string folder;
    const bool toFile = IsFilePrinter(printer, &folder);
    const std::string queue = toFile || !printer.empty() ? printer : DefaultPrinterName();
    if (!toFile && queue.empty()) {
        Fail(&result, kNoDefaultPrinter);
        return result;
    }
    const int dpi = LabelPrinterDpi(queue, options);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter pdf(&buffer);
    pdf.setResolution(dpi);
    pdf.setTitle(Q(documentName));
    pdf.setCreator("Kelvo");
    pdf.setPageLayout(QPageLayout(QPageSize(QSizeF(layout.page.paperWidth, layout.page.paperHeight),
                                            QPageSize::Millimeter, QString(), QPageSize::ExactMatch),
                                  QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
    const Placement place = PlaceOnDevice(layout.page, pdf);
    if (!ReadyToPrint(layout, values, place, options, &result) ||
        !PaintLabel(pdf, queue, layout, values, place, &result))
        return result;
    buffer.close();
    if (!toFile) {
        HandToCups(queue, buffer.data(), documentName, layout.page, &result);
        return result;
    }
    std::string error;
    const std::string path = FilePrinterOutput(folder, documentName, &error);
    QSaveFile file(Q(path));
    if (path.empty() || !file.open(QIODevice::WriteOnly) ||
        file.write(buffer.data()) != buffer.data().size() || !file.commit()) {
        Fail(&result, path.empty() ? error : "Не удалось записать файл '" + path + "'");
        return result;
    }
    result.outputFile = path;
    return result;
}

} // namespace kelvo
