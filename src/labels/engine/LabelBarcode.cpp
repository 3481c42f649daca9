/*
 * Maps the templates' bar types to libzint symbologies and encodes data into one row of bar and
 * space runs. Those runs are then sized in whole device pixels. EncodeBarcode comes first;
 * RunPixelWidths, SymbolPixelWidth and FittingNarrowWidth only read its BarcodeRuns.
 */
#include "labels/engine/LabelBarcode.h"

#include <zint.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace kelvo {
namespace {

// wideNarrow marks symbologies whose 2-module runs are drawn as one wide element at the ratio.
struct Symbology {
    const char* barType;
    int zint;
    bool wideNarrow;
};

// The templates' bar types and the libzint symbologies that print them. Code
// 128 A and C have no forced-subset form in libzint; its automatic subset
// choice encodes the same data.
constexpr Symbology kSymbologies[] = {
    {"bcCode39", BARCODE_CODE39, true},
    {"bcCode39Extended", BARCODE_EXCODE39, true},
    {"bcCode128", BARCODE_CODE128, false},
    {"bcCode128A", BARCODE_CODE128, false},
    {"bcCode128B", BARCODE_CODE128B, false},
    {"bcCode128C", BARCODE_CODE128, false},
    {"bcCodeEAN13", BARCODE_EANX, false},
    {"bcCodeEAN8", BARCODE_EANX, false},
    {"bcCode_2_5_interleaved", BARCODE_C25INTER, true},
    {"bcCodeUPC_A", BARCODE_UPCA, false},
};

// A linear search; the first entry whose name matches exactly wins, and any other type gives null.
const Symbology* FindSymbology(const std::string& barType) {
    for (const Symbology& s : kSymbologies)
        if (barType == s.barType)
            return &s;
    return nullptr;
}

struct SymbolDeleter {
    void operator()(zint_symbol* s) const { ZBarcode_Delete(s); }
};

// Reads the module as bit (col & 7) of byte (col >> 3) in that row.
bool ModuleSet(const zint_symbol* s, int row, int col) {
    return ((s->encoded_data[row][col >> 3] >> (col & 7)) & 1) != 0;
}

// Runs alternate, starting with a bar, and a trailing space run is dropped. For example, modules
// 1101 give [2, 1, 1].
std::vector<int> RowRuns(const zint_symbol* s, int row) {
    std::vector<int> runs;
    bool bar = true;
    int length = 0;
    for (int x = 0; x < s->width; ++x) {
        if (ModuleSet(s, row, x) == bar) {
            ++length;
            continue;
        }
        runs.push_back(length);
        bar = !bar;
        length = 1;
    }
    if (length > 0 && bar)
        runs.push_back(length);
    return runs;
}

} // namespace

bool EncodeBarcode(const std::string& barType, const std::string& data, bool checkSum, BarcodeRuns* runs,
                   std::string* error) {
    const Symbology* sym = FindSymbology(barType);
    if (sym == nullptr) {
        if (error != nullptr)
            *error = "неизвестный тип " + barType;
        return false;
    }
    // Empty data is not an error: it yields no runs, so nothing is drawn.
    if (data.empty()) {
        *runs = BarcodeRuns{};
        return true;
    }
    std::unique_ptr<zint_symbol, SymbolDeleter> s(ZBarcode_Create());
    if (!s) {
        if (error != nullptr)
            *error = "нет памяти для штрих-кода";
        return false;
    }
    s->symbology = sym->zint;
    s->show_hrt = 0;
    // For both Code 39 forms, option_2 = 1 asks libzint to add the check digit.
    if (checkSum && (sym->zint == BARCODE_CODE39 || sym->zint == BARCODE_EXCODE39))
        s->option_2 = 1;
    const int rc = ZBarcode_Encode(s.get(), reinterpret_cast<const unsigned char*>(data.data()),
                                   static_cast<int>(data.size()));
    // Codes below ZINT_ERROR are warnings and still count as success.
    if (rc >= ZINT_ERROR || s->rows < 1 || s->width < 1) {
        if (error != nullptr)
            *error = "данные '" + data + "' не кодируются: " + s->errtxt;
        return false;
    }
    // Only the last row is read, since these symbologies are single-row.
    runs->modules = RowRuns(s.get(), s->rows - 1);
    runs->wideNarrow = sym->wideNarrow;
    runs->humanText = data;
    return true;
}

namespace {

// The wide element is always at least one dot wider than the narrow one. For example, narrow 1 at
// ratio 1.2 rounds to 1, so 2 is used.
int WidePixelWidth(int narrowPx, double ratio) {
    return std::max(narrowPx + 1, static_cast<int>(std::lround(ratio * narrowPx)));
}

} // namespace

std::vector<int> RunPixelWidths(const BarcodeRuns& runs, int narrowPx, double ratio) {
    const int widePx = WidePixelWidth(narrowPx, ratio);
    std::vector<int> px;
    px.reserve(runs.modules.size());
    for (const int m : runs.modules)
        px.push_back(runs.wideNarrow && m >= 2 ? widePx : m * narrowPx);
    return px;
}

int SymbolPixelWidth(const BarcodeRuns& runs, int narrowPx, double ratio) {
    const int widePx = WidePixelWidth(narrowPx, ratio);
    int total = 0;
    for (const int m : runs.modules)
        total += runs.wideNarrow && m >= 2 ? widePx : m * narrowPx;
    return total;
}

// Empty runs return 1. For example, runs [1, 1, 2] with wide/narrow at ratio 2 and 10 px
// available: n = 1 gives 4, n = 2 gives 8, n = 3 gives 12, so the result is 2.
int FittingNarrowWidth(const BarcodeRuns& runs, double ratio, int availablePx) {
    if (runs.modules.empty())
        return 1;
    int n = 0;
    // The width grows with n: step up while the next one still fits.
    while (SymbolPixelWidth(runs, n + 1, ratio) <= availablePx)
        ++n;
    return n;
}

} // namespace kelvo
