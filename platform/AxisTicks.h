// Round tick values for a chart axis: steps of 1, 2, 2.5 or 5 times a power
// of ten, with labels that show as many decimals as the step needs and no
// more, so that an operator reads the scale at a glance.
#pragma once

#include <QString>
#include <QVector>

namespace tavex::platform {

struct AxisTick {
    double value = 0.0;
    QString label;
};

// The ticks inside [minimum, maximum], lowest first: the smallest round
// step that puts at most maxCount of them in the range. None for an empty,
// inverted or infinite range, or a maxCount below 2.
QVector<AxisTick> AxisTicks(double minimum, double maximum, int maxCount);

} // namespace tavex::platform
