// Prints the default template through PrintLabels to a real CUPS queue of the
// cups-pdf printer (scripts/start-cups.sh sets it up) and reads the PDF that
// CUPS produces: its barcode must scan as the IMEI and its text show the kit
// number. Skipped when no such queue is installed.
#include "LabelFormsFixture.h"
#include "LabelTools.h"
#include "labels/engine/LabelPrinting.h"
#include "support/WaitUntil.h"
#include "ui/labels/PrintLabels.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <unistd.h>

namespace kelvo {
namespace {

std::string QueueName() {
    const char* q = std::getenv("KELVO_CUPS_QUEUE");
    return q != nullptr && *q != '\0' ? q : "KelvoPDF";
}

// The folder cups-pdf writes into for this user ("Out" of its configuration).
std::string CupsPdfFolder() {
    std::string out = "${HOME}/PDF";
    std::ifstream conf("/etc/cups/cups-pdf.conf");
    for (std::string line; std::getline(conf, line);)
        if (line.rfind("Out ", 0) == 0)
            out = line.substr(4);
    const passwd* pw = ::getpwuid(::getuid());
    const std::string home = pw != nullptr ? pw->pw_dir : "";
    const std::string user = pw != nullptr ? pw->pw_name : "";
    for (const auto& [var, value] : {std::pair<std::string, std::string>{"${HOME}", home}, {"${USER}", user}})
        for (size_t at = out.find(var); at != std::string::npos; at = out.find(var))
            out.replace(at, var.size(), value);
    return out;
}

// A PDF in folder whose name holds token and that no longer grows.
std::string FinishedPdf(const std::string& folder, const std::string& token) {
    const QFileInfoList files = QDir(QString::fromStdString(folder)).entryInfoList({"*.pdf"}, QDir::Files);
    for (const QFileInfo& f : files)
        if (f.fileName().contains(QString::fromStdString(token)) && f.size() > 0)
            return f.absoluteFilePath().toStdString();
    return {};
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

    const std::string folder = CupsPdfFolder();
    std::string pdf;
    qint64 lastSize = -1;
    // cups-pdf writes the file while the job runs: wait until it stops growing.
    const bool done = test::WaitUntil(
        [&] {
            pdf = FinishedPdf(folder, token);
            if (pdf.empty())
                return false;
            const qint64 size = QFileInfo(QString::fromStdString(pdf)).size();
            const bool stable = size == lastSize && test::PdfText(pdf).find("000041") != std::string::npos;
            lastSize = size;
            return stable;
        },
        std::chrono::seconds(90));
    ASSERT_TRUE(done) << "no finished PDF with " << token << " in " << folder;
    EXPECT_NE(test::PdfText(pdf).find("000041"), std::string::npos);
    EXPECT_EQ(test::DecodeBarcodes(test::PdfToPng(pdf, 300)), "356938035643809");
    std::remove(pdf.c_str());
    std::remove((pdf + "-page.png").c_str());
}

} // namespace
} // namespace kelvo
