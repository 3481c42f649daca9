/*
 * Turns a label layout into QPainter drawing in device pixels. Each object's rectangle comes from
 * the page margins in millimetres and the object's position in units of 96 per inch, and a routine
 * for its kind (memo, barcode, picture, line or shape) draws into it, turning the painter for
 * rotated objects. A barcode is first planned: encoded and fitted to a whole-pixel narrow width.
 * The plan drives the drawing and is copied into the report so the bars can be read back.
 * CheckLabel runs the same planning without a painter, and RenderLabelImage wraps RenderLabel
 * around a white image.
 */
#include "labels/engine/LabelRenderer.h"

#include "labels/engine/LabelBarcode.h"
#include "labels/engine/PropData.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace kelvo {
namespace {

// Layout units are 96 per inch; for example 10 units at 203 dpi give lround(21.15) = 21 pixels.
int Px(double units, double dpi) {
    return static_cast<int>(std::lround(units * dpi / 96.0));
}

// For example a 58 mm paper at 203 dpi gives lround(463.5) = 464 pixels.
int MmPx(double mm, double dpi) {
    return static_cast<int>(std::lround(mm * dpi / 25.4));
}

// The lowest byte is red, the next green and the next blue; the top byte is ignored.
QColor FromTColor(int32_t c) {
    const auto u = static_cast<uint32_t>(c);
    return QColor(static_cast<int>(u & 0xFF), static_cast<int>((u >> 8) & 0xFF),
                  static_cast<int>((u >> 16) & 0xFF));
}

bool Sideways(int rotation) {
    return rotation == 90 || rotation == 270;
}

// Turns the painter so that the object is drawn upright in a local box at
// (0,0); returns that box's size.
QSize TurnToObject(QPainter& p, const QRect& r, int rotation) {
    // Each case moves the origin to the corner where the object's upright top-left lands, then
    // rotates about it. For 90 and 270 the local box has width and height swapped, so text and
    // bars run along the rectangle's long side.
    switch (rotation) {
    case 90:
        p.translate(r.left(), r.top() + r.height());
        p.rotate(-90);
        return {r.height(), r.width()};
    case 180:
        p.translate(r.left() + r.width(), r.top() + r.height());
        p.rotate(180);
        return r.size();
    case 270:
        p.translate(r.left() + r.width(), r.top());
        p.rotate(90);
        return {r.height(), r.width()};
    default:
        p.translate(r.topLeft());
        return r.size();
    }
}

QFont MakeFont(const LabelFont& f, double dpi) {
    QFont font(QString::fromStdString(f.name));
    // A negative font height is taken by its magnitude, and the pixel size is kept at least 1 so a
    // tiny or zero height still gives a valid font.
    font.setPixelSize(std::max(1, Px(std::abs(f.height), dpi)));
    font.setBold((f.style & kFontBold) != 0);
    font.setItalic((f.style & kFontItalic) != 0);
    font.setUnderline((f.style & kFontUnderline) != 0);
    font.setStrikeOut((f.style & kFontStrikeOut) != 0);
    return font;
}

int TextFlags(const LabelObject& o) {
    int flags = 0;
    switch (o.hAlign) {
    case LabelHAlign::Right:
        flags |= Qt::AlignRight;
        break;
    case LabelHAlign::Center:
        flags |= Qt::AlignHCenter;
        break;
    case LabelHAlign::Block:
        flags |= Qt::AlignJustify;
        break;
    default:
        flags |= Qt::AlignLeft;
    }
    switch (o.vAlign) {
    case LabelVAlign::Bottom:
        flags |= Qt::AlignBottom;
        break;
    case LabelVAlign::Center:
        flags |= Qt::AlignVCenter;
        break;
    default:
        flags |= Qt::AlignTop;
    }
    if (o.wordWrap)
        flags |= Qt::TextWordWrap;
    return flags;
}

// Marks an object that could not be drawn with a red outline and both diagonals; the painter state
// is saved and restored around it.
void DrawProblemBox(QPainter& p, const QRect& r) {
    p.save();
    p.setPen(QPen(Qt::red, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(r.adjusted(0, 0, -1, -1));
    p.drawLine(r.topLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomLeft());
    p.restore();
}

void DrawFrame(QPainter& p, const LabelObject& o, const QRect& r, LabelResolution res) {
    if (o.frameTyp == 0)
        return;
    // Every side uses the horizontal resolution for its thickness, and each strip lies inside r,
    // so a frame never grows the object.
    const int w = std::max(1, Px(o.frameWidth, res.dpiX));
    const QColor black(Qt::black);
    if (o.frameTyp & kFrameLeft)
        p.fillRect(QRect(r.left(), r.top(), w, r.height()), black);
    if (o.frameTyp & kFrameRight)
        p.fillRect(QRect(r.left() + r.width() - w, r.top(), w, r.height()), black);
    if (o.frameTyp & kFrameTop)
        p.fillRect(QRect(r.left(), r.top(), r.width(), w), black);
    if (o.frameTyp & kFrameBottom)
        p.fillRect(QRect(r.left(), r.top() + r.height() - w, r.width(), w), black);
}

void DrawMemo(QPainter& p, const LabelObject& o, const QRect& r, const LabelValues& values,
              LabelResolution res) {
    if (o.fillColor != kColorNone)
        p.fillRect(r, FromTColor(o.fillColor));
    // When the object is sideways, its local x axis runs along the device's y axis, so the gaps
    // and font size take the resolution of the axis they actually lie on.
    const double dpiAlong = Sideways(o.rotation) ? res.dpiY : res.dpiX;
    const double dpiAcross = Sideways(o.rotation) ? res.dpiX : res.dpiY;
    p.save();
    const QSize box = TurnToObject(p, r, o.rotation);
    const int gx = Px(o.gapX, dpiAlong);
    const int gy = Px(o.gapY, dpiAcross);
    p.setFont(MakeFont(o.font, dpiAcross));
    p.setPen(FromTColor(o.font.color));
    // Placeholders are expanded before drawing, and CRLF pairs become single newlines so Qt breaks
    // lines once instead of also showing the carriage return.
    const QString text = QString::fromStdString(ExpandLabelText(o.text, values)).replace("\r\n", "\n");
    // The gaps inset the text on both sides of each axis; a gap larger than half the box gives a
    // negative size.
    p.drawText(QRect(gx, gy, box.width() - 2 * gx, box.height() - 2 * gy), TextFlags(o), text);
    p.restore();
    // The frame is drawn after restore, in unrotated device coordinates and over the text and
    // fill.
    DrawFrame(p, o, r, res);
}

// How a barcode object is laid out: the encoded runs and the narrow width.
struct BarcodePlan {
    BarcodeRuns runs;
    std::string data;
    int narrow = 0;   // device pixels per narrow element
    double scale = 1; // below 1 on a screen too coarse for whole pixels
    int along = 0;    // the object's length along the bars' row
};

// False with the refusal when the barcode cannot be printed.
bool PlanBarcode(const LabelObject& o, const QRect& r, const LabelValues& values, LabelTarget target,
                 BarcodePlan* plan, std::string* refusal) {
    // The data is stored in the plan even when encoding fails, so the report can describe what was
    // meant to be carried.
    plan->data = BarcodeData(o.text, o.expression, values);
    std::string why;
    if (!EncodeBarcode(o.barType, plan->data, o.calcCheckSum, &plan->runs, &why)) {
        *refusal = "штрих-код '" + o.name + "': " + why;
        return false;
    }
    plan->along = Sideways(o.rotation) ? r.height() : r.width();
    // A result of 0 means that not even one pixel per narrow element fits the object's length.
    plan->narrow = FittingNarrowWidth(plan->runs, o.wideBarRatio, plan->along);
    if (plan->narrow > 0)
        return true;
    // For example, if the symbol needs 300 pixels at narrow 1 but the object is 200 long, a screen
    // draws it at scale 200/300 = 0.67, while a printer gets a refusal quoting both numbers.
    const int needed = SymbolPixelWidth(plan->runs, 1, o.wideBarRatio);
    if (target == LabelTarget::Screen) {
        plan->narrow = 1;
        plan->scale = static_cast<double>(plan->along) / needed;
        return true;
    }
    *refusal = "штрих-код '" + o.name + "' не помещается в объект: нужно " + std::to_string(needed) +
               " точек, ширина объекта " + std::to_string(plan->along);
    return false;
}

void DrawBarcode(QPainter& p, const LabelObject& o, const QRect& r, const BarcodePlan& plan,
                 LabelResolution res, DrawnBarcode* drawn) {
    const double dpiAcross = Sideways(o.rotation) ? res.dpiX : res.dpiY;
    // Widths alternate bar and space starting with a bar, so even indices are filled and odd ones
    // are left as gaps.
    const std::vector<int> widths = RunPixelWidths(plan.runs, plan.narrow, o.wideBarRatio);
    const int total = std::accumulate(widths.begin(), widths.end(), 0);

    p.save();
    // Anti-aliasing is only switched on for a scaled screen preview, so printer bars keep hard
    // edges on whole dots.
    p.setRenderHint(QPainter::Antialiasing, plan.scale < 1);
    const QSize box = TurnToObject(p, r, o.rotation);
    const QFont font = MakeFont(o.font, dpiAcross);
    // The text height is measured against the painter's own device so it matches the font metrics
    // used when drawing there.
    const int textHeight = o.showText ? QFontMetrics(font, p.device()).height() : 0;
    // The bars take what is left of the box above the human-readable text, but at least one pixel.
    const int barHeight = std::max(1, box.height() - textHeight);
    const double shown = total * plan.scale;
    double x = 0;
    if (o.hAlign == LabelHAlign::Center)
        x = std::floor((box.width() - shown) / 2);
    else if (o.hAlign == LabelHAlign::Right)
        x = box.width() - shown;
    const double start = x;
    for (size_t i = 0; i < widths.size(); ++i) {
        if (i % 2 == 0)
            p.fillRect(QRectF(x, 0, widths[i] * plan.scale, barHeight), Qt::black);
        x += widths[i] * plan.scale;
    }
    if (o.showText && !plan.runs.humanText.empty()) {
        p.setFont(font);
        p.setPen(FromTColor(o.font.color));
        p.drawText(QRectF(start, barHeight, shown, textHeight), Qt::AlignHCenter | Qt::AlignTop,
                   QString::fromStdString(plan.runs.humanText));
    }
    // The area is mapped through the painter's current transform, including any rotation and the
    // caller's own transform, before restore drops it; toAlignedRect rounds outward so every drawn
    // pixel is inside.
    drawn->area = p.transform().mapRect(QRectF(start, 0, shown, box.height())).toAlignedRect();
    p.restore();
}

void DrawLine(QPainter& p, const LabelObject& o, const QRect& r, LabelResolution res) {
    // The thickness comes from the frame width at the horizontal resolution, at least one pixel.
    const int w = std::max(1, Px(o.frameWidth, res.dpiX));
    const QColor colour = FromTColor(o.frameColor);
    // A diagonal runs from the top-left to the bottom-right of the object. Otherwise a zero-width
    // or taller-than-wide object gives a vertical strip on its left edge, and anything else a
    // horizontal strip on its top edge.
    if (o.diagonal) {
        p.save();
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(QPen(colour, w));
        p.drawLine(r.topLeft(), r.topLeft() + QPoint(r.width(), r.height()));
        p.restore();
    } else if (o.width == 0 || o.width < o.height) {
        p.fillRect(QRect(r.left(), r.top(), w, r.height()), colour);
    } else {
        p.fillRect(QRect(r.left(), r.top(), r.width(), w), colour);
    }
}

QPolygon ShapePolygon(LabelShape s, const QRect& r) {
    // The right and bottom edges use left+width and top+height, one past QRect::right() and
    // bottom(), so the points reach the full extent.
    const int l = r.left(), t = r.top(), rt = r.left() + r.width(), b = r.top() + r.height();
    const int cx = l + r.width() / 2, cy = t + r.height() / 2;
    if (s == LabelShape::Triangle)
        return QPolygon({QPoint(cx, t), QPoint(rt, b), QPoint(l, b)});
    return QPolygon({QPoint(cx, t), QPoint(rt, cy), QPoint(cx, b), QPoint(l, cy)});
}

void DrawShape(QPainter& p, const LabelObject& o, const QRect& r, LabelResolution res) {
    const int w = std::max(1, Px(o.frameWidth, res.dpiX));
    p.save();
    p.setRenderHint(QPainter::Antialiasing, o.shape != LabelShape::Rectangle);
    p.setPen(QPen(FromTColor(o.frameColor), w, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.setBrush(o.fillColor == kColorNone ? QBrush(Qt::NoBrush) : QBrush(FromTColor(o.fillColor)));
    // The pen is centred on the outline: keep it inside the object.
    const QRect inner = r.adjusted(w / 2, w / 2, -(w - w / 2), -(w - w / 2));
    switch (o.shape) {
    case LabelShape::RoundRectangle:
        // The corner radius is 10 layout units, converted separately on each axis.
        p.drawRoundedRect(inner, Px(10, res.dpiX), Px(10, res.dpiY));
        break;
    case LabelShape::Ellipse:
        p.drawEllipse(inner);
        break;
    case LabelShape::Triangle:
    case LabelShape::Diamond:
        p.drawPolygon(ShapePolygon(o.shape, inner));
        break;
    case LabelShape::Diagonal1:
        p.drawLine(inner.bottomLeft(), inner.topRight());
        break;
    case LabelShape::Diagonal2:
        p.drawLine(inner.topLeft(), inner.bottomRight());
        break;
    default:
        p.drawRect(inner);
        break;
    }
    p.restore();
}

QRect FitRect(const QSize& image, const QRect& box, bool keepAspect, bool center) {
    if (!keepAspect || image.isEmpty())
        return box;
    // For example, a 200x100 image in a 100x100 box becomes 100x50, placed at the top-left or
    // centred.
    const QSize scaled = image.scaled(box.size(), Qt::KeepAspectRatio);
    QRect out(box.topLeft(), scaled);
    if (center)
        out.moveCenter(box.center());
    return out;
}

void DrawPicture(QPainter& p, const LabelObject& o, const QImage& image, const QRect& r,
                 LabelResolution res) {
    QRect target;
    if (o.stretched) {
        target = FitRect(image.size(), r, o.keepAspectRatio, o.center);
    } else {
        // An unstretched image is sized as if its pixels were layout units, so it keeps the same
        // physical size at any printer resolution; parts outside the object are clipped.
        target = QRect(r.topLeft(), QSize(Px(image.width(), res.dpiX), Px(image.height(), res.dpiY)));
        if (o.center)
            target.moveCenter(r.center());
    }
    p.save();
    p.setClipRect(r);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.drawImage(target, image);
    p.restore();
}

// The area is left empty here; DrawBarcode fills it in when the barcode is actually drawn.
DrawnBarcode DescribeBarcode(const LabelObject& o, const BarcodePlan& plan) {
    DrawnBarcode d;
    d.name = o.name;
    d.barType = o.barType;
    d.data = plan.data;
    d.checkSum = o.calcCheckSum;
    d.narrow = plan.narrow;
    d.rotation = o.rotation;
    return d;
}

std::string SkippedPicture(const LabelObject& o) {
    return "рисунок '" + o.name + "' пропущен: изображение не распознано";
}

} // namespace

QSize PagePixelSize(const LabelPage& page, LabelResolution res) {
    return {MmPx(page.paperWidth, res.dpiX), MmPx(page.paperHeight, res.dpiY)};
}

QRect ObjectPixelRect(const LabelPage& page, const LabelObject& o, LabelResolution res, QPoint origin) {
    const double x0 = page.leftMargin * res.dpiX / 25.4;
    const double y0 = page.topMargin * res.dpiY / 25.4;
    // Each edge is rounded on its own, rather than the position and the size, so objects that
    // touch in the layout share an edge with no gap or overlap. For example, with a 2 mm margin at
    // 203 dpi, left 10 units gives lround(15.98 + 21.15) = 37.
    const int left = static_cast<int>(std::lround(x0 + o.left * res.dpiX / 96.0));
    const int top = static_cast<int>(std::lround(y0 + o.top * res.dpiY / 96.0));
    const int right = static_cast<int>(std::lround(x0 + (o.left + o.width) * res.dpiX / 96.0));
    const int bottom = static_cast<int>(std::lround(y0 + (o.top + o.height) * res.dpiY / 96.0));
    // A zero or negative size is raised to one pixel so every object has a drawable rectangle.
    return QRect(origin.x() + left, origin.y() + top, std::max(1, right - left), std::max(1, bottom - top));
}

QImage PictureImage(const LabelObject& o) {
    // Decoding starts at the offset where the image data begins inside the stream, and QImage
    // detects the format from the bytes; the result is null when no start is found or the bytes do
    // not decode.
    const size_t at = FindImageInStream(o.picture);
    QImage image;
    if (at != std::string::npos)
        image.loadFromData(reinterpret_cast<const uchar*>(o.picture.data() + at),
                           static_cast<int>(o.picture.size() - at));
    return image;
}

void RenderLabel(QPainter& painter, const LabelLayout& layout, const LabelValues& values, LabelResolution res,
                 QPoint origin, LabelRenderReport* report, LabelTarget target) {
    LabelRenderReport local;
    // A local report stands in when none is given, so the drawing code can always write to it.
    LabelRenderReport& out = report != nullptr ? *report : local;
    // Objects are drawn in layout order, so later ones paint over earlier ones.
    for (const LabelObject& o : layout.objects) {
        const QRect r = ObjectPixelRect(layout.page, o, res, origin);
        bool marked = false;
        switch (o.kind) {
        case LabelObjectKind::Memo:
            DrawMemo(painter, o, r, values, res);
            break;
        case LabelObjectKind::Barcode: {
            BarcodePlan plan;
            std::string refusal;
            if (!PlanBarcode(o, r, values, target, &plan, &refusal)) {
                out.refusals.push_back(refusal);
                marked = true;
            } else if (!plan.runs.modules.empty()) {
                DrawnBarcode drawn = DescribeBarcode(o, plan);
                DrawBarcode(painter, o, r, plan, res, &drawn);
                out.barcodes.push_back(std::move(drawn));
            }
            break;
        }
        case LabelObjectKind::Picture: {
            const QImage image = PictureImage(o);
            if (!image.isNull())
                DrawPicture(painter, o, image, r, res);
            else if (!o.picture.empty()) {
                out.skipped.push_back(SkippedPicture(o));
                marked = true;
            }
            break;
        }
        case LabelObjectKind::Line:
            DrawLine(painter, o, r, res);
            break;
        case LabelObjectKind::Shape:
            DrawShape(painter, o, r, res);
            break;
        }
        // On a printer a refused or skipped object is simply left blank.
        if (marked && target == LabelTarget::Screen)
            DrawProblemBox(painter, r);
    }
}

QImage RenderLabelImage(const LabelLayout& layout, const LabelValues& values, LabelResolution res,
                        LabelRenderReport* report, LabelTarget target) {
    // The size is raised to at least 1x1 so a page with zero size still gives a valid image to
    // paint on.
    QImage image(PagePixelSize(layout.page, res).expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    // The image records its resolution in dots per metre (dpi / 0.0254), so a saved image keeps
    // the print scale.
    image.setDotsPerMeterX(static_cast<int>(std::lround(res.dpiX / 0.0254)));
    image.setDotsPerMeterY(static_cast<int>(std::lround(res.dpiY / 0.0254)));
    image.fill(Qt::white);
    QPainter painter(&image);
    RenderLabel(painter, layout, values, res, {}, report, target);
    // The painter is ended before the image is returned, so all drawing is finished on it.
    painter.end();
    return image;
}

QImage RenderLabelImage(const LabelLayout& layout, const LabelValues& values, double dpi,
                        LabelRenderReport* report, LabelTarget target) {
    // Uses the same resolution on both axes.
    return RenderLabelImage(layout, values, LabelResolution{dpi, dpi}, report, target);
}

LabelRenderReport CheckLabel(const LabelLayout& layout, const LabelValues& values, LabelResolution res) {
    LabelRenderReport report;
    for (const LabelObject& o : layout.objects) {
        if (o.kind == LabelObjectKind::Barcode) {
            BarcodePlan plan;
            std::string refusal;
            // A printer target is always used, so the screen's scaled fallback never hides a
            // barcode that would be refused on the printer.
            if (!PlanBarcode(o, ObjectPixelRect(layout.page, o, res), values, LabelTarget::Printer, &plan,
                             &refusal))
                report.refusals.push_back(refusal);
            else if (!plan.runs.modules.empty())
                report.barcodes.push_back(DescribeBarcode(o, plan));
        } else if (o.kind == LabelObjectKind::Picture && !o.picture.empty() && PictureImage(o).isNull()) {
            report.skipped.push_back(SkippedPicture(o));
        }
    }
    return report;
}

} // namespace kelvo
