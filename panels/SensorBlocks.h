// The per-sensor blocks of the main window: the block on a chart page
// (strip chart, set value and tolerance, statistics, status line, reset
// button) and the summary block on the main window itself.
#pragma once

#include "platform/Controls.h"
#include "platform/StripChart.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QPushButton>

namespace tavex {

// In-limits and out-of-limits colours of the value and mean displays, and
// the chart's normal plot background.
inline const QColor InLimitsColour{0x00, 0xFF, 0x00};
inline const QColor OutOfLimitsColour{0xFF, 0x00, 0x00};
inline const QColor ChartNormalColour{0xE0, 0xE0, 0xE0};

class SensorChartBlock : public QFrame
{
    Q_OBJECT
public:
    explicit SensorChartBlock(QWidget *parent = nullptr);

    QLineEdit *name;                    // "Sensorname"
    platform::NumericField *setValue;   // judged against
    platform::NumericField *tolerance;
    platform::NumericField *value;      // GF
    platform::NumericField *pp;         // PP
    platform::NumericField *mean;
    platform::NumericField *stdDev;
    platform::NumericField *outOfLimits; // percentage of the window
    QLabel *noResponse;
    QLineEdit *status;                  // link messages
    QPushButton *reset;
    QLineEdit *port;                    // "Communication Port"
    QLineEdit *address;                 // "IP Address"
    platform::StripChart *chart;

    // Everything that is shown only while the sensor is enabled, except the
    // port and address fields (shown by protocol) and the no-response
    // indicator (shown by the acquisition).
    QList<QWidget *> enabledOnly() const { return m_enabledOnly; }

private:
    QList<QWidget *> m_enabledOnly;
};

class SensorSummaryBlock : public QFrame
{
    Q_OBJECT
public:
    explicit SensorSummaryBlock(QWidget *parent = nullptr);

    QLineEdit *name;
    platform::NumericField *value;  // GF, coloured like the chart page's
    platform::NumericField *vector; // VECTOR
    QLabel *noResponse;
};

} // namespace tavex
