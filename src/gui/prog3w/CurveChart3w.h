#pragma once

#include "core/prog3w/ChartData.h"

#include <QChartView>
#include <QList>
#include <QMap>

class QGraphicsSimpleTextItem;
class QLineSeries;
class QValueAxis;

// The charts of the 3-wire tabs: a title, two value axes with fixed ranges,
// named line series and text labels pinned to chart coordinates.
class CurveChart3w final : public QChartView {
    Q_OBJECT
public:
    struct Axis {
        QString title;
        double min = 0;
        double max = 100;
        double tickStep = 0;  // 0: the chart chooses
        bool reversed = false;
    };

    explicit CurveChart3w(QWidget* parent = nullptr);

    void setTitle(const QString& title, const ChartColour& colour);
    void setAxes(const Axis& bottom, const Axis& left, const ChartColour& titleColour);
    void setBottomAxis(const Axis& bottom);

    // Creates or replaces the named series with these points.
    void setSeries(const QString& name, const ChartPoints& points, const ChartColour& colour, int width);
    // Removes every series whose name starts with prefix (all when empty).
    void clearSeries(const QString& prefix = {});
    void setLabels(const std::vector<ChartLabel>& labels);

    QLineSeries* series(const QString& name) const { return m_series.value(name); }
    QStringList seriesNames() const { return m_series.keys(); }
    QStringList labelTexts() const;
    QValueAxis* bottomAxis() const { return m_x; }
    QValueAxis* leftAxis() const { return m_y; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeLabels();

    QValueAxis* m_x = nullptr;
    QValueAxis* m_y = nullptr;
    QMap<QString, QLineSeries*> m_series;
    std::vector<ChartLabel> m_labels;
    QList<QGraphicsSimpleTextItem*> m_labelItems;
};

inline QColor ToQColor(const ChartColour& c) { return QColor(c.r, c.g, c.b); }
