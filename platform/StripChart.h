// A strip chart of three traces (measured value, upper limit, lower limit).
// Points are appended; the chart shows the newest `pointsPerScreen` points
// of each trace, scrolling from the right.
//
// Changes only store: the chart repaints at most once every RepaintMs,
// however often points arrive, so plotting costs the same at any frame
// rate. The Y axis carries a few round, labelled ticks, worked out when
// the chart is painted.
#pragma once

#include "platform/AxisTicks.h"

#include <QColor>
#include <QTimer>
#include <QVector>
#include <QWidget>

#include <array>

namespace tavex::platform {

class StripChart : public QWidget
{
    Q_OBJECT
public:
    static constexpr int TraceCount = 3;
    static constexpr int RepaintMs = 30;

    explicit StripChart(QWidget *parent = nullptr);

    // Appends `count` values, dealt to the traces in turn (value 0 to
    // trace 1, value 1 to trace 2, ...). A trailing partial group is kept
    // for the next call, as the chart deals values continuously.
    void plot(const double *values, int count);
    // Removes every point.
    void clear();

    void setPointsPerScreen(int points);
    int pointsPerScreen() const { return m_pointsPerScreen; }

    // Manual Y range of the plot area.
    void setYRange(double minimum, double maximum);
    double yMinimum() const { return m_yMin; }
    double yMaximum() const { return m_yMax; }

    // Background of the plot area; it doubles as the alarm colour.
    void setPlotBackground(const QColor &colour);
    QColor plotBackground() const { return m_background; }

    void setTraceVisible(int trace, bool visible);
    bool traceVisible(int trace) const;
    void setTraceColour(int trace, const QColor &colour);

    // The points of one trace, oldest first (at most pointsPerScreen).
    QVector<double> tracePoints(int trace) const;

    // The labelled ticks of the Y axis at the chart's present size and
    // range: round values, at least two and a half text lines apart.
    QVector<AxisTick> yTicks() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void scheduleRepaint();
    // Where the traces are drawn: the widget less the axis labels on the
    // left and a small border.
    QRect plotArea() const;

    struct Trace {
        QVector<double> ring; // capacity = m_pointsPerScreen
        int start = 0;        // index of the oldest point
        int size = 0;
        QColor colour;
        bool visible = true;
    };
    void append(Trace &trace, double value);

    std::array<Trace, TraceCount> m_traces;
    int m_nextTrace = 0;
    int m_pointsPerScreen = 1001;
    double m_yMin = 0.0;
    double m_yMax = 10.0;
    QColor m_background = QColor(0xE0, 0xE0, 0xE0);
    QTimer *m_repaint = nullptr;
};

} // namespace tavex::platform
