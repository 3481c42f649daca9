#include "ui/labels/PrintLabels.h"

#include "labels/LABEL_REPORT_LIST.h"
#include "labels/LabelTemplates.h"
#include "ui/labels/TFormBarcode.h"

#include <QCoreApplication>

namespace kelvo {
LabelPrintSummary PrintLabels(const std::string& imei, const std::string& kitNumber) {
    LabelPrintSummary summary;
    for (int i = 0; i < LabelReports.Count(); ++i) {
        const LABEL_REPORT entry = *LabelReports.At(i);
        if (!TemplateFileExists(entry.fileName)) {
            ++summary.skipped;
            continue;
        }
        TFormBarcode form(nullptr, TFormBarcode::ModePreview, kitNumber, imei, entry.printer, entry.fileName);
        const bool ok = form.PrintNow();
        while (form.Busy())
            QCoreApplication::processEvents();
        if (ok)
            ++summary.printed;
        else
            summary.errors.push_back(form.LastError());
    }
    return summary;
}

} // namespace kelvo
