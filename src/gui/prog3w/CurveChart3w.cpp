/*
 * Draws the line charts of the 3-wire tabs: value axes with ranges set from Axis values, line
 * series kept by name in m_series so later calls replace their points, and text labels over the
 * plot area. Labels are scene items rather than series, so placeLabels maps each label's chart
 * point through the axis ranges into pixels again. This happens whenever the plot area changes,
 * the view resizes, the bottom axis is set or the labels are replaced.
 */
#include "gui/prog3w/CurveChart3w.h"

#include <QChart>
#include <QGraphicsSimpleTextItem>
#include <QLineSeries>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

CurveChart3w::CurveChart3w(QWidget* parent) : QChartView(parent)
{
    setRenderHint(QPainter::Antialiasing);
    auto* chart = new QChart();
    chart->setBackgroundBrush(Qt::white);
    chart->legend()->setVisible(false);
    chart->setMargins(QMargins(4, 4, 4, 4));
    m_x = new QValueAxis(chart);
    m_y = new QValueAxis(chart);
    m_x->setLabelFormat(QStringLiteral("%g"));
    m_y->setLabelFormat(QStringLiteral("%d"));
    chart->addAxis(m_x, Qt::AlignBottom);
    chart->addAxis(m_y, Qt::AlignLeft);
    setChart(chart);
    setMinimumSize(280, 220);
    // The plot area moves when titles or tick labels change size, which would otherwise leave
    // labels at old pixel positions.
    connect(chart, &QChart::plotAreaChanged, this, [this] { placeLabels(); });
}

void CurveChart3w::setTitle(const QString& title, const ChartColour& colour)
{
    chart()->setTitle(title);
    chart()->setTitleBrush(ToQColor(colour));
}

namespace {

// A step of 1, 2, 2.5 or 5 times a power of ten that gives at most six steps.
double NiceStep(double span)
{
    // This also catches NaN spans; a zero, negative or NaN span gets a step of 1.
    if (!(span > 0))
        return 1;
    // Example: a span of 150000 gives raw 25000 and power 10000; the first multiple reaching raw
    // is 2.5, so the step is 25000, giving six steps.
    const double raw = span / 6;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 2.5, 5.0, 10.0})
        if (m * power >= raw)
            return m * power;
    return 10 * power;
}

void ApplyAxis(QValueAxis* axis, const CurveChart3w::Axis& a)
{
    axis->setTitleText(a.title);
    axis->setRange(a.min, a.max);
    axis->setReverse(a.reversed);
    axis->setTickType(QValueAxis::TicksDynamic);
    // Anchoring at the minimum puts a tick on the axis's first value.
    axis->setTickAnchor(a.min);
    axis->setTickInterval(a.tickStep > 0 ? a.tickStep : NiceStep(a.max - a.min));
}

}  // namespace

void CurveChart3w::setBottomAxis(const Axis& bottom)
{
    ApplyAxis(m_x, bottom);
    // The bottom axis can be changed on its own, so the labels are placed again here.
    placeLabels();
}

void CurveChart3w::setAxes(const Axis& bottom, const Axis& left, const ChartColour& titleColour)
{
    setBottomAxis(bottom);
    ApplyAxis(m_y, left);
    m_x->setTitleBrush(ToQColor(titleColour));
    m_y->setTitleBrush(ToQColor(titleColour));
}

void CurveChart3w::setSeries(const QString& name, const ChartPoints& points, const ChartColour& colour, int width)
{
    // value() gives nullptr for an unknown name, so the first call creates and attaches the series
    // and later calls only change its pen and points.
    QLineSeries* s = m_series.value(name);
    if (s == nullptr) {
        s = new QLineSeries(this);
        s->setName(name);
        chart()->addSeries(s);
        s->attachAxis(m_x);
        s->attachAxis(m_y);
        m_series.insert(name, s);
    }
    QPen pen(ToQColor(colour));
    pen.setWidth(width);
    s->setPen(pen);
    s->replace(QList<QPointF>(points.begin(), points.end()));
}

void CurveChart3w::clearSeries(const QString& prefix)
{
    // erase returns the next iterator, so the loop advances by hand only when nothing is removed.
    for (auto it = m_series.begin(); it != m_series.end();) {
        if (it.key().startsWith(prefix)) {
            chart()->removeSeries(it.value());
            // removeSeries hands ownership back, so the series is deleted here.
            delete it.value();
            it = m_series.erase(it);
        } else {
            ++it;
        }
    }
}

void CurveChart3w::setLabels(const std::vector<ChartLabel>& labels)
{
    m_labels = labels;
    // The old text items are deleted and one is rebuilt per label, keeping m_labelItems and
    // m_labels the same length.
    qDeleteAll(m_labelItems);
    m_labelItems.clear();
    for (const ChartLabel& l : m_labels) {
        auto* item = new QGraphicsSimpleTextItem(l.text, chart());
        item->setBrush(ToQColor(l.colour));
        // The Z value lifts the text above the curves.
        item->setZValue(10);
        m_labelItems << item;
    }
    placeLabels();
}

QStringList CurveChart3w::labelTexts() const
{
    QStringList out;
    for (const ChartLabel& l : m_labels)
        out << l.text;
    return out;
}

void CurveChart3w::resizeEvent(QResizeEvent* event)
{
    QChartView::resizeEvent(event);
    placeLabels();
}

void CurveChart3w::placeLabels()
{
    const QRectF area = chart()->plotArea();
    for (qsizetype i = 0; i < m_labelItems.size() && i < static_cast<qsizetype>(m_labels.size()); ++i) {
        QGraphicsSimpleTextItem* item = m_labelItems[i];
        const QPointF at = m_labels[static_cast<size_t>(i)].at;
        // Map by the axes' ranges (a chart without series maps nothing).
        const double xSpan = m_x->max() - m_x->min();
        const double ySpan = m_y->max() - m_y->min();
        // A label is hidden instead of placed when either axis has no span or its point is not
        // finite.
        if (xSpan <= 0 || ySpan <= 0 || !std::isfinite(at.x()) || !std::isfinite(at.y())) {
            item->setVisible(false);
            continue;
        }
        double fx = (at.x() - m_x->min()) / xSpan;
        // A reversed bottom axis runs right to left, so the fraction is flipped; the left axis
        // gets no flip here.
        if (m_x->isReverse())
            fx = 1 - fx;
        const double fy = (at.y() - m_y->min()) / ySpan;
        const QRectF box = item->boundingRect();
        // Example: a plot area at x 50 and 200 wide, with an axis of 0 to 150000 and a label at
        // 75000, gives fx 0.5 and x = 50 + 100 + 3 = 153. The text starts 3 px right of the point,
        // with its bottom 1 px above it.
        double x = area.left() + fx * area.width() + 3;
        double y = area.bottom() - fy * area.height() - box.height() - 1;
        // Keep the text inside the plot area.
        x = std::clamp(x, area.left(), std::max(area.left(), area.right() - box.width()));
        y = std::clamp(y, area.top(), std::max(area.top(), area.bottom() - box.height()));
        item->setPos(x, y);
        item->setVisible(true);
    }
}
