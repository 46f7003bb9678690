// The published topics and JSON payloads, and how recorded lines become
// values messages: every line in exactly one message, in order, at most
// ten messages a second per sensor.
#include "publish/MessageMaker.h"
#include "publish/Payloads.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <cmath>

using namespace tavex;

// RecordedLine must be registered as a metatype before it can be a data column.
Q_DECLARE_METATYPE(tavex::RecordedLine)

namespace {

// The time is a fixed base plus chRef milliseconds. For example, chRef 30012 gives t =
// 1797137030012, as the first row expects.
RecordedLine line(int sensor, quint16 chRef, double gf, bool ok = true)
{
    RecordedLine l;
    l.sensor = sensor;
    l.msecsSinceEpoch = 1797137000000 + chRef;
    l.values.CH_REF = chRef;
    l.values.GF = gf;
    l.values.PP = 100.2;
    l.values.VECTOR = 7;
    l.values.TEMP = 23;
    l.inLimits = ok;
    return l;
}

// Parse errors are logged with the payload. An unreadable payload yields an empty object, so the
// value checks that follow fail.
QJsonObject parse(const QByteArray &payload)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(payload, &error);
    if (error.error != QJsonParseError::NoError)
        qWarning() << error.errorString() << payload;
    return doc.object();
}

} // namespace

class PayloadsTest : public QObject
{
    Q_OBJECT

private slots:
    void valueLine_data()
    {
        QTest::addColumn<RecordedLine>("line");
        QTest::addColumn<QByteArray>("expected");
        RecordedLine l = line(1, 30012, 50.3);
        QTest::newRow("inside the limits")
            << l << QByteArray(R"({"t":1797137030012,"ch_ref":30012,"gf":50.300000,"pp":100.200000,"vector":7,"temp":23,"ok":true})");
        l = line(2, 65535, 6553.5, false);
        l.values.PP = 0.0;
        l.values.VECTOR = 65535;
        l.values.TEMP = 0;
        QTest::newRow("largest words, outside the limits")
            << l << QByteArray(R"({"t":1797137065535,"ch_ref":65535,"gf":6553.500000,"pp":0.000000,"vector":65535,"temp":0,"ok":false})");
    }

    void valueLine()
    {
        QFETCH(RecordedLine, line);
        QFETCH(QByteArray, expected);
        QByteArray lines;
        AppendValueLine(&lines, line);
        QCOMPARE(lines, expected);
        AppendValueLine(&lines, line);
        // A second line is joined with a comma, but no comma comes before the first.
        QCOMPARE(lines, expected + ',' + expected);
    }

    void valuesMessageAndItsHistoricalMark()
    {
        QByteArray lines;
        AppendValueLine(&lines, line(3, 1, 49.9));
        AppendValueLine(&lines, line(3, 2, 50.1));
        QByteArray payload = ValuesPayload(17, lines);
        // This exact prefix checks the key order, and that hist starts at 0 before the values
        // array.
        QVERIFY(payload.startsWith(R"({"v":1,"seq":17,"hist":0,"values":[{"t":)"));
        QJsonObject o = parse(payload);
        QCOMPARE(o.value(QLatin1String("v")).toInt(), 1);
        QCOMPARE(o.value(QLatin1String("seq")).toInt(), 17);
        QCOMPARE(o.value(QLatin1String("hist")).toInt(), 0);
        const QJsonArray values = o.value(QLatin1String("values")).toArray();
        QCOMPARE(values.size(), 2);
        QCOMPARE(values[1].toObject().value(QLatin1String("ch_ref")).toInt(), 2);

        const QByteArray live = payload;
        // hist goes from 0 to 1 in place. Both are one digit, so the size is unchanged, and
        // marking twice still leaves 1.
        MarkHistorical(&payload);
        o = parse(payload);
        QCOMPARE(o.value(QLatin1String("hist")).toInt(), 1);
        QCOMPARE(o.value(QLatin1String("values")).toArray(), values);
        QCOMPARE(payload.size(), live.size());
        MarkHistorical(&payload);
        QCOMPARE(parse(payload).value(QLatin1String("hist")).toInt(), 1);
    }

