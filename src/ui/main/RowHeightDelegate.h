#pragma once
// Gives every row of a list the same height, set from outside (the font's
// measure is taken once per font change rather than once per row).
#include <QStyledItemDelegate>

namespace kelvo {

class RowHeightDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void SetRowHeight(int height) { height_ = height; }
    int RowHeight() const { return height_; }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        if (height_ > 0)
            size.setHeight(height_);
        return size;
    }

private:
    int height_ = 0;
};

} // namespace kelvo
