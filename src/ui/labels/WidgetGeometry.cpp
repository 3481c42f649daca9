/*
 * Adapts a QWidget to the FormGeometry interface, so the settings object's ReadFormPos and
 * WriteFormPos can get and set its position and size. RestoreWidgetPos and SaveWidgetPos wrap this
 * and do nothing while IniFile is null, and restoring also skips a missing section.
 */
#include "ui/labels/WidgetGeometry.h"

#include "settings/Settings.h"

#include <QWidget>

namespace kelvo {

int WidgetGeometry::Left() const {
    return w_->x();
}
int WidgetGeometry::Top() const {
    return w_->y();
}
int WidgetGeometry::Width() const {
    return w_->width();
}
int WidgetGeometry::Height() const {
    return w_->height();
}
void WidgetGeometry::SetLeft(int v) {
    w_->move(v, w_->y());
}
void WidgetGeometry::SetTop(int v) {
    w_->move(w_->x(), v);
}
void WidgetGeometry::SetWidth(int v) {
    // A zero or negative size read from the settings is ignored and the current size stays.
    if (v > 0)
        w_->resize(v, w_->height());
}
void WidgetGeometry::SetHeight(int v) {
    if (v > 0)
        w_->resize(w_->width(), v);
}

void RestoreWidgetPos(QWidget* w, std::string_view section) {
    if (IniFile == nullptr || !IniFile->SectionExists(section))
        return;
    WidgetGeometry g(w);
    IniFile->ReadFormPos(section, &g);
}

void SaveWidgetPos(QWidget* w, std::string_view section) {
    if (IniFile == nullptr)
        return;
    WidgetGeometry g(w);
    IniFile->WriteFormPos(section, &g);
}

} // namespace kelvo
