// The evaluation of one sensor's values: the window of 1000, the limits,
// the statistics, the colours and the chart, checked against a plain
// transcription of the window's formulas.
#include "comm/com232.h"
#include "monitor/Evaluation.h"
#include "panels/Panels.h"
#include "tests/support/StationTestCase.h"

#include <QRandomGenerator>
#include <QtTest>

#include <cmath>
#include <cstring>

using namespace tavex;

namespace {

// The window as written down: a chart buffer of 3000 doubles and a value
// history of 1000, shifted at every value, every figure computed afresh.
struct Reference {
    // Number of values in the window, kept as a double and capped at 1000; it also sets how many
    // chart triplets (three doubles per value) the axis scan covers.
    double count = 0;
    // Triplets of value, upper limit and lower limit, oldest first; the newest triplet sits at
    // indices 2997 to 2999.
    double chart[3000] = {};
    // Newest value at index 0; each evaluation pushes the others one place up.
    double history[1000] = {};

    // Worked example, first call with v 50.5, set value 50, tolerance 2: count 1, limits 48 and
    // 52, axis scan over indices 2997 to 2999 gives min 48 and max 52, so axis 46 to 54; in 1, out
    // 0, mean 50.5, deviation 0, 0 % out.
    WindowFigures evaluate(double v, double setValue, double tolerance)
    {
        WindowFigures f;
        // Once count reaches 1000 it stays there, and the shift below drops the oldest value, so
        // the window slides.
        count = std::min(count + 1, 1000.0);
        const double upper = setValue + tolerance;
        double lower = setValue - tolerance;
        // The lower limit never goes below zero: set value 5 with tolerance 10 gives limits 0 and
        // 15, not -5 and 15.
        if (lower < 0.0)
            lower = 0.0;
        // Drops the oldest triplet and makes room for the new one at the end.
        std::memmove(chart, chart + 3, sizeof(double) * 2997);
        chart[2997] = v;
        chart[2998] = upper;
        chart[2999] = lower;
        // history[999] is overwritten, so a value older than 1000 evaluations leaves the window.
        std::memmove(history + 1, history, sizeof(double) * 999);
        history[0] = v;
        double min = 10000.0, max = 0.0;
        // Scans only the count newest triplets; with count 1 that is indices 2997 to 2999.
        for (int i = 3000 - 3 * int(count); i < 3000; ++i) {
            min = std::min(min, chart[i]);
            max = std::max(max, chart[i]);
        }
        // Every stored value is judged against the current limits, not the limits it had when it
        // arrived, so a limit change re-judges the whole window.
        int in = 0, out = 0;
        double sum = 0;
        for (int i = 0; i < int(count); ++i) {
            (lower <= history[i] && history[i] <= upper) ? ++in : ++out;
            sum += history[i];
        }
        // count is at least 1 here because it was raised above.
        const double mean = sum / count;
        double squares = 0;
        for (int i = 0; i < int(count); ++i)
            squares += (history[i] - mean) * (history[i] - mean);
        f.sampleCount = int(count);
        f.value = v;
        f.upper = upper;
        f.lower = lower;
        f.mean = mean;
        // Sample deviation with count - 1 as divisor; a single value gives 0 instead of a division
        // by zero.
        f.standardDeviation = count > 1 ? std::sqrt(squares / (count - 1)) : 0.0;
        // out + in equals count, so the divisor is never zero.
        f.outOfLimitsPercent = 100.0 * out / (out + in);
        // The axis is padded by 2 below the smallest and above the largest charted number.
        f.axisMinimum = min - 2.0;
        f.axisMaximum = max + 2.0;
        f.valueInLimits = lower <= v && v <= upper;
        f.meanInLimits = lower <= mean && mean <= upper;
        return f;
    }
};

// The tests change limits only through these two chart block fields and expect the next evaluation
// to use them.
void setLimits(int sensor, double setValue, double tolerance)
{
    ChartBlock(sensor)->setValue->setValue(setValue);
    ChartBlock(sensor)->tolerance->setValue(tolerance);
}

// Sensor k's next frame with GF = tenths / 10.
void evaluate(int sensor, int tenths, int pp = 0, int vector = 0)
{
    // Clears the whole record first so no field of an earlier frame carries over; tenths 505 gives
    // GF 50.5.
    ChannelValues = ChannelValuesRecord();
    ChannelValues.GF = tenths / 10.0;
    ChannelValues.PP = pp / 10.0;
    ChannelValues.VECTOR = quint16(vector);
    EvaluateSensor(sensor);
}

// Relative tolerance of 1e-9, absolute below magnitude 1: mean and deviation are summed in a
// different order than in the code under test, so their last bits may differ.
bool near(double a, double b) { return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(b)); }

