#pragma once
// Prints every template of the print list with one board's IMEI and kit number.
#include <string>
#include <vector>

namespace kelvo {

// What the operator is shown for a label that did not print, before the
// template's name and the reason.
inline constexpr const char* kLabelNotPrinted = "Этикетка не напечатана: ";

// The outcome of one template of the print list.
struct LabelOutcome {
    std::string templateName;         // display name: file name without folder and extension
    std::string fileName;             // full path of the template
    bool printed = false;             // handed to its printer
    std::string reason;               // why it was not printed
    std::vector<std::string> skipped; // parts left out of a printed label (undecodable pictures)
};

struct LabelPrintSummary {
    int printed = 0;                  // labels handed to their printers
    int skipped = 0;                  // entries whose template file is missing
    std::vector<LabelOutcome> labels; // one per template that exists, in list order
    std::vector<std::string> errors;  // template name + ": " + reason, per label that did not print
};

// kLabelNotPrinted + template name + ": " + reason.
std::string LabelNotPrintedText(const LabelOutcome& label);

// Walks LabelReports in order: an entry whose file is missing is skipped;
// every other template is opened in a label window and printed at once on the
// entry's printer, or when it has none on the "Printer" setting, or when that
// is empty too on the template's own printer. kitNumber is printed as given.
// Runs on the window thread.
LabelPrintSummary PrintLabels(const std::string& imei, const std::string& kitNumber);

} // namespace kelvo