    void configCarriesNamesAndParametersAsTyped()
    {
        RunStart start;
        start.recordMode = 2;
        start.recordTimeInterval = 1;
        // Index 2 holds sensor 3, the sensor ConfigPayload is asked for below; sensor numbers
        // start at 1.
        RunStartSensor &s = start.sensors[2];
        s.enabled = true;
        s.inService = true;
        // The name holds a quote, a backslash, a tab and a non-ASCII letter, and must come back
        // unchanged through JSON escaping.
        s.name = QStringLiteral("Linie \"3\" \\ Auslauf\tÄ");
        s.setValue = 48.5;
        s.tolerance = 1.5;
        start.parameters[0] = {true, QStringLiteral("A17"), QStringLiteral("A17")};
        start.parameters[6] = {true, QStringLiteral("Operator"), QStringLiteral("Smith")};
        // Only parameters whose first field is true are published. Index 7 is false, leaving two,
        // and "n" is the index plus 1: indices 0 and 6 become 1 and 7.
        start.parameters[7] = {false, QStringLiteral("Shift"), QString()};

        const QJsonObject o = parse(ConfigPayload(1797137000000, start, 3));
        QCOMPARE(o.value(QLatin1String("v")).toInt(), 1);
        QCOMPARE(o.value(QLatin1String("t")).toDouble(), 1797137000000.0);
        QCOMPARE(o.value(QLatin1String("name")).toString(), s.name);
        QCOMPARE(o.value(QLatin1String("set")).toDouble(), 48.5);
        QCOMPARE(o.value(QLatin1String("tol")).toDouble(), 1.5);
        QCOMPARE(o.value(QLatin1String("enabled")).toBool(), true);
        QCOMPARE(o.value(QLatin1String("in_service")).toBool(), true);
        QCOMPARE(o.value(QLatin1String("record_mode")).toInt(), 2);
        const QJsonArray parameters = o.value(QLatin1String("parameters")).toArray();
        QCOMPARE(parameters.size(), 2);
        QCOMPARE(parameters[0].toObject().value(QLatin1String("n")).toInt(), 1);
        QCOMPARE(parameters[0].toObject().value(QLatin1String("value")).toString(), QStringLiteral("A17"));
        QCOMPARE(parameters[1].toObject().value(QLatin1String("n")).toInt(), 7);
        QCOMPARE(parameters[1].toObject().value(QLatin1String("label")).toString(), QStringLiteral("Operator"));
        QCOMPARE(parameters[1].toObject().value(QLatin1String("value")).toString(), QStringLiteral("Smith"));

        // A sensor that is not enabled says so.
        QCOMPARE(parse(ConfigPayload(0, start, 1)).value(QLatin1String("enabled")).toBool(), false);
    }

    void statsAndStates()
    {
        // The fields are read back below in this order: n, mean, sd, out_pct, set and tol.
        const SensorStats stats{1000, 50.033333333333331, 0.21, 2.5, 50.0, 2.0};
        const QJsonObject o = parse(StatsPayload(1797137000000, stats));
        QCOMPARE(o.value(QLatin1String("n")).toInt(), 1000);
        // A mean with many digits must come back exactly, unlike the six-decimal reals of value
        // lines.
        QCOMPARE(o.value(QLatin1String("mean")).toDouble(), stats.mean); // read back exactly
        QCOMPARE(o.value(QLatin1String("sd")).toDouble(), 0.21);
        QCOMPARE(o.value(QLatin1String("out_pct")).toDouble(), 2.5);
        QCOMPARE(o.value(QLatin1String("set")).toDouble(), 50.0);
        QCOMPARE(o.value(QLatin1String("tol")).toDouble(), 2.0);
        // JSON has no NaN: such a figure is null, and the payload still reads.
        const QJsonObject empty = parse(StatsPayload(0, SensorStats{0, std::nan(""), 0, 0, 0, 0}));
        QVERIFY(empty.value(QLatin1String("mean")).isNull());

        QCOMPARE(StatusPayload(true), QByteArray(R"({"v":1,"online":true})"));
        QCOMPARE(StatusPayload(false), QByteArray(R"({"v":1,"online":false})"));
        QCOMPARE(SensorStatusPayload(5, SensorRunState::NoResponse), QByteArray(R"({"v":1,"t":5,"state":"no_response"})"));
        QCOMPARE(QByteArray(SensorStateName(SensorRunState::InService)), QByteArray("in_service"));
        QCOMPARE(QByteArray(SensorStateName(SensorRunState::Lost)), QByteArray("lost"));
        QCOMPARE(QByteArray(SensorStateName(SensorRunState::OutOfRun)), QByteArray("out_of_run"));
        QCOMPARE(SensorTopicName(QStringLiteral("plant/line4"), 8, SensorTopic::Values), QByteArray("plant/line4/sensor/8/values"));
        QCOMPARE(StatusTopic(QStringLiteral("plant/line4")), QByteArray("plant/line4/status"));
    }

