#include "labels/engine/LabelVerifier.h"

#include <zbar.h>

#include <algorithm>
#include <memory>
#include <string_view>
#include <vector>

namespace kelvo {
namespace {

using namespace zbar; // the C interface; in C++ the header puts it in a namespace

struct ScannerDeleter {
    void operator()(zbar_image_scanner_t* s) const { zbar_image_scanner_destroy(s); }
};
struct ImageDeleter {
    void operator()(zbar_image_t* i) const { zbar_image_destroy(i); }
};

// The symbologies a scanner reads the template's bar type as. Only those
// are enabled, so a damaged symbol is not taken for another kind.
std::vector<zbar_symbol_type_t> ScannerTypes(const std::string& barType) {
    if (barType == "bcCode39" || barType == "bcCode39Extended")
        return {ZBAR_CODE39};
    if (barType.rfind("bcCode128", 0) == 0)
        return {ZBAR_CODE128};
    if (barType == "bcCodeEAN13" || barType == "bcCodeEAN8")
        return {ZBAR_EAN13, ZBAR_EAN8};
    if (barType == "bcCodeUPC_A")
        return {ZBAR_UPCA, ZBAR_EAN13};
    if (barType == "bcCode_2_5_interleaved")
        return {ZBAR_I25};
    return {};
}

// Scan lines run along the bars' row only: a scanner reads a label that way,
// and it halves the work.
void ScanAlong(zbar_image_scanner_t* s, int rotation) {
    const bool down = rotation == 90 || rotation == 270;
    zbar_image_scanner_set_config(s, ZBAR_NONE, ZBAR_CFG_X_DENSITY, down ? 1 : 0);
    zbar_image_scanner_set_config(s, ZBAR_NONE, ZBAR_CFG_Y_DENSITY, down ? 0 : 1);
}

void Configure(zbar_image_scanner_t* s, const std::string& barType) {
    const std::vector<zbar_symbol_type_t> types = ScannerTypes(barType);
    if (types.empty()) {
        zbar_image_scanner_set_config(s, ZBAR_NONE, ZBAR_CFG_ENABLE, 1);
        return;
    }
    zbar_image_scanner_set_config(s, ZBAR_NONE, ZBAR_CFG_ENABLE, 0);
    for (const zbar_symbol_type_t t : types) {
        zbar_image_scanner_set_config(s, t, ZBAR_CFG_ENABLE, 1);
        // The data is known, so short symbols are no false reads here.
        zbar_image_scanner_set_config(s, t, ZBAR_CFG_MIN_LEN, 1);
    }
}

constexpr std::string_view kCode39Chars = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%";

// The text without its modulo-43 check character; false when that is wrong.
bool StripCode39Check(std::string* read) {
    if (read->empty())
        return false;
    size_t sum = 0;
    for (size_t i = 0; i + 1 < read->size(); ++i) {
        const size_t at = kCode39Chars.find((*read)[i]);
        if (at == std::string_view::npos)
            return false;
        sum += at;
    }
    if (read->back() != kCode39Chars[sum % 43])
        return false;
    read->pop_back();
    return true;
}

// One full-ASCII pair of extended Code 39 ("+A" is 'a', "%U" is NUL ...);
// false when the pair is none.
bool FullAsciiPair(char shift, char c, char* out) {
    if (c < 'A' || c > 'Z')
        return false;
    const int k = c - 'A';
    switch (shift) {
    case '$':
        *out = static_cast<char>(1 + k);
        return true;
    case '+':
        *out = static_cast<char>('a' + k);
        return true;
    case '/':
        if (k > 'O' - 'A' && c != 'Z')
            return false;
        *out = c == 'Z' ? ':' : static_cast<char>('!' + k);
        return true;
    case '%': {
        static const char kPercent[] = "\x1B\x1C\x1D\x1E\x1F;<=>?[\\]^_{|}~\x7F";
        if (k < 20)
            *out = kPercent[k];
        else
            *out = "\0@`\x7F\x7F\x7F"[k - 20];
        return true;
    }
    default:
        return false;
    }
}

std::string FromFullAscii(const std::string& read) {
    std::string out;
    for (size_t i = 0; i < read.size(); ++i) {
        char c = 0;
        if (i + 1 < read.size() && FullAsciiPair(read[i], read[i + 1], &c)) {
            out += c;
            ++i;
        } else {
            out += read[i];
        }
    }
    return out;
}

std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

std::string WithoutLeadingZeros(const std::string& s) {
    const size_t at = s.find_first_not_of('0');
    return at == std::string::npos ? std::string() : s.substr(at);
}

// Whether the read text is the data: numeric symbologies pad the data with
// leading zeros and add a check digit; plain Code 39 has capitals only and
// an optional check character; extended Code 39 spells other characters as
// pairs of plain ones.
bool Matches(const std::string& barType, const std::string& data, bool checkSum, std::string read) {
    if (barType == "bcCode39" || barType == "bcCode39Extended") {
        if (checkSum && !StripCode39Check(&read))
            return false;
        return barType == "bcCode39" ? Upper(data) == read : data == FromFullAscii(read);
    }
    const std::vector<zbar_symbol_type_t> types = ScannerTypes(barType);
    const bool numeric = !types.empty() && types.front() != ZBAR_CODE39 && types.front() != ZBAR_CODE128;
    if (!numeric)
        return data == read;
    const std::string want = WithoutLeadingZeros(data);
    if (WithoutLeadingZeros(read) == want)
        return true;
    const bool checkDigit = barType != "bcCode_2_5_interleaved";
    return checkDigit && !read.empty() && WithoutLeadingZeros(read.substr(0, read.size() - 1)) == want;
}

QRect QuietZone(const DrawnBarcode& b, const QRect& bounds) {
    const int margin = std::max(10 * b.narrow, 8);
    return b.area.adjusted(-margin, -margin, margin, margin).intersected(bounds);
}

} // namespace

std::vector<std::string> ReadBarcodes(const QImage& image, const std::string& barType, int rotation) {
    std::vector<std::string> texts;
    if (image.isNull())
        return texts;
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    const auto width = static_cast<unsigned>(gray.width());
    const auto height = static_cast<unsigned>(gray.height());
    // zbar wants the rows without the padding QImage keeps.
    std::vector<unsigned char> pixels(static_cast<size_t>(width) * height);
    for (unsigned y = 0; y < height; ++y)
        std::copy_n(gray.constScanLine(static_cast<int>(y)), width, pixels.data() + size_t{y} * width);

    std::unique_ptr<zbar_image_scanner_t, ScannerDeleter> scanner(zbar_image_scanner_create());
    std::unique_ptr<zbar_image_t, ImageDeleter> zimage(zbar_image_create());
    if (!scanner || !zimage)
        return texts;
    Configure(scanner.get(), barType);
    if (rotation >= 0)
        ScanAlong(scanner.get(), rotation);
    zbar_image_set_format(zimage.get(), zbar_fourcc('Y', '8', '0', '0'));
    zbar_image_set_size(zimage.get(), width, height);
    zbar_image_set_data(zimage.get(), pixels.data(), pixels.size(), nullptr);
    if (zbar_scan_image(scanner.get(), zimage.get()) <= 0)
        return texts;
    for (const zbar_symbol_t* s = zbar_image_first_symbol(zimage.get()); s != nullptr;
         s = zbar_symbol_next(s))
        texts.emplace_back(zbar_symbol_get_data(s), zbar_symbol_get_data_length(s));
    return texts;
}

bool VerifyBarcodes(const QImage& label, const std::vector<DrawnBarcode>& barcodes, std::string* reason) {
    for (const DrawnBarcode& b : barcodes) {
        const std::vector<std::string> read =
            ReadBarcodes(label.copy(QuietZone(b, label.rect())), b.barType, b.rotation);
        bool found = false;
        for (const std::string& text : read)
            found = found || Matches(b.barType, b.data, b.checkSum, text);
        if (found)
            continue;
        if (reason != nullptr)
            *reason = read.empty() ? "штрих-код '" + b.name + "' не читается"
                                   : "штрих-код '" + b.name + "' читается как '" + read.front() +
                                         "' вместо '" + b.data + "'";
        return false;
    }
    return true;
}

} // namespace kelvo
