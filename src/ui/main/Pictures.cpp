/*
 * Renders the SVG resources to pixmaps at the size each caller asks for, scaled by the screen's
 * device pixel ratio, and keeps each result in a cache that lives for the whole program. The LED
 * and state pictures pick a resource from a fixed table by index, with 0 for an index out of
 * range. The icon builders wrap the rendered pixmaps.
 */
#include "ui/main/Pictures.h"

#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

#include <array>

namespace kelvo {

namespace {

constexpr std::array<const char*, kLedPictureCount> kLeds{
    ":/pictures/led-grey.svg",
    ":/pictures/led-green.svg",
    ":/pictures/led-red.svg",
};

constexpr std::array<const char*, kStatePictureCount> kStates{
    ":/pictures/state-grey.svg",        ":/pictures/state-red.svg",        ":/pictures/state-chip-yellow.svg",
    ":/pictures/state-test-yellow.svg", ":/pictures/state-chip-green.svg", ":/pictures/state-test-green.svg",
    ":/pictures/state-r-magenta.svg",   ":/pictures/state-r-red.svg",
};

QPixmap Render(const QString& path, QSize size) {
    // Every record may change a picture; render each one once.
    static QHash<QString, QPixmap> cache;
    // The key is the path with the width appended, so a second request at the same width returns
    // the cached pixmap.
    const QString key = path + QString::number(size.width());
    auto it = cache.find(key);
    if (it != cache.end())
        return *it;
    // With no QGuiApplication, qGuiApp is null and the ratio stays 1. With ratio 2, a 32 by 32
    // request renders 64 by 64 device pixels.
    const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    QPixmap pixmap(size * ratio);
    // The pixmap starts with undefined pixels, so it is cleared before drawing. The SVG's empty
    // areas then stay see-through.
    pixmap.fill(Qt::transparent);
    QSvgRenderer renderer(path);
    QPainter painter(&pixmap);
    renderer.render(&painter);
    painter.end();
    // Setting the ratio makes the 64 by 64 pixmap lay out as 32 by 32 logical pixels.
    pixmap.setDevicePixelRatio(ratio);
    cache.insert(key, pixmap);
    return pixmap;
}

} // namespace

QPixmap LedPicture(int index) {
    if (index < 0 || index >= kLedPictureCount)
        index = 0;
    return Render(kLeds[static_cast<size_t>(index)], QSize(32, 32));
}

QPixmap StatePicture(int index) {
    if (index < 0 || index >= kStatePictureCount)
        index = 0;
    return Render(kStates[static_cast<size_t>(index)], QSize(64, 64));
}

QIcon ButtonPicture(int index) {
    // Any index other than 1 gives the check mark.
    return QIcon(
        Render(index == 1 ? ":/pictures/button-cancel.svg" : ":/pictures/button-ok.svg", QSize(48, 48)));
}

QPixmap BoardPicture() {
    return Render(":/pictures/board.svg", QSize(128, 96));
}

QIcon ProgramIcon() {
    QIcon icon;
    // Each size is rendered and cached on its own, so QIcon can pick the closest one instead of
    // scaling a single pixmap.
    for (int size : {16, 24, 32, 48, 64, 128})
        icon.addPixmap(Render(":/pictures/kelvo.svg", QSize(size, size)));
    return icon;
}

} // namespace kelvo
