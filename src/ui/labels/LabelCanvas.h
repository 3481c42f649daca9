#pragma once
// The designer's drawing area: the label as it prints, the printable area's
// border, and the selected object with its resize handle. Objects are selected
// with the mouse, moved by dragging or with the arrow keys, and resized by
// dragging the handle or with Shift and the arrow keys. Ctrl + wheel zooms.
#include "labels/engine/LabelLayout.h"
#include "labels/engine/LabelValues.h"

#include <QPoint>
#include <QRect>
#include <QWidget>

namespace kelvo {

class LabelCanvas : public QWidget {
    Q_OBJECT
public:
    explicit LabelCanvas(QWidget* parent = nullptr);

    // The layout is the designer's and is changed in place.
    void SetLayout(LabelLayout* layout, const LabelValues* values);
    int Selected() const { return selected_; }
    void SetSelected(int index);
    double Zoom() const { return zoom_; }
    void SetZoom(double zoom);
    // Widget rectangle of an object; empty for a bad index.
    QRect ObjectRect(int index) const;
    // Call after the layout changed elsewhere.
    void Refresh();

signals:
    void SelectionChanged(int index);
    // Before an object's position or size changes (a drag starts, a key is pressed).
    void ChangeStarting();
    void GeometryChanged(int index);
    void DeleteRequested();

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    QSize sizeHint() const override;

private:
    enum class Drag { None, Move, Resize };
    double Dpi() const { return 96.0 * zoom_; }
    int HitTest(QPoint p) const;
    QRect HandleRect(int index) const;
    void MoveOrResize(double dx, double dy, bool resize);

    LabelLayout* layout_ = nullptr;
    const LabelValues* values_ = nullptr;
    int selected_ = -1;
    double zoom_ = 3.0;
    Drag drag_ = Drag::None;
    QPoint dragStart_;
    QRectF startGeometry_;
    bool dragChanged_ = false;
};

} // namespace kelvo
