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
// Why a label for the default printer did not print when there is none.
inline constexpr const char* kNoDefaultPrinter = "Нет принтера по умолчанию";

// True for "pdf:FOLDER"; *folder gets FOLDER.
bool IsFilePrinter(const std::string& printer, std::string* folder = nullptr);

// Names of the installed printers, in the platform's order.
std::vector<std::string> InstalledPrinters();
// The system's default printer; empty when there is none.
std::string DefaultPrinterName();

// A name that can be printed to: a file printer or an installed printer (the
// platform's list, read again when a few seconds old). Empty and
// "По умолчанию" are not (they mean the default printer).
bool PrinterUsable(const std::string& printer);

// The printer a label goes to: requested when usable, else the layout's own
// printer when usable, else empty for the system's default printer.
std::string ChoosePrinter(const std::string& requested, const std::string& layoutPrinter);

// The file a file printer writes documentName to: FOLDER/documentName.pdf,
// numbered when taken; the folder is created. Empty with *error on failure.
std::string FilePrinterOutput(const std::string& folder, const std::string& documentName, std::string* error);

// Printer resolution a file printer's PDFs are drawn at unless chosen: the
// common thermal label printers' 203 dpi, so the PDF prints sharp on them.
inline constexpr int kDefaultPdfDpi = 203;
inline constexpr int kMinPrinterDpi = 72;
inline constexpr int kMaxPrinterDpi = 2400;

struct LabelPrintOptions {
    bool verify = true;          // read every barcode back before printing
    int pdfDpi = kDefaultPdfDpi; // resolution of the file printer's PDFs
};

// The outcome of one label.
struct LabelPrintResult {
    bool printed = false;
    std::string reason;               // why it was not printed
    std::vector<std::string> skipped; // parts left out of a printed label
    std::string outputFile;           // the PDF a file printer wrote
    int dpi = 0;                      // the printer resolution it was drawn at
};

// The default resolution a CUPS queue's driver declares (IPP
// printer-resolution-default, which CUPS takes from a PPD's
// DefaultResolution); 0 when it declares none or the queue is unknown.
int DeclaredPrinterResolution(const std::string& printer);

// options.pdfDpi within kMinPrinterDpi..kMaxPrinterDpi, else kDefaultPdfDpi.
int FilePrinterDpi(const LabelPrintOptions& options);

// The resolution a label for printer is drawn at: for a file printer
// options.pdfDpi, for a queue its declared resolution, else kDefaultPdfDpi.
// Empty printer: the system's default printer.
int LabelPrinterDpi(const std::string& printer, const LabelPrintOptions& options);

// The paper of the layout on the printer: custom size, no margins, full
// page, drawn at dpi.
void SetupPrinterForLayout(QPrinter& printer, const LabelPage& page, int dpi);

// Prints one label on a prepared printer at the printer's resolution: the
// label is turned when the paper's orientation differs from the label's and
// scaled when it does not fit, keeping barcodes on whole printer dots. When
// options.verify is set, the label is first drawn in memory the same way and
// every barcode read back; a label that does not read back, or whose barcode
// cannot be encoded or does not fit, is not sent to the printer at all.
LabelPrintResult PrintLabelOn(QPrinter& printer, const LabelLayout& layout, const LabelValues& values,
                              const LabelPrintOptions& options);

// Prints one label on printer (empty: the default printer) as a job named
// documentName; a file printer writes FOLDER/documentName.pdf, numbered when
// the name is taken. The label is drawn with a PDF writer at the printer's
// resolution and a queue gets the PDF as one job straight from CUPS's
// library. Safe to run off the window thread when printer is not empty (the
// default printer is then looked up by the caller, on the window thread).
LabelPrintResult PrintLabel(const LabelLayout& layout, const LabelValues& values, const std::string& printer,
                            const std::string& documentName, const LabelPrintOptions& options = {});

} // namespace kelvo