    // Lines of two sensors handed over every 62.5 ms: each sensor's lines
    // leave in messages at least 100 ms apart, every line in one message,
    // in order; what is left goes at the end.
    void valuesAtMostTenMessagesASecond()
    {
        // Topics made here start with "p/".
        MessageMaker maker(QStringLiteral("p"));
        std::vector<MadeMessage> made;
        QMap<int, QList<double>> times;
        quint16 counter = 0;
        for (int step = 0; step < 20; ++step) {
            // Steps are 62.5 ms apart, from 0 to 1.1875 s. Each step adds three lines per sensor,
            // 60 per sensor in all, so counter ends at 60.
            const double now = step * 0.0625; // exact in binary
            for (int i = 0; i < 3; ++i) {
                maker.addLine(line(1, ++counter, 50.0));
                // Sensor 4 gets the chRef that sensor 1 just used, so both sensors expect the same
                // 1 to 60.
                maker.addLine(line(4, counter, 50.0));
            }
            const size_t before = made.size();
            // Without the final flag, a message leaves only if the values interval has passed
            // since that sensor's last one. Each message's time is recorded per sensor.
            maker.takeValues(now, false, &made);
            for (size_t m = before; m < made.size(); ++m)
                times[made[m].valuesSensor] << now;
        }
        // With the flag set, the leftover lines leave regardless of the interval. These messages
        // are not in times.
        maker.takeValues(1.25, true, &made);
        for (int sensor : {1, 4}) {
            const QList<double> &t = times[sensor];
            // Messages must be at least 100 ms apart, and 62.5 ms is shorter, so no two
            // neighbouring steps can both send. Steps 0, 2, … 18 give exactly ten.
            QCOMPARE(t.size(), 10);
            for (int i = 1; i < t.size(); ++i)
                QVERIFY(t[i] - t[i - 1] >= MessageMaker::ValuesInterval - 1e-9);
        }
        QMap<int, QList<int>> chRefs;
        for (const MadeMessage &m : made) {
            QCOMPARE(m.retain, false);
            QCOMPARE(m.topic, SensorTopicName(QStringLiteral("p"), m.valuesSensor, SensorTopic::Values));
            // A made message's payload holds only the comma-joined lines. It is wrapped with
            // ValuesPayload so it can be parsed.
            const QJsonArray values = parse(ValuesPayload(1, m.payload)).value(QLatin1String("values")).toArray();
            for (const QJsonValue &v : values)
                chRefs[m.valuesSensor] << v.toObject().value(QLatin1String("ch_ref")).toInt();
        }
        QList<int> expected;
        for (int n = 1; n <= counter; ++n)
            expected << n;
        // Each line appears exactly once, in order, across every message of the sensor.
        QCOMPARE(chRefs[1], expected);
        QCOMPARE(chRefs[4], expected);
        made.clear();
        // After a final flush nothing is left, so another flush makes no message.
        maker.takeValues(2.0, true, &made);
        QVERIFY(made.empty());
    }

    void eventsBecomeRetainedMessages()
    {
        MessageMaker maker(QStringLiteral("p"));
        std::vector<MadeMessage> made;
        PublishEvent started;
        started.kind = PublishEvent::Kind::RunStarted;
        maker.addEvent(started, &made);
        // RunStarted makes one config message per sensor, in sensor order. Since the next events
        // land at indices 8 and 9, SensorCount is 8 here.
        QCOMPARE(int(made.size()), SensorCount);
        QCOMPARE(made[7].topic, QByteArray("p/sensor/8/config"));
        PublishEvent state;
        state.kind = PublishEvent::Kind::SensorState;
        state.sensor = 2;
        state.state = SensorRunState::Lost;
        maker.addEvent(state, &made);
        PublishEvent stats;
        stats.kind = PublishEvent::Kind::Stats;
        stats.sensor = 2;
        maker.addEvent(stats, &made);
        QCOMPARE(made[8].topic, QByteArray("p/sensor/2/status"));
        QCOMPARE(parse(made[8].payload).value(QLatin1String("state")).toString(), QStringLiteral("lost"));
        QCOMPARE(made[9].topic, QByteArray("p/sensor/2/stats"));
        // Every event message is retained and has valuesSensor 0, unlike the values messages
        // above.
        for (const MadeMessage &m : made) {
            QVERIFY(m.retain);
            QCOMPARE(m.valuesSensor, 0);
        }
    }
};


QTEST_MAIN(PayloadsTest)
#include "tst_payloads.moc"
