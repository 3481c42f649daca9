/*
 * Helpers for the label tests that check printed output with outside programs. Shell commands are
 * built with single-quoted arguments and run through popen. zbarimg, pdftoppm and pdftotext are
 * called on files, and the results are returned as plain strings. The CUPS helpers find where
 * cups-pdf puts its files, poll that folder until a job's PDF is complete, and list a queue's job
 * titles. RunsAlongRow measures bar and space widths along one pixel row of a rendered barcode.
 */
#include "LabelTools.h"

#include "support/WaitUntil.h"

#include <QDir>
#include <QFileInfo>

#include <cups/cups.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <pwd.h>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace kelvo::test {

// Each embedded quote closes the quoting, adds an escaped quote and reopens it. For example, it's
// becomes 'it'\''s', which the shell reads back as the original text.
std::string ShellQuote(const std::string& s) {
    std::string out = "'";
    for (const char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Reads the command's standard output to end of file before pclose, so the child never blocks on a
// full pipe. If popen fails, output is left untouched and false is returned. Otherwise output
// receives whatever was read, even when the command exits non-zero.
bool RunCommand(const std::string& command, std::string* output) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return false;
    std::string text;
    char buf[4096];
    size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0)
        text.append(buf, n);
    const int status = ::pclose(pipe);
    if (output != nullptr)
        *output = text;
    return status == 0;
}

// The tool name is passed to the shell unquoted. The result is true only when "command -v" finds
// it.
bool ToolAvailable(const std::string& tool) {
    return RunCommand("command -v " + tool + " >/dev/null 2>&1", nullptr);
}

// zbarimg's exit status is ignored, so an unreadable image or no barcode gives an empty string.
// Blank lines are dropped and the rest are sorted, so the order of symbols in the image does not
// matter. The lines are joined with "\n" and no trailing newline.
std::string DecodeBarcodes(const std::string& imageFile) {
    std::string out;
    RunCommand("zbarimg --raw -q " + ShellQuote(imageFile) + " 2>/dev/null", &out);
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    std::string joined;
    for (const std::string& l : lines)
        joined += (joined.empty() ? "" : "\n") + l;
    return joined;
}

// "<not saved>" is returned when the PNG cannot be written, so the caller's comparison fails
// instead of decoding an old scratch file.
std::string DecodeBarcodes(const QImage& image, const std::string& scratchFile) {
    if (!image.save(QString::fromStdString(scratchFile), "PNG"))
        return "<not saved>";
    return DecodeBarcodes(scratchFile);
}

// With -singlefile, pdftoppm renders only the first page and writes it to base plus ".png". That
// is why the path can be built without listing the folder.
std::string PdfToPng(const std::string& pdf, int dpi, bool antialias) {
    const std::string base = pdf + "-page";
    if (!RunCommand("pdftoppm -r " + std::to_string(dpi) + (antialias ? "" : " -aa no -aaVector no") +
                        " -png -singlefile " + ShellQuote(pdf) + " " + ShellQuote(base) + " 2>/dev/null",
                    nullptr))
        return {};
    return base + ".png";
}

// The "-" sends the text to standard output. On failure, whatever was read, possibly nothing, is
// returned.
std::string PdfText(const std::string& pdf) {
    std::string out;
    RunCommand("pdftotext -layout " + ShellQuote(pdf) + " - 2>/dev/null", &out);
    return out;
}

// The default is "${HOME}/PDF". Every line of the config that starts exactly with "Out " replaces
// it, so the last such line wins. A commented "#Out" line or a missing file leaves the default.
std::string CupsPdfFolder() {
    std::string out = "${HOME}/PDF";
    std::ifstream conf("/etc/cups/cups-pdf.conf");
    for (std::string line; std::getline(conf, line);)
        if (line.rfind("Out ", 0) == 0)
            out = line.substr(4);
    // Without a password entry, both ${HOME} and ${USER} are replaced by empty strings.
    const passwd* pw = ::getpwuid(::getuid());
    const std::string home = pw != nullptr ? pw->pw_dir : "";
    const std::string user = pw != nullptr ? pw->pw_name : "";
    for (const auto& [var, value] : {std::pair<std::string, std::string>{"${HOME}", home}, {"${USER}", user}})
        for (size_t at = out.find(var); at != std::string::npos; at = out.find(var))
            out.replace(at, var.size(), value);
    return out;
}

// A file only counts once its size equals the size seen on the previous poll and its text holds
// the wanted text. Because lastSize starts at -1, at least two polls are needed.
std::string WaitForCupsPdf(const std::string& token, const std::string& text) {
    const QDir folder(QString::fromStdString(CupsPdfFolder()));
    std::string pdf;
    qint64 lastSize = -1;
    // cups-pdf writes the file while the job runs: wait until it stops growing.
    const bool done = WaitUntil(
        [&] {
            // Each poll rescans the folder. Among non-empty PDFs whose name contains the token,
            // the last one listed is taken.
            pdf.clear();
            for (const QFileInfo& f : folder.entryInfoList({"*.pdf"}, QDir::Files))
                if (f.fileName().contains(QString::fromStdString(token)) && f.size() > 0)
                    pdf = f.absoluteFilePath().toStdString();
            if (pdf.empty())
                return false;
            const qint64 size = QFileInfo(QString::fromStdString(pdf)).size();
            const bool stable = size == lastSize && PdfText(pdf).find(text) != std::string::npos;
            lastSize = size;
            return stable;
        },
        std::chrono::seconds(90));
    return done ? pdf : std::string();
}

// A myjobs argument of 0 asks for every user's jobs, and CUPS_WHICHJOBS_ALL includes completed
// ones. A negative count on failure leaves the loop empty.
std::vector<std::string> CupsJobTitles(const std::string& queue) {
    cups_job_t* jobs = nullptr;
    const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.c_str(), 0, CUPS_WHICHJOBS_ALL);
    std::vector<std::string> titles;
    for (int i = 0; i < n; ++i)
        titles.emplace_back(jobs[i].title != nullptr ? jobs[i].title : "");
    cupsFreeJobs(n, jobs);
    return titles;
}

// The range is clamped to the image, and light pixels at both ends are trimmed, so runs always
// start and end with a bar. For example, light, dark, dark, light, dark, light over x 0 to 6 is
// trimmed to 1 to 5, giving bars {2, 1} and spaces {1}. A pixel is dark when its gray value is
// below 128.
RowRuns RunsAlongRow(const QImage& image, int y, int x0, int x1) {
    RowRuns runs;
    x0 = std::max(x0, 0);
    x1 = std::min(x1, image.width());
    const auto dark = [&](int x) { return qGray(image.pixel(x, y)) < 128; };
    while (x0 < x1 && !dark(x0))
        ++x0;
    while (x1 > x0 && !dark(x1 - 1))
        --x1;
    for (int x = x0; x < x1;) {
        const bool bar = dark(x);
        int end = x;
        while (end < x1 && dark(end) == bar)
            ++end;
        (bar ? runs.bars : runs.spaces).push_back(end - x);
        x = end;
    }
    return runs;
}

} // namespace kelvo::test
