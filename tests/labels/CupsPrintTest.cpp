// Prints the default template through PrintLabels to a real CUPS queue of the
// cups-pdf printer (scripts/start-cups.sh sets it up) and reads the PDF that
// CUPS produces: its barcode must scan as the IMEI and its text show the kit
// number. Skipped when no such queue is installed.
#include "LabelFormsFixture.h"
#include "LabelTools.h"
#include "labels/engine/LabelPrinting.h"
#include "ui/labels/PrintLabels.h"

#include <algorithm>
#include <cstdlib>
#include <unistd.h>

namespace kelvo {
namespace {

std::string QueueName() {
    const char* q = std::getenv("KELVO_CUPS_QUEUE");
    return q != nullptr && *q != '\0' ? q : "KelvoPDF";
}

using CupsPrintTest = test::LabelFormsFixture;

TEST_F(CupsPrintTest, TheDefaultTemplatePrintedThroughCupsScansAsTheImei) {
    const std::vector<std::string> printers = InstalledPrinters();
    if (std::find(printers.begin(), printers.end(), QueueName()) == printers.end())
        GTEST_SKIP() << "no CUPS queue " << QueueName() << " (run scripts/start-cups.sh)";
    if (!test::ToolAvailable("zbarimg") || !test::ToolAvailable("pdftoppm") ||
        !test::ToolAvailable("pdftotext"))
        GTEST_SKIP() << "zbar-tools or poppler-utils are not installed";

    // A name no other job has, so the PDF is found among earlier ones.
    const std::string token =
        "kelvo" + std::to_string(::getpid()) + "x" + std::to_string(std::rand() % 100000);
    const std::string path = Template(token);
    LabelReports.SetEntry(path, QueueName());
    const LabelPrintSummary s = PrintLabels("356938035643809", "000041");
    ASSERT_EQ(s.printed, 1) << (s.errors.empty() ? "" : s.errors[0]);

    const std::string pdf = test::WaitForCupsPdf(token, "000041");
    ASSERT_FALSE(pdf.empty()) << "no finished PDF with " << token << " in " << test::CupsPdfFolder();
    EXPECT_NE(test::PdfText(pdf).find("000041"), std::string::npos);
    EXPECT_EQ(test::DecodeBarcodes(test::PdfToPng(pdf, 300)), "356938035643809");
    std::remove(pdf.c_str());
    std::remove((pdf + "-page.png").c_str());
}

} // namespace
} // namespace kelvo
