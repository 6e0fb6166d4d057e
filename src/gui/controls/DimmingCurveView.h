#pragma once

#include <QChartView>

#include <vector>

class QLineSeries;
class QValueAxis;
struct DriverParamBlock;

// The dimming curve chart: "Dimming Curve", input 0..10 V against output
// 0..105 %, with the "Up" series and, for dim-to-off profiles, the "Down" series.
class DimmingCurveView final : public QChartView {
    Q_OBJECT
public:
    explicit DimmingCurveView(QWidget* parent = nullptr);

    // Removes both series and draws them anew from the block.
    void drawCurve(const DriverParamBlock& block);

    QLineSeries* upSeries() const { return m_up; }
    QLineSeries* downSeries() const { return m_down; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QLineSeries* makeSeries(const QString& name, const QColor& colour);

    QValueAxis* m_axisX = nullptr;
    QValueAxis* m_axisY = nullptr;
    QLineSeries* m_up = nullptr;
    QLineSeries* m_down = nullptr;
};
