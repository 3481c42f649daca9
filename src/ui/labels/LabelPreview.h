#pragma once
// The embedded, zoomable preview of a filled-in label: the label rendered at
// the screen resolution times the zoom, on a grey desk. Ctrl + wheel and the
// + and - keys zoom.
#include "labels/engine/LabelLayout.h"
#include "labels/engine/LabelValues.h"

#include <QImage>
#include <QScrollArea>

class QLabel;

namespace kelvo {

class LabelPreview : public QScrollArea {
    Q_OBJECT
public:
    explicit LabelPreview(QWidget* parent = nullptr);

    void SetLabel(const LabelLayout& layout, const LabelValues& values);
    double Zoom() const { return zoom_; }
    void SetZoom(double zoom);
    // Shows a text instead of a label (a template that could not be opened).
    void ShowMessage(const QString& text);
    // The label as the preview shows it (rendered on demand).
    const QImage& Image();

protected:
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void Rebuild();

    LabelLayout layout_;
    LabelValues values_;
    double zoom_ = 2.0;
    QImage image_;
    bool stale_ = true;
    QLabel* page_;
};

} // namespace kelvo
