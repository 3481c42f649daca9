#pragma once
// Printing label layouts with Qt Print Support through CUPS, and the file
// printer "pdf:FOLDER" that writes each label as a PDF file into FOLDER.
#include "labels/engine/LabelLayout.h"
#include "labels/engine/LabelValues.h"

#include <string>
#include <vector>

class QPrinter;

namespace kelvo {

inline constexpr const char* kFilePrinterPrefix = "pdf:";

// True for "pdf:FOLDER"; *folder gets FOLDER.
bool IsFilePrinter(const std::string& printer, std::string* folder = nullptr);

// Names of the installed printers, in the platform's order.
std::vector<std::string> InstalledPrinters();
// The system's default printer; empty when there is none.
std::string DefaultPrinterName();

// A name that can be printed to: a file printer or an installed printer.
// Empty and "По умолчанию" are not (they mean the default printer).
bool PrinterUsable(const std::string& printer);

// The printer a label goes to: requested when usable, else the layout's own
// printer when usable, else empty for the system's default printer.
std::string ChoosePrinter(const std::string& requested, const std::string& layoutPrinter);

// The file a file printer writes documentName to: FOLDER/documentName.pdf,
// numbered when taken; the folder is created. Empty with *error on failure.
std::string FilePrinterOutput(const std::string& folder, const std::string& documentName, std::string* error);

// The paper of the layout on the printer: custom size, no margins, full page.
void SetupPrinterForLayout(QPrinter& printer, const LabelPage& page);

// Prints one label on a prepared printer; the page is scaled to the paper
// when the printer's paper differs from the layout's.
bool PrintLabelOn(QPrinter& printer, const LabelLayout& layout, const LabelValues& values,
                  std::string* error);

// Prints one label on printer (empty: the default printer) as a job named
// documentName; a file printer writes FOLDER/documentName.pdf, numbered when
// the name is taken. *outputFile gets the PDF's path for file printers.
bool PrintLabel(const LabelLayout& layout, const LabelValues& values, const std::string& printer,
                const std::string& documentName, std::string* error, std::string* outputFile = nullptr);

} // namespace kelvo
