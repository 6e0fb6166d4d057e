/*
 * A chart view that plots the up and down dimming curves of a driver parameter block against fixed
 * voltage and percentage axes. The constructor builds the chart and both axes once. drawCurve
 * throws away the two series and builds them again on every call, taking their points from
 * ComputeDimmingCurve. resizeEvent rescales the title font to the view's height.
 */
#include "gui/controls/DimmingCurveView.h"

#include "core/data/DriverParamBlock.h"
#include "core/prog4w/DimmingProfile.h"

#include <QChart>
#include <QLineSeries>
#include <QValueAxis>

#include <algorithm>

DimmingCurveView::DimmingCurveView(QWidget* parent) : QChartView(parent)
{
    setObjectName(QStringLiteral("curveChartView"));
    setRenderHint(QPainter::Antialiasing);
    auto* chart = new QChart();
    chart->setTitle(QStringLiteral("Dimming Curve"));
    chart->setBackgroundBrush(Qt::white);
    chart->legend()->setVisible(true);
    chart->legend()->setAlignment(Qt::AlignBottom);

    // The axes are children of the chart and are kept in members so that each new series can be
    // attached to them.
    m_axisX = new QValueAxis(chart);
    m_axisX->setTitleText(QStringLiteral("Dimmer Input Voltage (V)"));
    m_axisX->setTitleBrush(QColor(Qt::red));
    m_axisX->setRange(0, 10);
    m_axisX->setTickCount(6);  // every 2 V: the labels stay whole in a narrow chart
    m_axisX->setLabelFormat(QStringLiteral("%d"));
    m_axisY = new QValueAxis(chart);
    m_axisY->setTitleText(QStringLiteral("Output Percentage (%)"));
    m_axisY->setTitleBrush(QColor(61, 175, 218));
    // The range runs to 105, which leaves room above a curve that reaches 100 %.
    m_axisY->setRange(0, 105);
    m_axisY->setTickCount(8);
    m_axisY->setLabelFormat(QStringLiteral("%d"));
    chart->addAxis(m_axisX, Qt::AlignBottom);
    chart->addAxis(m_axisY, Qt::AlignLeft);
    setChart(chart);
    setMinimumSize(300, 260);
}

void DimmingCurveView::resizeEvent(QResizeEvent* event)
{
    QChartView::resizeEvent(event);
    // The title scales with the chart: semi-bold italic, a twentieth of 80 % of its height.
    QFont f(QStringLiteral("Arial"));
    f.setStyleHint(QFont::SansSerif);
    f.setWeight(QFont::DemiBold);
    f.setItalic(true);
    // For example, a 400-pixel view gives 400 × 0.8 / 20 = 16 pixels; below 250 pixels the
    // 10-pixel floor applies.
    f.setPixelSize(std::max(10, int(height() * 0.8 / 20)));
    chart()->setTitleFont(f);
}

QLineSeries* DimmingCurveView::makeSeries(const QString& name, const QColor& colour)
{
    auto* s = new QLineSeries();
    s->setName(name);
    QPen pen(colour);
    pen.setWidth(2);
    s->setPen(pen);
    // The series is added to the chart before its axes are attached, and both axes already belong
    // to the chart.
    chart()->addSeries(s);
    s->attachAxis(m_axisX);
    s->attachAxis(m_axisY);
    return s;
}

void DimmingCurveView::drawCurve(const DriverParamBlock& block)
{
    if (m_up) {
        chart()->removeSeries(m_up);
        // removeSeries hands the series back from the chart, so it is deleted here; a null pointer
        // is skipped on the first draw.
        delete m_up;
    }
    if (m_down) {
        chart()->removeSeries(m_down);
        delete m_down;
    }
    const DimmingCurve curve = ComputeDimmingCurve(block);
    m_up = makeSeries(QStringLiteral("Up"), QColor(51, 169, 216));
    m_down = makeSeries(QStringLiteral("Down"), QColor(Qt::red));
    // Each series receives all its points in one replace call, copied from the curve's containers
    // into a QList.
    m_up->replace(QList<QPointF>(curve.up.begin(), curve.up.end()));
    m_down->replace(QList<QPointF>(curve.down.begin(), curve.down.end()));
}
