#pragma once
// Lets the INI engine store and restore a window's position and size.
#include "settings/FormGeometry.h"

#include <string_view>

class QWidget;

namespace kelvo {

class WidgetGeometry : public FormGeometry {
public:
    explicit WidgetGeometry(QWidget* w) : w_(w) {}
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

// Through the program's settings (nothing when none are open).
void RestoreWidgetPos(QWidget* w, std::string_view section);
void SaveWidgetPos(QWidget* w, std::string_view section);

} // namespace kelvo
