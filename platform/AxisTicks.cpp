#include "platform/AxisTicks.h"

#include <algorithm>
#include <cmath>

namespace tavex::platform {

namespace {

// The multiples of a step inside the range, as the first and last multiplier,
// with a little slack for rounding (47.3 / 0.1 is 472.99999...).
struct Multiples {
    double minimum = 0.0, maximum = 0.0;
    double first = 0.0;
    double last = 0.0;
    double count() const { return last - first + 1.0; }
};

Multiples multiplesOf(double step, double minimum, double maximum)
{
    constexpr double Slack = 1e-9;
    return {minimum, maximum, std::ceil(minimum / step - Slack), std::floor(maximum / step + Slack)};
}

// The ticks of a step, labelled with as many decimals as the step has.
QVector<AxisTick> ticksOf(const Multiples &m, double step, int decimals)
{
    QVector<AxisTick> ticks;
    const int count = int(m.count());
    ticks.reserve(count);
    // Counted by an integer: beside a huge multiplier, first + 1 may be
    // first again.
    for (int i = 0; i < count; ++i) {
        // A tick taken in by the slack sits on the end of the range.
        double value = std::clamp((m.first + i) * step, m.minimum, m.maximum);
        if (std::fabs(value) < step / 2)
            value = 0.0; // never "-0.0"
        ticks.append({value, QString::number(value, 'f', decimals)});
    }
    return ticks;
}

} // namespace

QVector<AxisTick> AxisTicks(double minimum, double maximum, int maxCount)
{
    const double range = maximum - minimum;
    if (maxCount < 2 || !(range > 0.0) || !std::isfinite(range))
        return {};
    // A step of at least range / maxCount leaves at most maxCount + 1 ticks,
    // so the search ends within the next power of ten.
    int exponent = int(std::floor(std::log10(range / maxCount)));
    for (int tries = 0; tries < 3; ++tries, ++exponent) {
        const double power = std::pow(10.0, exponent);
        for (double factor : {1.0, 2.0, 2.5, 5.0}) {
            const double step = factor * power;
            const Multiples m = multiplesOf(step, minimum, maximum);
            if (m.count() > maxCount)
                continue;
            // 2.5 takes one decimal more than its power of ten.
            const int decimals = std::max(0, -exponent + (factor == 2.5 ? 1 : 0));
            return m.count() > 0 ? ticksOf(m, step, decimals) : QVector<AxisTick>();
        }
    }
    return {};
}

} // namespace tavex::platform
