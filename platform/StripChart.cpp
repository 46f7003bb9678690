/*
 * Draws traces as polylines over a grid of labelled value ticks. Each trace keeps its newest
 * values in a ring the size of one screen. plot() deals incoming values to the traces in turn, and
 * every change only schedules a repaint, so a burst of data is drawn once per RepaintMs. Painting
 * maps the values into the plot area using the Y range and places the newest point of each trace
 * at the right edge.
 */
#include "platform/StripChart.h"

#include <QPainter>
#include <QPolygonF>

#include <algorithm>
#include <cmath>

namespace tavex::platform {

StripChart::StripChart(QWidget *parent) : QWidget(parent)
{
    m_traces[0].colour = QColor(0x00, 0x00, 0xC0);
    m_traces[1].colour = QColor(0xC0, 0x00, 0x00);
    m_traces[2].colour = QColor(0xC0, 0x00, 0x00);
    for (Trace &t : m_traces)
        t.ring.resize(m_pointsPerScreen);
    // paintEvent fills the whole widget itself, so Qt need not erase it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_repaint = new QTimer(this);
    m_repaint->setSingleShot(true);
    m_repaint->setInterval(RepaintMs);
    // qOverload<> selects the argument-free update() overload.
    connect(m_repaint, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

void StripChart::scheduleRepaint()
{
    // An active timer is not restarted, so a steady stream of changes still repaints every
    // RepaintMs instead of being put off again and again.
    if (!m_repaint->isActive())
        m_repaint->start();
}

void StripChart::append(Trace &trace, double value)
{
    const int capacity = int(trace.ring.size());
    // Until the ring is full, values go after the last one; after that the oldest slot is
    // overwritten and start moves on. With capacity 3 holding a,b,c, appending d writes slot 0 and
    // sets start to 1, so the order reads b,c,d.
    if (trace.size < capacity) {
        trace.ring[(trace.start + trace.size) % capacity] = value;
        ++trace.size;
    } else {
        trace.ring[trace.start] = value;
        trace.start = (trace.start + 1) % capacity;
    }
}

void StripChart::plot(const double *values, int count)
{
    // The trace counter carries over between calls, so values split across several calls keep the
    // same interleaving.
    for (int i = 0; i < count; ++i) {
        append(m_traces[m_nextTrace], values[i]);
        m_nextTrace = (m_nextTrace + 1) % TraceCount;
    }
    scheduleRepaint();
}

void StripChart::clear()
{
    for (Trace &t : m_traces) {
        t.start = 0;
        t.size = 0;
    }
    // Ring sizes are kept; the next value goes to trace 0 again.
    m_nextTrace = 0;
    scheduleRepaint();
}

void StripChart::setPointsPerScreen(int points)
{
    // At least 2, because paint divides by m_pointsPerScreen - 1.
    points = std::max(2, points);
    if (points == m_pointsPerScreen)
        return;
    for (Trace &t : m_traces) {
        // The old points are copied out before the ring is replaced; the trace index comes from
        // its position in the array.
        const QVector<double> kept = tracePoints(int(&t - m_traces.data()));
        t.ring = QVector<double>(points);
        t.start = 0;
        t.size = 0;
        // Only the newest points are kept: going from 100 to 40 points keeps the last 40, and
        // growing keeps all of them.
        for (int i = std::max(0, int(kept.size()) - points); i < kept.size(); ++i)
            append(t, kept[i]);
    }
    m_pointsPerScreen = points;
    scheduleRepaint();
}

void StripChart::setYRange(double minimum, double maximum)
{
    // The > comparison also rejects NaN, because comparisons with NaN are false.
    if (!(maximum > minimum) || !std::isfinite(minimum) || !std::isfinite(maximum))
        return; // an empty or infinite range would draw nothing sensible
    m_yMin = minimum;
    m_yMax = maximum;
    scheduleRepaint();
}

void StripChart::setPlotBackground(const QColor &colour)
{
    m_background = colour;
    scheduleRepaint();
}

void StripChart::setTraceVisible(int trace, bool visible)
{
    if (trace < 0 || trace >= TraceCount)
        return;
    m_traces[trace].visible = visible;
    scheduleRepaint();
}

bool StripChart::traceVisible(int trace) const
{
    return trace >= 0 && trace < TraceCount && m_traces[trace].visible;
}

void StripChart::setTraceColour(int trace, const QColor &colour)
{
    if (trace < 0 || trace >= TraceCount)
        return;
    m_traces[trace].colour = colour;
    scheduleRepaint();
}

QVector<double> StripChart::tracePoints(int trace) const
{
    QVector<double> points;
    if (trace < 0 || trace >= TraceCount)
        return points;
    const Trace &t = m_traces[trace];
    points.reserve(t.size);
    const int capacity = int(t.ring.size());
    for (int i = 0; i < t.size; ++i)
        points.append(t.ring[(t.start + i) % capacity]);
    return points;
}

QSize StripChart::sizeHint() const { return QSize(360, 160); }
QSize StripChart::minimumSizeHint() const { return QSize(120, 60); }

QRect StripChart::plotArea() const
{
    // Room for a label as wide as "-00000.0", plus 10 pixels for the tick mark and a gap.
    const int axisWidth = fontMetrics().horizontalAdvance(QStringLiteral("-00000.0")) + 10;
    return rect().adjusted(axisWidth, 4, -4, -4);
}

QVector<AxisTick> StripChart::yTicks() const
{
    // Labels two and a half text lines apart: a few ticks, easy to read.
    const int spacing = fontMetrics().height() * 5 / 2;
    // With a 16-pixel font the spacing is 40, so a 120-pixel plot asks for 3 ticks; never fewer
    // than 2 are asked for.
    return AxisTicks(m_yMin, m_yMax, std::max(2, plotArea().height() / spacing));
}

void StripChart::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    const QRect plotArea = this->plotArea();
    // A plot area this small has no room for a line.
    if (plotArea.width() < 2 || plotArea.height() < 2)
        return;
    painter.fillRect(plotArea, m_background);
    painter.setPen(Qt::black);
    painter.drawRect(plotArea.adjusted(0, 0, -1, -1));

    // Slot 0 sits at the left edge and the last slot at the right: a width of 301 pixels with 101
    // points gives 3 pixels a slot.
    const double xScale = double(plotArea.width() - 1) / double(m_pointsPerScreen - 1);
    const double yScale = double(plotArea.height() - 1) / (m_yMax - m_yMin);

    // Each tick: a dotted line across the plot, a mark on the axis and its
    // value beside it, centred on the line where there is room.
    const QFontMetrics fm = fontMetrics();
    const QPen gridPen(QColor(0, 0, 0, 70), 1, Qt::DotLine);
    for (const AxisTick &tick : yTicks()) {
        // Screen y grows downwards, so m_yMin maps to the bottom edge.
        const int y = int(std::lround(plotArea.bottom() - (tick.value - m_yMin) * yScale));
        if (y < plotArea.top() || y > plotArea.bottom())
            continue;
        painter.setPen(gridPen);
        painter.drawLine(plotArea.left() + 1, y, plotArea.right() - 1, y);
        painter.setPen(Qt::black);
        painter.drawLine(plotArea.left() - 4, y, plotArea.left() - 1, y);
        // The label is centred on its tick but kept inside the widget's height.
        const int top = std::clamp(y - fm.height() / 2, 0, std::max(0, height() - fm.height()));
        painter.drawText(QRect(0, top, plotArea.left() - 6, fm.height()), Qt::AlignRight | Qt::AlignVCenter, tick.label);
    }

    painter.setClipRect(plotArea);
    painter.setRenderHint(QPainter::Antialiasing, false);
    QPolygonF line;
    for (const Trace &t : m_traces) {
        if (!t.visible || t.size == 0)
            continue;
        // One polygon is reused for every trace and resized to that trace's count.
        line.resize(t.size);
        const int capacity = int(t.ring.size());
        // The newest point sits at the right edge.
        const int firstSlot = m_pointsPerScreen - t.size;
        for (int i = 0; i < t.size; ++i) {
            const double v = t.ring[(t.start + i) % capacity];
            double y = plotArea.bottom() - (v - m_yMin) * yScale;
            // A non-finite y is sent just above the top for positive values and just below the
            // bottom otherwise.
            if (!std::isfinite(y))
                y = v > 0 ? plotArea.top() - 1 : plotArea.bottom() + 1;
            // Off-scale points sit one pixel outside the area; the clip hides them while the line
            // still runs to the edge.
            y = std::clamp(y, double(plotArea.top() - 1), double(plotArea.bottom() + 1));
            line[i] = QPointF(plotArea.left() + (firstSlot + i) * xScale, y);
        }
        painter.setPen(QPen(t.colour, 1));
        painter.drawPolyline(line);
    }
}

} // namespace tavex::platform
