// What the graph draws of a long series.
#include "ui/main/GraphDecimation.h"

#include <gtest/gtest.h>

namespace kelvo {
namespace {

// Twenty points drawn into 10 columns come back equal point for point, so a series only twice the
// column count is not thinned.
TEST(GraphDecimation, ShortSeriesAreDrawnWhole) {
    QList<QPointF> points;
    for (int i = 0; i < 20; ++i)
        points.append(QPointF(i, i % 3));
    EXPECT_EQ(DecimateForColumns(points, 10), points);
}

// 10000 points over 400 columns is 25 points per column; the bounds of 400 to 800 allow one to two
// kept points per column, its low and its high.
TEST(GraphDecimation, EachColumnKeepsItsLowAndHighInTimeOrder) {
    QList<QPointF> points;
    for (int i = 0; i < 10000; ++i)
        points.append(QPointF(1000.0 * i, 100 + (i % 7)));
    points[5000].setY(900); // one spike in the middle
    points[7000].setY(0);   // one drop
    const QList<QPointF> shown = DecimateForColumns(points, 400);
    EXPECT_LE(shown.size(), 800);
    EXPECT_GE(shown.size(), 400);
    // bottom starts at 1e9, above every y in the data (at most 900), so the first min already
    // takes a real value.
    double top = 0, bottom = 1e9;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        top = std::max(top, shown[i].y());
        bottom = std::min(bottom, shown[i].y());
        if (i > 0) {
            EXPECT_LT(shown[i - 1].x(), shown[i].x()) << "x stays ascending";
        }
    }
    // The lone 900 and the lone 0 each sit in a column of values 100 to 106, so they survive only
    // if each column keeps both its extremes.
    EXPECT_EQ(top, 900);
    EXPECT_EQ(bottom, 0);
    EXPECT_EQ(shown.front(), points.front());
    // points[9975] is the first point of the last 25-point column, so the last drawn point must
    // come from that column.
    EXPECT_GE(shown.back().x(), points[10000 - 10000 / 400].x()) << "the newest column is drawn";
}

} // namespace
} // namespace kelvo
