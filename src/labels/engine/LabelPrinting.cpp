#include "labels/engine/LabelPrinting.h"

#include "labels/engine/LabelRenderer.h"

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

bool SetError(std::string* error, std::string text) {
    if (error != nullptr)
        *error = std::move(text);
    return false;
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

void SetupPrinterForLayout(QPrinter& printer, const LabelPage& page) {
    const QPageSize size(QSizeF(page.paperWidth, page.paperHeight), QPageSize::Millimeter, QString(),
                         QPageSize::ExactMatch);
    printer.setFullPage(true);
    printer.setPageLayout(
        QPageLayout(size, QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
}

bool PrintLabelOn(QPrinter& printer, const LabelLayout& layout, const LabelValues& values,
                  std::string* error) {
    QPainter painter;
    if (!painter.begin(&printer))
        return SetError(error,
                        "Не удалось начать печать на принтере '" + printer.printerName().toStdString() + "'");
    const QRect paper = printer.pageLayout().fullRectPixels(printer.resolution());
    LabelResolution res{static_cast<double>(printer.resolution()), static_cast<double>(printer.resolution())};
    const QSize page = PagePixelSize(layout.page, res);
    QPoint origin;
    // Another paper than the label's (chosen in the print dialog): fit the
    // label into it, keeping its proportions and the pixel grid.
    if (page.width() > paper.width() + 1 || page.height() > paper.height() + 1 ||
        page.width() * 2 < paper.width()) {
        const double scale = std::min(static_cast<double>(paper.width()) / std::max(1, page.width()),
                                      static_cast<double>(paper.height()) / std::max(1, page.height()));
        res.dpiX *= scale;
        res.dpiY *= scale;
        const QSize scaled = PagePixelSize(layout.page, res);
        origin = QPoint((paper.width() - scaled.width()) / 2, (paper.height() - scaled.height()) / 2);
    }
    RenderLabel(painter, layout, values, res, origin);
    if (!painter.end())
        return SetError(error, "Ошибка печати на принтере '" + printer.printerName().toStdString() + "'");
    return true;
}

std::string FilePrinterOutput(const std::string& folder, const std::string& documentName,
                              std::string* error) {
    if (!QDir().mkpath(Q(folder))) {
        SetError(error, "Не удалось создать папку '" + folder + "'");
        return {};
    }
    return FreePdfPath(Q(folder), documentName).toStdString();
}

bool PrintLabel(const LabelLayout& layout, const LabelValues& values, const std::string& printer,
                const std::string& documentName, std::string* error, std::string* outputFile) {
    std::string folder;
    QPrinter qprinter(QPrinter::HighResolution);
    if (IsFilePrinter(printer, &folder)) {
        const std::string path = FilePrinterOutput(folder, documentName, error);
        if (path.empty())
            return false;
        qprinter.setOutputFormat(QPrinter::PdfFormat);
        qprinter.setOutputFileName(Q(path));
        if (outputFile != nullptr)
            *outputFile = path;
    } else {
        const QPrinterInfo info =
            printer.empty() ? QPrinterInfo::defaultPrinter() : QPrinterInfo::printerInfo(Q(printer));
        if (info.isNull())
            return SetError(error, printer.empty() ? std::string("Нет принтера по умолчанию")
                                                   : "Принтер '" + printer + "' не найден");
        qprinter.setPrinterName(info.printerName());
        qprinter.setOutputFormat(QPrinter::NativeFormat);
    }
    qprinter.setDocName(Q(documentName));
    qprinter.setCreator("Kelvo");
    SetupPrinterForLayout(qprinter, layout.page);
    return PrintLabelOn(qprinter, layout, values, error);
}

} // namespace kelvo
