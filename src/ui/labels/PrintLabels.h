#pragma once
// Prints every template of the print list with one board's IMEI and kit number.
#include <string>
#include <vector>

namespace kelvo {

struct LabelPrintSummary {
    int printed = 0;                 // labels handed to their printers
    int skipped = 0;                 // entries whose template file is missing
    std::vector<std::string> errors; // one text per label that did not print
};

// Walks LabelReports in order: an entry whose file is missing is skipped;
// every other template is opened in a label window and printed at once on the
// entry's printer, or when it has none on the "Printer" setting, or when that
// is empty too on the template's own printer. kitNumber is printed as given.
// Runs on the window thread.
LabelPrintSummary PrintLabels(const std::string& imei, const std::string& kitNumber);

} // namespace kelvo
