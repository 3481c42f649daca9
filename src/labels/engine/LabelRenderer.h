#pragma once
// Draws a label layout with QPainter on any paint device at the device's own
// resolution. Barcode modules are laid on whole device pixels without
// anti-aliasing, so 203 and 300 dpi thermal printers print sharp bars.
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

// The paper in device pixels.
QSize PagePixelSize(const LabelPage& page, LabelResolution res);

// Device rectangle of an object, edges on whole pixels; origin is the paper's
// top-left corner in device pixels.
QRect ObjectPixelRect(const LabelPage& page, const LabelObject& o, LabelResolution res, QPoint origin = {});

// Draws the page; problems (a barcode that cannot be encoded, an unreadable
// picture) are added to *problems when given, and the object is drawn as a
// crossed box so a preview shows it.
void RenderLabel(QPainter& painter, const LabelLayout& layout, const LabelValues& values, LabelResolution res,
                 QPoint origin = {}, std::vector<std::string>* problems = nullptr);

// The page rendered on white at the given resolution.
QImage RenderLabelImage(const LabelLayout& layout, const LabelValues& values, double dpi,
                        std::vector<std::string>* problems = nullptr);

// The problems RenderLabel would report, without drawing.
std::vector<std::string> CheckLabel(const LabelLayout& layout, const LabelValues& values);

// The image held by a picture object's stream; null when there is none.
QImage PictureImage(const LabelObject& o);

} // namespace kelvo
