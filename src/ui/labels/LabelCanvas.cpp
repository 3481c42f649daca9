/*
 * Draws a label layout that it does not own at 96 dpi times the zoom, on a grey desk border, and
 * edits that layout's objects in place. A press selects through HitTest; a drag then moves the
 * object, or resizes it when it starts on the handle. Arrow keys do the same one unit per press
 * through MoveOrResize. ChangeStarting comes before the first change of each drag or key press,
 * and GeometryChanged after each change. Refresh must be called when the page or the object count
 * changes elsewhere.
 */
#include "ui/labels/LabelCanvas.h"

#include "labels/engine/LabelRenderer.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>

namespace kelvo {
namespace {
constexpr int kDesk = 16;      // grey border around the paper, in widget pixels
constexpr int kHandle = 8;     // resize handle size
constexpr double kMinSize = 2; // smallest object side, template units
} // namespace

LabelCanvas::LabelCanvas(QWidget* parent) : QWidget(parent) {
    setObjectName("Canvas");
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(false);
}

void LabelCanvas::SetLayout(LabelLayout* layout, const LabelValues* values) {
    layout_ = layout;
    values_ = values;
    // The selection is reset directly, without SelectionChanged; callers that need the signal call
    // SetSelected afterwards.
    selected_ = -1;
    Refresh();
}

void LabelCanvas::SetSelected(int index) {
    if (layout_ == nullptr || index < 0 || index >= static_cast<int>(layout_->objects.size()))
        index = -1;
    // An unchanged selection emits nothing, so listeners that echo the selection back cannot loop.
    if (index == selected_)
        return;
    selected_ = index;
    update();
    emit SelectionChanged(index);
}

void LabelCanvas::SetZoom(double zoom) {
    // Dpi is 96 times the zoom, so this range gives 48 to 960 dpi; the default 3 gives 288.
    zoom_ = std::clamp(zoom, 0.5, 10.0);
    Refresh();
}

void LabelCanvas::Refresh() {
    if (layout_ != nullptr && selected_ >= static_cast<int>(layout_->objects.size()))
        selected_ = -1;
    updateGeometry();
    resize(sizeHint());
    update();
}

QSize LabelCanvas::sizeHint() const {
    if (layout_ == nullptr)
        return {200, 200};
    return PagePixelSize(layout_->page, {Dpi(), Dpi()}) + QSize(2 * kDesk, 2 * kDesk);
}

QRect LabelCanvas::ObjectRect(int index) const {
    if (layout_ == nullptr || index < 0 || index >= static_cast<int>(layout_->objects.size()))
        return {};
    return ObjectPixelRect(layout_->page, layout_->objects[static_cast<size_t>(index)], {Dpi(), Dpi()},
                           QPoint(kDesk, kDesk));
}

QRect LabelCanvas::HandleRect(int index) const {
    const QRect r = ObjectRect(index);
    // QRect::right() is left + width - 1, so the handle ends on the object's last pixel: for left
    // 16 and width 100, right() is 115 and the handle covers 108 to 115.
    return r.isEmpty() ? QRect() : QRect(r.right() - kHandle + 1, r.bottom() - kHandle + 1, kHandle, kHandle);
}

void LabelCanvas::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Dark));
    if (layout_ == nullptr)
        return;
    const LabelResolution res{Dpi(), Dpi()};
    const QRect paper(QPoint(kDesk, kDesk), PagePixelSize(layout_->page, res));
    p.fillRect(paper, Qt::white);
    const LabelPage& pg = layout_->page;
    // Page sizes and margins are millimetres, turned into pixels as mm * dpi / 25.4: a 2 mm margin
    // at zoom 3 (288 dpi) is 22.68, truncated to 22.
    const QRect printable =
        QRect(paper.left() + static_cast<int>(pg.leftMargin * Dpi() / 25.4),
              paper.top() + static_cast<int>(pg.topMargin * Dpi() / 25.4),
              static_cast<int>((pg.paperWidth - pg.leftMargin - pg.rightMargin) * Dpi() / 25.4),
              static_cast<int>((pg.paperHeight - pg.topMargin - pg.bottomMargin) * Dpi() / 25.4));
    p.setPen(QPen(QColor(160, 160, 160), 1, Qt::DotLine));
    p.drawRect(printable);
    static const LabelValues kNoValues;
    RenderLabel(p, *layout_, values_ != nullptr ? *values_ : kNoValues, res, paper.topLeft(), nullptr,
                LabelTarget::Screen);
    for (int i = 0; i < static_cast<int>(layout_->objects.size()); ++i) {
        p.setPen(QPen(i == selected_ ? QColor(0, 90, 220) : QColor(190, 190, 190), 1, Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        // With a one-pixel pen, drawRect covers one pixel more to the right and bottom; the
        // adjustment keeps the outline inside ObjectRect.
        p.drawRect(ObjectRect(i).adjusted(0, 0, -1, -1));
    }
    if (selected_ >= 0)
        p.fillRect(HandleRect(selected_), QColor(0, 90, 220));
}

int LabelCanvas::HitTest(QPoint pt) const {
    if (layout_ == nullptr)
        return -1;
    // The search runs from the end, so where objects overlap, the one later in the list wins,
    // which is also the one whose outline is drawn last.
    for (int i = static_cast<int>(layout_->objects.size()) - 1; i >= 0; --i)
        if (ObjectRect(i).contains(pt))
            return i;
    return -1;
}

void LabelCanvas::mousePressEvent(QMouseEvent* e) {
    setFocus();
    if (e->button() != Qt::LeftButton || layout_ == nullptr)
        return;
    const QPoint pt = e->position().toPoint();
    // The handle is tested before HitTest, so grabbing it keeps the selection even when another
    // object lies over it.
    const bool onHandle = selected_ >= 0 && HandleRect(selected_).contains(pt);
    if (!onHandle)
        SetSelected(HitTest(pt));
    if (selected_ < 0) {
        drag_ = Drag::None;
        return;
    }
    const LabelObject& o = layout_->objects[static_cast<size_t>(selected_)];
    drag_ = onHandle ? Drag::Resize : Drag::Move;
    dragStart_ = pt;
    // Each move sets the position or size from this press-time geometry plus the total offset, so
    // rounding never builds up.
    startGeometry_ = QRectF(o.left, o.top, o.width, o.height);
    dragChanged_ = false;
}

void LabelCanvas::mouseMoveEvent(QMouseEvent* e) {
    if (drag_ == Drag::None || selected_ < 0)
        return;
    const QPoint d = e->position().toPoint() - dragStart_;
    if (!dragChanged_) {
        // Less than two pixels of travel counts as a click, so a plain click emits no
        // ChangeStarting and changes nothing.
        if (d.manhattanLength() < 2)
            return;
        emit ChangeStarting();
        dragChanged_ = true;
    }
    LabelObject& o = layout_->objects[static_cast<size_t>(selected_)];
    // Widget pixels are divided by the zoom: at zoom 3 a 30-pixel drag moves the object by 10.
    const double dx = d.x() / zoom_;
    const double dy = d.y() / zoom_;
    if (drag_ == Drag::Move) {
        o.left = startGeometry_.left() + dx;
        o.top = startGeometry_.top() + dy;
    } else {
        o.width = std::max(kMinSize, startGeometry_.width() + dx);
        o.height = std::max(kMinSize, startGeometry_.height() + dy);
    }
    update();
    emit GeometryChanged(selected_);
}

void LabelCanvas::mouseReleaseEvent(QMouseEvent*) {
    drag_ = Drag::None;
}

// Every call emits ChangeStarting, so each arrow press is its own step for the listener.
void LabelCanvas::MoveOrResize(double dx, double dy, bool resize) {
    if (selected_ < 0)
        return;
    emit ChangeStarting();
    LabelObject& o = layout_->objects[static_cast<size_t>(selected_)];
    if (resize) {
        o.width = std::max(kMinSize, o.width + dx);
        o.height = std::max(kMinSize, o.height + dy);
    } else {
        o.left += dx;
        o.top += dy;
    }
    update();
    emit GeometryChanged(selected_);
}

void LabelCanvas::keyPressEvent(QKeyEvent* e) {
    const bool resize = (e->modifiers() & Qt::ShiftModifier) != 0;
    switch (e->key()) {
    case Qt::Key_Left:
        MoveOrResize(-1, 0, resize);
        break;
    case Qt::Key_Right:
        MoveOrResize(1, 0, resize);
        break;
    case Qt::Key_Up:
        MoveOrResize(0, -1, resize);
        break;
    case Qt::Key_Down:
        MoveOrResize(0, 1, resize);
        break;
    case Qt::Key_Delete:
        emit DeleteRequested();
        break;
    default:
        QWidget::keyPressEvent(e);
        return;
    }
    e->accept();
}

void LabelCanvas::wheelEvent(QWheelEvent* e) {
    if ((e->modifiers() & Qt::ControlModifier) == 0) {
        QWidget::wheelEvent(e);
        return;
    }
    // 0.8 is 1/1.25, so one notch in and one out give the same zoom back unless the clamp cut in:
    // 3 becomes 3.75, then 3 again. A zero vertical delta zooms out.
    SetZoom(zoom_ * (e->angleDelta().y() > 0 ? 1.25 : 0.8));
    e->accept();
}

} // namespace kelvo
