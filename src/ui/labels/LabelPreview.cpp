/*
 * Keeps its own copies of the layout and values and renders them into image_ only when the image
 * is asked for and stale. The result is shown as a pixmap in a QLabel inside the scroll area.
 * SetLabel and a zoom change mark the image stale and rebuild at once.
 */
#include "ui/labels/LabelPreview.h"

#include "labels/engine/LabelRenderer.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QWheelEvent>

#include <algorithm>

namespace kelvo {
namespace {
constexpr double kMinZoom = 0.25;
constexpr double kMaxZoom = 8.0;
} // namespace

LabelPreview::LabelPreview(QWidget* parent) : QScrollArea(parent), page_(new QLabel) {
    setObjectName("Preview");
    setBackgroundRole(QPalette::Dark);
    setAlignment(Qt::AlignCenter);
    setFocusPolicy(Qt::StrongFocus);
    page_->setObjectName("PreviewPage");
    setWidget(page_);
}

void LabelPreview::SetLabel(const LabelLayout& layout, const LabelValues& values) {
    layout_ = layout;
    values_ = values;
    stale_ = true;
    Rebuild();
}

void LabelPreview::SetZoom(double zoom) {
    zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
    // The zoom is clamped first, so zooming past 0.25 or 8 changes nothing and renders nothing.
    if (zoom == zoom_)
        return;
    zoom_ = zoom;
    stale_ = true;
    Rebuild();
}

const QImage& LabelPreview::Image() {
    if (stale_) {
        image_ = RenderLabelImage(layout_, values_, 96.0 * zoom_, nullptr, LabelTarget::Screen);
        stale_ = false;
    }
    return image_;
}

void LabelPreview::ShowMessage(const QString& text) {
    // The pixmap is cleared so that the text shows; the cached image is kept for the next Rebuild.
    page_->setPixmap(QPixmap());
    page_->setWordWrap(true);
    page_->setText(text);
    page_->adjustSize();
}

void LabelPreview::Rebuild() {
    page_->setPixmap(QPixmap::fromImage(Image()));
    page_->adjustSize();
}

void LabelPreview::wheelEvent(QWheelEvent* e) {
    if ((e->modifiers() & Qt::ControlModifier) == 0) {
        QScrollArea::wheelEvent(e);
        return;
    }
    // These are the canvas's steps: 1.25 in and 0.8 out, so 2 becomes 2.5 and then 2 again.
    SetZoom(zoom_ * (e->angleDelta().y() > 0 ? 1.25 : 0.8));
    e->accept();
}

void LabelPreview::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Plus || e->key() == Qt::Key_Equal)
        SetZoom(zoom_ * 1.25);
    else if (e->key() == Qt::Key_Minus)
        SetZoom(zoom_ * 0.8);
    else
        QScrollArea::keyPressEvent(e);
}

} // namespace kelvo
