#pragma once
// Draws a label layout with QPainter on any paint device at the device's own
// resolution. For a printer every barcode element is a whole number of the
// printer's dots, without anti-aliasing, so 203 and 300 dpi thermal printers
// print bars a scanner reads.
#include "labels/engine/LabelLayout.h"
#include "labels/engine/LabelValues.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <string>
#include <vector>

class QPainter;

namespace kelvo {

struct LabelResolution {
    double dpiX = 96;
    double dpiY = 96;
};

// Printer: bars on whole device dots; a barcode that does not fit its object
// that way is not drawn. Screen: a barcode too wide for the screen's coarser
// pixels is drawn scaled into its object, as a picture of it.
enum class LabelTarget { Printer, Screen };

// A barcode as drawn, for reading it back.
struct DrawnBarcode {
    std::string name;
    std::string barType;
    std::string data; // what it must carry
    bool checkSum = false;
    QRect area;       // device pixels of its bars and text
    int narrow = 0;   // device pixels per narrow element
    int rotation = 0; // degrees: 90 and 270 run the bars' row down the page
};

// What drawing a label found. A refusal means the label must not be printed
// (a barcode that cannot be encoded or does not fit); skipped parts (pictures
// that cannot be decoded) are left out and the rest of the label prints.
struct LabelRenderReport {
    std::vector<std::string> refusals;
    std::vector<std::string> skipped;
    std::vector<DrawnBarcode> barcodes;
};

// The paper in device pixels.
QSize PagePixelSize(const LabelPage& page, LabelResolution res);

// Device rectangle of an object, edges on whole pixels; origin is the paper's
// top-left corner in device pixels.
QRect ObjectPixelRect(const LabelPage& page, const LabelObject& o, LabelResolution res, QPoint origin = {});

// Draws the page and reports into *report when given. On a screen a refused
// barcode or a skipped picture is drawn as a crossed box so a preview shows
// it; on a printer it is left blank.
void RenderLabel(QPainter& painter, const LabelLayout& layout, const LabelValues& values, LabelResolution res,
                 QPoint origin = {}, LabelRenderReport* report = nullptr,
                 LabelTarget target = LabelTarget::Printer);

// The page rendered on white at the given resolution.
QImage RenderLabelImage(const LabelLayout& layout, const LabelValues& values, LabelResolution res,
                        LabelRenderReport* report = nullptr, LabelTarget target = LabelTarget::Printer);
QImage RenderLabelImage(const LabelLayout& layout, const LabelValues& values, double dpi,
                        LabelRenderReport* report = nullptr, LabelTarget target = LabelTarget::Printer);

// What RenderLabel would report for a printer of that resolution, without
// drawing (the barcodes' areas are left empty).
LabelRenderReport CheckLabel(const LabelLayout& layout, const LabelValues& values, LabelResolution res);

// The image held by a picture object's stream; null when there is none.
QImage PictureImage(const LabelObject& o);

} // namespace kelvo
