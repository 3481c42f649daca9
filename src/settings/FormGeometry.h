#pragma once
// What the INI engine needs of a window to store and restore its position;
// the Qt side adapts its widgets to it.
namespace kelvo {

class FormGeometry {
public:
    virtual ~FormGeometry() = default;
    virtual int Left() const = 0;
    virtual int Top() const = 0;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual void SetLeft(int v) = 0;
    virtual void SetTop(int v) = 0;
    virtual void SetWidth(int v) = 0;
    virtual void SetHeight(int v) = 0;
};

} // namespace kelvo
