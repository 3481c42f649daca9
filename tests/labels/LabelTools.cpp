#include "LabelTools.h"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <vector>

namespace kelvo::test {

std::string ShellQuote(const std::string& s) {
    std::string out = "'";
    for (const char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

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

bool ToolAvailable(const std::string& tool) {
    return RunCommand("command -v " + tool + " >/dev/null 2>&1", nullptr);
}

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

std::string DecodeBarcodes(const QImage& image, const std::string& scratchFile) {
    if (!image.save(QString::fromStdString(scratchFile), "PNG"))
        return "<not saved>";
    return DecodeBarcodes(scratchFile);
}

std::string PdfToPng(const std::string& pdf, int dpi) {
    const std::string base = pdf + "-page";
    if (!RunCommand("pdftoppm -r " + std::to_string(dpi) + " -png -singlefile " + ShellQuote(pdf) + " " +
                        ShellQuote(base) + " 2>/dev/null",
                    nullptr))
        return {};
    return base + ".png";
}

std::string PdfText(const std::string& pdf) {
    std::string out;
    RunCommand("pdftotext -layout " + ShellQuote(pdf) + " - 2>/dev/null", &out);
    return out;
}

} // namespace kelvo::test
