/*
 * Prints each template of LabelReports through its own preview-mode label window and collects the
 * outcomes. Missing template files are only counted. Every other entry gets a LabelOutcome,
 * whether it printed or not.
 */
#include "ui/labels/PrintLabels.h"

#include "labels/LABEL_REPORT_LIST.h"
#include "labels/LabelTemplates.h"
#include "ui/labels/TFormBarcode.h"

#include <QCoreApplication>

namespace kelvo {

std::string LabelNotPrintedText(const LabelOutcome& label) {
    return kLabelNotPrinted + label.templateName + ": " + label.reason;
}

LabelPrintSummary PrintLabels(const std::string& imei, const std::string& kitNumber) {
    LabelPrintSummary summary;
    for (int i = 0; i < LabelReports.Count(); ++i) {
        const LABEL_REPORT entry = *LabelReports.At(i);
        if (!TemplateFileExists(entry.fileName)) {
            ++summary.skipped;
            continue;
        }
        TFormBarcode form(nullptr, TFormBarcode::ModePreview, kitNumber, imei, entry.printer, entry.fileName);
        LabelOutcome label;
        label.templateName = form.TemplateName();
        label.fileName = entry.fileName;
        label.printed = form.PrintNow();
        // Events are processed for as long as the window reports that a print is in progress.
        while (form.Busy())
            QCoreApplication::processEvents();
        label.reason = form.LastResult().reason;
        label.skipped = form.LastResult().skipped;
        if (label.printed)
            ++summary.printed;
        else
            summary.errors.push_back(label.templateName + ": " + label.reason);
        summary.labels.push_back(std::move(label));
    }
    return summary;
}

} // namespace kelvo
