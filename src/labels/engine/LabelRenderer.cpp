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

int Px(double units, double dpi) {
    return static_cast<int>(std::lround(units * dpi / 96.0));
}

int MmPx(double mm, double dpi) {
    return static_cast<int>(std::lround(mm * dpi / 25.4));
}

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
    const double dpiAlong = Sideways(o.rotation) ? res.dpiY : res.dpiX;
    const double dpiAcross = Sideways(o.rotation) ? res.dpiX : res.dpiY;
    p.save();
    const QSize box = TurnToObject(p, r, o.rotation);
    const int gx = Px(o.gapX, dpiAlong);
    const int gy = Px(o.gapY, dpiAcross);
    p.setFont(MakeFont(o.font, dpiAcross));
    p.setPen(FromTColor(o.font.color));
    const QString text = QString::fromStdString(ExpandLabelText(o.text, values)).replace("\r\n", "\n");
    p.drawText(QRect(gx, gy, box.width() - 2 * gx, box.height() - 2 * gy), TextFlags(o), text);
    p.restore();
    DrawFrame(p, o, r, res);
}

bool DrawBarcode(QPainter& p, const LabelObject& o, const QRect& r, const LabelValues& values,
                 LabelResolution res, std::string* problem) {
    BarcodeRuns runs;
    if (!EncodeBarcode(o.barType, BarcodeData(o.text, o.expression, values), o.calcCheckSum, &runs, problem))
        return false;
    const double dpiAlong = Sideways(o.rotation) ? res.dpiY : res.dpiX;
    const double dpiAcross = Sideways(o.rotation) ? res.dpiX : res.dpiY;
    const int narrow = std::max(1, static_cast<int>(std::lround(o.zoom * dpiAlong / 96.0)));
    const std::vector<int> widths = RunPixelWidths(runs, narrow, o.wideBarRatio);
    const int total = std::accumulate(widths.begin(), widths.end(), 0);

    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    const QSize box = TurnToObject(p, r, o.rotation);
    const QFont font = MakeFont(o.font, dpiAcross);
    const int textHeight = o.showText ? QFontMetrics(font, p.device()).height() : 0;
    const int barHeight = std::max(1, box.height() - textHeight);
    int x = 0;
    if (o.hAlign == LabelHAlign::Center)
        x = (box.width() - total) / 2;
    else if (o.hAlign == LabelHAlign::Right)
        x = box.width() - total;
    const int start = x;
    for (size_t i = 0; i < widths.size(); ++i) {
        if (i % 2 == 0)
            p.fillRect(QRect(x, 0, widths[i], barHeight), Qt::black);
        x += widths[i];
    }
    if (o.showText && !runs.humanText.empty()) {
        p.setFont(font);
        p.setPen(FromTColor(o.font.color));
        p.drawText(QRect(start, barHeight, total, textHeight), Qt::AlignHCenter | Qt::AlignTop,
                   QString::fromStdString(runs.humanText));
    }
    p.restore();
    return true;
}

void DrawLine(QPainter& p, const LabelObject& o, const QRect& r, LabelResolution res) {
    const int w = std::max(1, Px(o.frameWidth, res.dpiX));
    const QColor colour = FromTColor(o.frameColor);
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
    const QSize scaled = image.scaled(box.size(), Qt::KeepAspectRatio);
    QRect out(box.topLeft(), scaled);
    if (center)
        out.moveCenter(box.center());
    return out;
}

bool DrawPicture(QPainter& p, const LabelObject& o, const QRect& r, LabelResolution res) {
    const QImage image = PictureImage(o);
    if (image.isNull())
        return o.picture.empty();
    QRect target;
    if (o.stretched) {
        target = FitRect(image.size(), r, o.keepAspectRatio, o.center);
    } else {
        target = QRect(r.topLeft(), QSize(Px(image.width(), res.dpiX), Px(image.height(), res.dpiY)));
        if (o.center)
            target.moveCenter(r.center());
    }
    p.save();
    p.setClipRect(r);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.drawImage(target, image);
    p.restore();
    return true;
}

} // namespace

QSize PagePixelSize(const LabelPage& page, LabelResolution res) {
    return {MmPx(page.paperWidth, res.dpiX), MmPx(page.paperHeight, res.dpiY)};
}

QRect ObjectPixelRect(const LabelPage& page, const LabelObject& o, LabelResolution res, QPoint origin) {
    const double x0 = page.leftMargin * res.dpiX / 25.4;
    const double y0 = page.topMargin * res.dpiY / 25.4;
    const int left = static_cast<int>(std::lround(x0 + o.left * res.dpiX / 96.0));
    const int top = static_cast<int>(std::lround(y0 + o.top * res.dpiY / 96.0));
    const int right = static_cast<int>(std::lround(x0 + (o.left + o.width) * res.dpiX / 96.0));
    const int bottom = static_cast<int>(std::lround(y0 + (o.top + o.height) * res.dpiY / 96.0));
    return QRect(origin.x() + left, origin.y() + top, std::max(1, right - left), std::max(1, bottom - top));
}

QImage PictureImage(const LabelObject& o) {
    const size_t at = FindImageInStream(o.picture);
    QImage image;
    if (at != std::string::npos)
        image.loadFromData(reinterpret_cast<const uchar*>(o.picture.data() + at),
                           static_cast<int>(o.picture.size() - at));
    return image;
}

void RenderLabel(QPainter& painter, const LabelLayout& layout, const LabelValues& values, LabelResolution res,
                 QPoint origin, std::vector<std::string>* problems) {
    for (const LabelObject& o : layout.objects) {
        const QRect r = ObjectPixelRect(layout.page, o, res, origin);
        std::string problem;
        bool ok = true;
        switch (o.kind) {
        case LabelObjectKind::Memo:
            DrawMemo(painter, o, r, values, res);
            break;
        case LabelObjectKind::Barcode:
            ok = DrawBarcode(painter, o, r, values, res, &problem);
            break;
        case LabelObjectKind::Picture:
            ok = DrawPicture(painter, o, r, res);
            problem = "рисунок не читается";
            break;
        case LabelObjectKind::Line:
            DrawLine(painter, o, r, res);
            break;
        case LabelObjectKind::Shape:
            DrawShape(painter, o, r, res);
            break;
        }
        if (ok)
            continue;
        DrawProblemBox(painter, r);
        if (problems != nullptr)
            problems->push_back("'" + o.name + "': " + problem);
    }
}

QImage RenderLabelImage(const LabelLayout& layout, const LabelValues& values, double dpi,
                        std::vector<std::string>* problems) {
    const LabelResolution res{dpi, dpi};
    QImage image(PagePixelSize(layout.page, res).expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    const int dotsPerMeter = static_cast<int>(std::lround(dpi / 0.0254));
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    image.fill(Qt::white);
    QPainter painter(&image);
    RenderLabel(painter, layout, values, res, {}, problems);
    painter.end();
    return image;
}

std::vector<std::string> CheckLabel(const LabelLayout& layout, const LabelValues& values) {
    std::vector<std::string> problems;
    for (const LabelObject& o : layout.objects) {
        std::string problem;
        if (o.kind == LabelObjectKind::Barcode) {
            BarcodeRuns runs;
            if (!EncodeBarcode(o.barType, BarcodeData(o.text, o.expression, values), o.calcCheckSum, &runs,
                               &problem))
                problems.push_back("'" + o.name + "': " + problem);
        } else if (o.kind == LabelObjectKind::Picture && !o.picture.empty() && PictureImage(o).isNull()) {
            problems.push_back("'" + o.name + "': рисунок не читается");
        }
    }
    return problems;
}

} // namespace kelvo