QString describe(const WindowFigures &f)
{
    // Mean and deviation are printed with 17 significant digits so a mismatch in the last bits
    // shows in the failure text.
    return QStringLiteral("n %1 v %2 [%3, %4] mean %5 sd %6 out %7% axis %8..%9 colours %10/%11")
        .arg(f.sampleCount)
        .arg(f.value)
        .arg(f.lower)
        .arg(f.upper)
        .arg(f.mean, 0, 'g', 17)
        .arg(f.standardDeviation, 0, 'g', 17)
        .arg(f.outOfLimitsPercent)
        .arg(f.axisMinimum)
        .arg(f.axisMaximum)
        .arg(f.valueInLimits)
        .arg(f.meanInLimits);
}

bool sameFigures(const WindowFigures &a, const WindowFigures &b)
{
    // Exact comparison for every figure except mean and deviation, which go through near.
    return a.sampleCount == b.sampleCount && a.value == b.value && a.upper == b.upper && a.lower == b.lower
        && near(a.mean, b.mean) && near(a.standardDeviation, b.standardDeviation)
        && a.outOfLimitsPercent == b.outOfLimitsPercent && a.axisMinimum == b.axisMinimum
        && a.axisMaximum == b.axisMaximum && a.valueInLimits == b.valueInLimits && a.meanInLimits == b.meanInLimits;
}

} // namespace

class EvaluationTest : public test::StationTestCase
{
    Q_OBJECT

private slots:
    // Runs before every test function, so no window, chart or count left by an earlier test
    // affects the next one.
    void init() { ResetEvaluationState(); }

    void cases_data()
    {
        QTest::addColumn<double>("setValue");
        QTest::addColumn<double>("tolerance");
        QTest::addColumn<QList<int>>("values"); // GF in tenths, oldest first
        QTest::addColumn<int>("count");
        QTest::addColumn<double>("mean");
        QTest::addColumn<double>("percent");
        QTest::addColumn<bool>("valueIn");
        QTest::addColumn<bool>("meanIn");
        // Each row lists the limits, the values in tenths and the expected count, mean, percent
        // out and the two colour flags.
        QTest::newRow("first frame, inside") << 50.0 << 2.0 << QList<int>{505} << 1 << 50.5 << 0.0 << true << true;
        QTest::newRow("first frame, outside") << 50.0 << 2.0 << QList<int>{600} << 1 << 60.0 << 100.0 << false << false;
        QTest::newRow("lower limit floored at 0") << 5.0 << 10.0 << QList<int>{0} << 1 << 0.0 << 0.0 << true << true;
        QTest::newRow("on the upper limit") << 50.0 << 2.0 << QList<int>{520} << 1 << 52.0 << 0.0 << true << true;
        QTest::newRow("on the lower limit") << 50.0 << 2.0 << QList<int>{480} << 1 << 48.0 << 0.0 << true << true;
        QTest::newRow("tolerance 0, equal") << 50.0 << 0.0 << QList<int>{500, 500} << 2 << 50.0 << 0.0 << true << true;
        // Limits 50 to 50 with values 50.0 and 50.1: one of two is out, so 50 %, and the mean
        // 50.05 is outside too.
        QTest::newRow("tolerance 0, off by 0.1") << 50.0 << 0.0 << QList<int>{500, 501} << 2 << 50.05 << 50.0 << false
                                                 << false;
        // Values 50, 50, 53 within 48 to 52: mean 51 is inside, 53 is out, so one of three is out,
        // 33.3 %.
        QTest::newRow("mean in, value out") << 50.0 << 2.0 << QList<int>{500, 500, 530} << 3 << 51.0
                                            << 100.0 / 3 << false << true;
    }

