#pragma once
// What the current graph draws of a long series: where more points fall on
// one pixel column than can be seen, only the lowest and the highest of them
// (in their time order), so peaks stay visible and a 10 000-point graph costs
// the chart no more than a few hundred points would.
#include <QList>
#include <QPointF>

namespace kelvo {

// points ascending in x; columns is the plot's width in pixels. Series of up
// to two points per column come back unchanged.
QList<QPointF> DecimateForColumns(const QList<QPointF>& points, int columns);

} // namespace kelvo
