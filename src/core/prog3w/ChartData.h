#pragma once

#include <QPointF>
#include <QString>

#include <vector>

// What the 3-wire tabs' charts draw, computed without widgets: line series as
// point lists and text labels at chart coordinates.
// An RGB colour (the core library has no QColor).
struct ChartColour {
    int r = 0;
    int g = 0;
    int b = 0;
    bool operator==(const ChartColour&) const = default;
};

struct ChartLabel {
    QPointF at;
    QString text;
    ChartColour colour;
};

using ChartPoints = std::vector<QPointF>;

// Colours shared by the 3-wire tabs' charts.
namespace chart3w {
inline constexpr ChartColour Series() { return {51, 169, 216}; }
inline constexpr ChartColour Title() { return {113, 98, 169}; }
inline constexpr ChartColour Accent() { return {240, 76, 2}; }
inline constexpr ChartColour Guide() { return {169, 169, 169}; }
}  // namespace chart3w