    void cases()
    {
        QFETCH(double, setValue);
        QFETCH(double, tolerance);
        QFETCH(QList<int>, values);
        QFETCH(int, count);
        QFETCH(double, mean);
        QFETCH(double, percent);
        QFETCH(bool, valueIn);
        QFETCH(bool, meanIn);
        // Every row uses sensor 3.
        setLimits(3, setValue, tolerance);
        for (int v : values)
            evaluate(3, v);
        const WindowFigures f = SensorWindowFigures(3);
        QCOMPARE(f.sampleCount, count);
        QVERIFY2(near(f.mean, mean), qPrintable(describe(f)));
        QVERIFY2(near(f.outOfLimitsPercent, percent), qPrintable(describe(f)));
        QCOMPARE(f.valueInLimits, valueIn);
        QCOMPARE(f.meanInLimits, meanIn);
        if (count == 1) {
            // With one value the deviation is 0 and the axis spans only that value and its two
            // limits.
            QCOMPARE(f.standardDeviation, 0.0);
            // Only the newest value and its limits span the chart.
            QCOMPARE(f.axisMinimum, std::min(values[0] / 10.0, f.lower) - 2.0);
            QCOMPARE(f.axisMaximum, std::max(values[0] / 10.0, f.upper) + 2.0);
        }

        // What the displays and the chart show once written.
        RefreshSensorDisplays();
        SensorChartBlock *block = ChartBlock(3);
        QCOMPARE(block->mean->value(), f.mean);
        // The chart block's value and the summary block's value both follow valueInLimits.
        QCOMPARE(block->value->textBackground(), valueIn ? InLimitsColour : OutOfLimitsColour);
        QCOMPARE(SummaryBlock(3)->value->textBackground(), valueIn ? InLimitsColour : OutOfLimitsColour);
        QCOMPARE(block->mean->textBackground(), meanIn ? InLimitsColour : OutOfLimitsColour);
        // With the mean inside, the plot uses ChartNormalColour, not InLimitsColour; outside, it
        // shares OutOfLimitsColour with the displays.
        QCOMPARE(block->chart->plotBackground(), meanIn ? ChartNormalColour : OutOfLimitsColour);
        QCOMPARE(block->chart->yMinimum(), f.axisMinimum);
        // Traces 0, 1 and 2 hold value, upper and lower, the same order as a reference triplet.
        QCOMPARE(block->chart->tracePoints(0).last(), f.value);
        QCOMPARE(block->chart->tracePoints(1).last(), f.upper);
        QCOMPARE(block->chart->tracePoints(2).last(), f.lower);
    }

    // Long random runs with limit changes and the full range of GF, the
    // window sliding past 1000: every figure as the formulas give it.
    void matchesTheFormulas_data()
    {
        QTest::addColumn<quint32>("seed");
        // Spread 65535 with the clamp below covers the full 0 to 65535 tenths; spread 5 keeps
        // values within 0.5 of the set value.
        QTest::addColumn<int>("spread"); // tenths around the set value
        QTest::newRow("narrow") << 1u << 40;
        QTest::newRow("wide") << 2u << 65535;
        QTest::newRow("near zero") << 3u << 5;
    }

    void matchesTheFormulas()
    {
        QFETCH(quint32, seed);
        QFETCH(int, spread);
        // Seeded, so each row replays the same sequence on every run.
        QRandomGenerator random(seed);
        Reference reference;
        double setValue = 50.0, tolerance = 2.0;
        setLimits(5, setValue, tolerance);
        // 2600 values slide the window well past 1000, and the limits change after evaluations
        // 699, 1399 and 2099.
        for (int i = 0; i < 2600; ++i) {
            if (i % 700 == 699) {
                // The operator changes the limits during the run.
                setValue = random.bounded(0, 1000) / 10.0;
                tolerance = random.bounded(0, 100) / 10.0;
                setLimits(5, setValue, tolerance);
            }
            const int centre = int(setValue * 10);
            // bounded gives 0 to 2 * spread, so tenths fall within centre ± spread, then are
            // clamped into 0 to 65535.
            const int tenths = std::clamp(centre - spread + int(random.bounded(2 * spread + 1)), 0, 65535);
            evaluate(5, tenths);
            // The reference gets the same value and the limits in force, then every figure is
            // compared after each evaluation.
            const WindowFigures expected = reference.evaluate(tenths / 10.0, setValue, tolerance);
            const WindowFigures actual = SensorWindowFigures(5);
            if (!sameFigures(actual, expected))
                QFAIL(qPrintable(QStringLiteral("evaluation %1\n  got      %2\n  expected %3")
                                     .arg(i + 1)
                                     .arg(describe(actual), describe(expected))));
        }
        QCOMPARE(SensorWindowFigures(5).sampleCount, 1000);
        // The chart shows the newest triplets, the limits each value had.
        const QVector<double> values = ChartBlock(5)->chart->tracePoints(0);
        // The newest chart point and its upper limit match the reference's last triplet.
        QCOMPARE(values.last(), reference.chart[2997]);
        QCOMPARE(ChartBlock(5)->chart->tracePoints(1).last(), reference.chart[2998]);
        // The point 1000 from the end is the oldest value still in the window, the first number of
        // the reference's oldest triplet.
        QCOMPARE(values.at(values.size() - 1000), reference.chart[0]);
    }

