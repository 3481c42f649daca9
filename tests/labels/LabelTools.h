#pragma once
// Outside tools the label tests check printed output with: zbarimg decodes
// barcodes, pdftoppm and pdftotext read PDF files.
#include <QImage>

#include <string>
#include <vector>

namespace kelvo::test {

bool ToolAvailable(const std::string& tool);
// Runs a shell command; its standard output, or false when it fails.
bool RunCommand(const std::string& command, std::string* output);
std::string ShellQuote(const std::string& s);

// The barcode texts zbarimg finds in an image file, one per line, sorted.
std::string DecodeBarcodes(const std::string& imageFile);
std::string DecodeBarcodes(const QImage& image, const std::string& scratchFile);
// The PDF's first page as PNG at dpi (pdftoppm); the PNG's path, empty on
// failure. Without anti-aliasing every pixel is black or white, as a
// printer's dots are.
std::string PdfToPng(const std::string& pdf, int dpi, bool antialias = true);
std::string PdfText(const std::string& pdf);

// The folder the cups-pdf printer writes this user's PDFs into.
std::string CupsPdfFolder();
// Waits until cups-pdf has finished a PDF whose file name holds token and
// whose text holds text; its path, or empty when none came in time.
std::string WaitForCupsPdf(const std::string& token, const std::string& text);
// The titles of the jobs a CUPS queue has had, finished ones included.
std::vector<std::string> CupsJobTitles(const std::string& queue);

// The widths of the dark runs (bars) and light runs (spaces) along row y
// from the first dark pixel at or after x0 to the last before x1.
struct RowRuns {
    std::vector<int> bars, spaces;
};
RowRuns RunsAlongRow(const QImage& image, int y, int x0, int x1);

} // namespace kelvo::test
