/*
 * The same FormGeometry adapter for top-level windows, plus a check that a restored window lands
 * on the desktop. DesktopRect unites every screen's geometry, and RestoreWindowPos, after
 * ReadFormPos, moves the window through KeepOnDesktop. Saving and restoring are skipped while
 * IniFile is null, and restoring also when the section is absent.
 */
#include "ui/labels/WindowGeometry.h"

#include "settings/Settings.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace kelvo {

int WindowGeometry::Left() const {
    return w_->x();
}
int WindowGeometry::Top() const {
    return w_->y();
}
int WindowGeometry::Width() const {
    return w_->width();
}
int WindowGeometry::Height() const {
    return w_->height();
}
void WindowGeometry::SetLeft(int v) {
    w_->move(v, w_->y());
}
void WindowGeometry::SetTop(int v) {
    w_->move(w_->x(), v);
}
void WindowGeometry::SetWidth(int v) {
    if (v > 0)
        w_->resize(v, w_->height());
}
void WindowGeometry::SetHeight(int v) {
    if (v > 0)
        w_->resize(w_->width(), v);
}

QPoint KeepOnDesktop(QPoint p, const QRect& desktop) {
    // QRect's right() is the last pixel inside; the edge beyond it is right() + 1.
    if (p.x() >= desktop.left() + desktop.width() || p.x() < desktop.left())
        p.setX(0);
    if (p.y() >= desktop.top() + desktop.height() || p.y() < desktop.top())
        p.setY(0);
    return p;
}

QRect DesktopRect() {
    QRect all;
    for (const QScreen* screen : QGuiApplication::screens())
        all = all.united(screen->geometry());
    return all;
}

void SaveWindowPos(QWidget* window, std::string_view section) {
    if (!IniFile)
        return;
    WindowGeometry g(window);
    IniFile->WriteFormPos(section, &g);
}

void RestoreWindowPos(QWidget* window, std::string_view section) {
    if (!IniFile || !IniFile->SectionExists(section))
        return;
    WindowGeometry g(window);
    IniFile->ReadFormPos(section, &g);
    const QRect desktop = DesktopRect();
    // An empty rectangle, with no screens, would send every position to 0, so the check is skipped
    // then.
    if (!desktop.isEmpty())
        window->move(KeepOnDesktop(window->pos(), desktop));
}

} // namespace kelvo
