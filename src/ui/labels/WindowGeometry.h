#pragma once
// Stores and restores a window's position and size in the settings file,
// in a section named after the window.
#include "settings/FormGeometry.h"

#include <QRect>

#include <string_view>

class QWidget;

namespace kelvo {

// A top-level widget as the INI engine sees it: its frame's position and
// its client size.
class WindowGeometry : public FormGeometry {
public:
    explicit WindowGeometry(QWidget* window) : w_(window) {}
    int Left() const override;
    int Top() const override;
    int Width() const override;
    int Height() const override;
    void SetLeft(int v) override;
    void SetTop(int v) override;
    void SetWidth(int v) override;
    void SetHeight(int v) override;

private:
    QWidget* w_;
};

// A window restored beyond the desktop (the rectangle around all screens)
// goes back to 0 on that axis; its size stays.
QPoint KeepOnDesktop(QPoint topLeft, const QRect& desktop);
// The rectangle that encloses every screen.
QRect DesktopRect();

// Through the program's settings object; nothing happens while none is open.
void SaveWindowPos(QWidget* window, std::string_view section);
void RestoreWindowPos(QWidget* window, std::string_view section);

} // namespace kelvo
