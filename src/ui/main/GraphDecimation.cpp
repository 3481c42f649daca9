/*
 * Thins a time-ordered series down to at most two points per pixel column. Each point goes to a
 * column by its x share of the series' span. Each run of points in one column is reduced by
 * AddExtremes to its lowest and highest point.
 */
#include "ui/main/GraphDecimation.h"

#include <algorithm>

namespace kelvo {

namespace {

// The lowest and highest point of points[begin, end), in time order.
void AddExtremes(const QList<QPointF>& points, qsizetype begin, qsizetype end, QList<QPointF>& out) {
    // Both start at the range's first point, so a one-point range appends just that point. Every
    // call gets a non-empty range.
    qsizetype low = begin;
    qsizetype high = begin;
    for (qsizetype i = begin + 1; i < end; ++i) {
        if (points[i].y() < points[low].y())
            low = i;
        if (points[i].y() > points[high].y())
            high = i;
    }
    // Taking the smaller index first keeps the two points in time order. A flat range gives low ==
    // high, and that point is appended once.
    out.append(points[std::min(low, high)]);
    if (low != high)
        out.append(points[std::max(low, high)]);
}

} // namespace

QList<QPointF> DecimateForColumns(const QList<QPointF>& points, int columns) {
    columns = std::max(columns, 1);
    if (points.size() <= 2 * static_cast<qsizetype>(columns))
        return points;
    const double first = points.front().x();
    // The floor stops a division by zero when all x are equal; every point then lands in column 0.
    const double span = std::max(points.back().x() - first, 1e-9);
    QList<QPointF> out;
    out.reserve(2 * columns + 2);
    qsizetype begin = 0;
    int column = 0;
    for (qsizetype i = 0; i < points.size(); ++i) {
        // Example: first 0, span 10, 5 columns, x 4 gives 4 / 10 * 5 = 2, so column 2. The last
        // point (x 10) gives 5, clamped to 4.
        const int c = std::min(columns - 1, static_cast<int>((points[i].x() - first) / span * columns));
        if (c != column) {
            AddExtremes(points, begin, i, out);
            begin = i;
            column = c;
        }
    }
    AddExtremes(points, begin, points.size(), out);
    return out;
}

} // namespace kelvo