    // After 1000 values the oldest leaves the window.
    void thousandAndFirstValue()
    {
        // Limits 9 to 11; a thousand values of 10.0 fill the window.
        setLimits(1, 10.0, 1.0);
        for (int i = 0; i < 1000; ++i)
            evaluate(1, 100);
        // 20.0 pushes out one 10.0: mean (999 × 10 + 20) / 1000 = 10.01, one value out of 1000, so
        // 0.1 %.
        evaluate(1, 200);
        const WindowFigures f = SensorWindowFigures(1);
        QCOMPARE(f.sampleCount, 1000);
        QVERIFY(near(f.mean, (999 * 10.0 + 20.0) / 1000));
        QCOMPARE(f.outOfLimitsPercent, 0.1);
    }

    // A new set value re-judges the whole window at once.
    void limitChangeRejudgesWindow()
    {
        // Ten values of 50.0 within 49 to 51, none out.
        setLimits(2, 50.0, 1.0);
        for (int i = 0; i < 10; ++i)
            evaluate(2, 500);
        QCOMPARE(SensorWindowFigures(2).outOfLimitsPercent, 0.0);
        // Limits 59 to 61: the ten old 50.0 are now out and the new 60.0 is in, so 10 / 11 out;
        // mean (500 + 60) / 11 ≈ 50.9 is outside.
        setLimits(2, 60.0, 1.0);
        evaluate(2, 600);
        const WindowFigures f = SensorWindowFigures(2);
        QCOMPARE(f.outOfLimitsPercent, 100.0 * 10 / 11);
        QVERIFY(!f.meanInLimits);
        QVERIFY(f.valueInLimits);
    }

    // The reset button of a sensor: window, chart and displays back to
    // zero and green; other sensors keep theirs.
    void resetClearsOneSensor()
    {
        // Both sensors get twenty values of 60.0, all outside 49 to 51; sensor 5 also gets PP 12.3
        // and VECTOR 7 so its PP display is not zero before the reset.
        setLimits(5, 50.0, 1.0);
        setLimits(6, 50.0, 1.0);
        for (int i = 0; i < 20; ++i) {
            evaluate(5, 600, 123, 7);
            evaluate(6, 600);
        }
        RefreshSensorDisplays();
        QCOMPARE(ChartBlock(5)->mean->textBackground(), OutOfLimitsColour);

        // No RefreshSensorDisplays follows: the clear itself must write zeros and the in-limits
        // colours to the displays.
        ClearSensorEvaluation(5);
        SensorChartBlock *block = ChartBlock(5);
        for (platform::NumericField *display : {block->value, block->pp, block->mean, block->stdDev, block->outOfLimits})
            QCOMPARE(display->value(), 0.0);
        QCOMPARE(block->value->textBackground(), InLimitsColour);
        QCOMPARE(block->mean->textBackground(), InLimitsColour);
        QCOMPARE(SummaryBlock(5)->value->textBackground(), InLimitsColour);
        QCOMPARE(block->chart->plotBackground(), ChartNormalColour);
        // After the clear each of the three traces holds 1000 zero points.
        for (int trace = 0; trace < 3; ++trace) {
            const QVector<double> points = block->chart->tracePoints(trace);
            QCOMPARE(points.size(), 1000);
            QVERIFY(std::all_of(points.begin(), points.end(), [](double p) { return p == 0.0; }));
        }
        // Sensor 6 still shows its mean of 60.
        QCOMPARE(ChartBlock(6)->mean->value(), 60.0);

        // A second reset changes nothing more; the next value starts a new
        // window.
        ClearSensorEvaluation(5);
        // After a second clear, one value of 50.0 gives count 1, mean 50 and 0 % out.
        evaluate(5, 500);
        const WindowFigures f = SensorWindowFigures(5);
        QCOMPARE(f.sampleCount, 1);
        QCOMPARE(f.mean, 50.0);
        QCOMPARE(f.outOfLimitsPercent, 0.0);
    }
};

QTEST_MAIN(EvaluationTest)
#include "tst_evaluation.moc"
