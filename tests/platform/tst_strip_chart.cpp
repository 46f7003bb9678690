// The strip chart's Y axis: a few round ticks with readable labels, chosen
// for the chart's range and height.
#include "platform/AxisTicks.h"
#include "platform/StripChart.h"

#include <QtTest>

#include <limits>

using namespace tavex::platform;

namespace {

// Labels are collected in tick order, so comparing the lists also checks the order.
QStringList labelsOf(const QVector<AxisTick> &ticks)
{
    QStringList labels;
    for (const AxisTick &t : ticks)
        labels << t.label;
    return labels;
}

} // namespace

class StripChartTest : public QObject
{
    Q_OBJECT

private slots:
    void roundTicks_data()
    {
        QTest::addColumn<double>("minimum");
        QTest::addColumn<double>("maximum");
        QTest::addColumn<int>("maxCount");
        QTest::addColumn<QStringList>("labels");
        // Steps of 1 would give 11 ticks, more than 6. Steps of 2 give 0 to 10, exactly 6.
        QTest::newRow("0 to 10 in twos") << 0.0 << 10.0 << 6 << QStringList{"0", "2", "4", "6", "8", "10"};
        QTest::newRow("room for every unit") << 0.0 << 10.0 << 11 << QStringList{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10"};
        QTest::newRow("set value 50, tolerance 2, margin 2")
            << 46.0 << 54.0 << 5 << QStringList{"46", "48", "50", "52", "54"};
        // With steps of 1, the ticks 48 to 52 lie inside 47.3 to 52.7. The ends themselves get no
        // tick, since ticks never fall outside the range.
        QTest::newRow("ends between ticks") << 47.3 << 52.7 << 6 << QStringList{"48", "49", "50", "51", "52"};
        // A step of 0.1 would give 6 ticks, above 4. A step of 0.2 gives 49.8, 50.0 and 50.2. All
        // labels share one decimal, hence "50.0".
        QTest::newRow("tenths") << 49.75 << 50.35 << 4 << QStringList{"49.8", "50.0", "50.2"};
        QTest::newRow("hundredths") << 0.013 << 0.061 << 5 << QStringList{"0.02", "0.03", "0.04", "0.05", "0.06"};
        QTest::newRow("fives") << 0.0 << 20.0 << 5 << QStringList{"0", "5", "10", "15", "20"};
        // In 46 to 54, a step of 2 gives 5 ticks, above 4. A step of 2.5 gives three: 47.5, 50.0
        // and 52.5.
        QTest::newRow("two and a halfs") << 46.0 << 54.0 << 4 << QStringList{"47.5", "50.0", "52.5"};
        // A step of 5 gives 5 ticks, above 4. The next round step, 10, gives 0, 10 and 20.
        QTest::newRow("next power of ten") << 0.0 << 20.0 << 4 << QStringList{"0", "10", "20"};
        QTest::newRow("negative") << -3.5 << 2.5 << 4 << QStringList{"-2", "0", "2"};
        // Zero is labelled "0.0", never with a minus sign, even though the range starts below it.
        QTest::newRow("no minus zero") << -0.3 << 0.3 << 3 << QStringList{"-0.2", "0.0", "0.2"};
        // A step of 1000 gives 7 ticks, above 5. A step of 2000 gives 0, 2000, 4000 and 6000; 8000
        // lies outside the range.
        QTest::newRow("thousands") << 0.0 << 6553.5 << 5 << QStringList{"0", "2000", "4000", "6000"};
        // Doubles near 1e16 are 2 apart. The ticks still step by 2, and the labels show every
        // digit without an exponent.
        QTest::newRow("large values, small range")
            << 1e16 << 1e16 + 8 << 5
            << QStringList{"10000000000000000", "10000000000000002", "10000000000000004", "10000000000000006",
                           "10000000000000008"};
        // This row and the ones after it have no usable range or count, so they get no ticks
        // rather than an error.
        QTest::newRow("empty range") << 5.0 << 5.0 << 5 << QStringList{};
        QTest::newRow("inverted range") << 6.0 << 5.0 << 5 << QStringList{};
        QTest::newRow("infinite range") << -std::numeric_limits<double>::infinity() << 1.0 << 5 << QStringList{};
        // The width max minus (−max) overflows to infinity.
        QTest::newRow("range too wide for a double") << -std::numeric_limits<double>::max()
                                                     << std::numeric_limits<double>::max() << 5 << QStringList{};
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 1.0 << 5 << QStringList{};
        QTest::newRow("fewer than two wanted") << 0.0 << 10.0 << 1 << QStringList{};
    }

    void roundTicks()
    {
        QFETCH(double, minimum);
        QFETCH(double, maximum);
        QFETCH(int, maxCount);
        QFETCH(QStringList, labels);
        const QVector<AxisTick> ticks = AxisTicks(minimum, maximum, maxCount);
        QCOMPARE(labelsOf(ticks), labels);
        for (const AxisTick &t : ticks) {
            // Every tick lies within the requested range.
            QVERIFY2(t.value >= minimum && t.value <= maximum, qPrintable(t.label));
            // Each label must read back to its value within a relative 1e-9, or an absolute 1e-9
            // below magnitude 1.
            QVERIFY2(std::fabs(t.value - t.label.toDouble()) <= 1e-9 * std::max(1.0, std::fabs(t.value)),
                     qPrintable(t.label));
        }
    }

    // The chart labels its axis with a few ticks, two and a half text lines
    // apart, more of them as it grows taller, always inside its range.
    void chartTicksFitItsHeight_data()
    {
        QTest::addColumn<int>("height");
        QTest::addColumn<double>("minimum");
        QTest::addColumn<double>("maximum");
        QTest::addColumn<int>("fewest"); // ticks at least
        QTest::newRow("smallest chart") << 160 << 46.0 << 54.0 << 2;
        QTest::newRow("chart on the smallest screen") << 300 << 46.0 << 54.0 << 3;
        QTest::newRow("tall chart") << 600 << 46.0 << 54.0 << 5;
        QTest::newRow("narrow range") << 300 << 49.9 << 50.3 << 3;
        QTest::newRow("wide range") << 300 << -2.0 << 6555.5 << 3;
    }

    void chartTicksFitItsHeight()
    {
        QFETCH(int, height);
        QFETCH(double, minimum);
        QFETCH(double, maximum);
        QFETCH(int, fewest);
        StripChart chart;
        // Only the height varies. The chart is never shown; its ticks follow the resized height
        // alone.
        chart.resize(360, height);
        chart.setYRange(minimum, maximum);
        const QVector<AxisTick> ticks = chart.yTicks();
        QVERIFY2(ticks.size() >= fewest, qPrintable(labelsOf(ticks).join(QLatin1Char(' '))));
        // The test takes the plotted height as the widget height less 8 px. For example, 300 px
        // over 46 to 54 gives 292 / 8 = 36.5 px per unit.
        const double pixelsPerUnit = double(height - 8) / (maximum - minimum);
        const int lineHeight = chart.fontMetrics().height();
        for (int i = 0; i < ticks.size(); ++i) {
            QVERIFY(ticks[i].value >= minimum && ticks[i].value <= maximum);
            if (i > 0)
                QVERIFY2((ticks[i].value - ticks[i - 1].value) * pixelsPerUnit >= 2.5 * lineHeight - 1,
                         qPrintable(ticks[i - 1].label + QLatin1Char(' ') + ticks[i].label));
        }
        StripChart taller;
        taller.resize(360, 2 * height);
        taller.setYRange(minimum, maximum);
        // A chart twice as tall never shows fewer ticks for the same range.
        QVERIFY(taller.yTicks().size() >= ticks.size());
    }
};

QTEST_MAIN(StripChartTest)
#include "tst_strip_chart.moc"
