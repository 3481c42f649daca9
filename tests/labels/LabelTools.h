#pragma once
// Outside tools the label tests check printed output with: zbarimg decodes
// barcodes, pdftoppm and pdftotext read PDF files.
#include <QImage>

#include <string>

namespace kelvo::test {

bool ToolAvailable(const std::string& tool);
// Runs a shell command; its standard output, or false when it fails.
bool RunCommand(const std::string& command, std::string* output);
std::string ShellQuote(const std::string& s);

// The barcode texts zbarimg finds in an image file, one per line, sorted.
std::string DecodeBarcodes(const std::string& imageFile);
std::string DecodeBarcodes(const QImage& image, const std::string& scratchFile);
// The PDF's first page as PNG at dpi (pdftoppm); the PNG's path, empty on failure.
std::string PdfToPng(const std::string& pdf, int dpi);
std::string PdfText(const std::string& pdf);

} // namespace kelvo::test
