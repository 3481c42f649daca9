#pragma once
// Linear barcodes encoded by libzint, as runs of bars and spaces that the
// renderer lays on whole device dots.
#include <string>
#include <vector>

namespace kelvo {

struct BarcodeRuns {
    std::vector<int> modules; // alternating bar and space widths in modules, starting with a bar
    bool wideNarrow = false;  // two-width code (Code 39): 2-module runs are the wide elements
    std::string humanText;    // the text shown under the bars
};

// Encodes data in the symbology named by the template's bar type ("bcCode39",
// "bcCode128B", "bcCodeEAN13", ...). False with a message when the type is
// unknown or the data cannot be encoded in it.
bool EncodeBarcode(const std::string& barType, const std::string& data, bool checkSum, BarcodeRuns* runs,
                   std::string* error);

// Device pixel widths of the runs: narrowPx per module, and for two-width
// codes round(ratio * narrowPx) per wide element (at least one dot wider).
std::vector<int> RunPixelWidths(const BarcodeRuns& runs, int narrowPx, double ratio);

// The whole symbol's width in device pixels at narrowPx per module.
int SymbolPixelWidth(const BarcodeRuns& runs, int narrowPx, double ratio);

// The largest narrow width n >= 1 whose symbol is at most availablePx wide;
// 0 when not even n = 1 fits. A scanner reads bars best that are all whole
// multiples of one printer dot.
int FittingNarrowWidth(const BarcodeRuns& runs, double ratio, int availablePx);

} // namespace kelvo
