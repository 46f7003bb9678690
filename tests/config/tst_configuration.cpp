// The configuration record's defaults and the port number conversion.
#include "config/Configuration.h"

#include <QtTest>

#include <limits>

using namespace tavex;

class ConfigurationTest : public QObject
{
    Q_OBJECT

private slots:
    // Sensors are numbered from 1 in their default names, so the record at index k - 1 is named
    // "Sensor k".
    void defaults()
    {
        const Configuration c = Configuration::defaults();
        for (int k = 1; k <= SensorCount; ++k) {
            const SensorConfig &s = c.sensors[k - 1];
            QCOMPARE(s.sensorname, QStringLiteral("Sensor %1").arg(k));
            QCOMPARE(s.sensorEnable, 0);
            QCOMPARE(s.enableFixedSetvalue, 0);
            QCOMPARE(s.enableFixedTolerance, 0);
            QCOMPARE(s.enableReset, 0);
            QCOMPARE(s.sensorSetvalue, 0.0);
            QCOMPARE(s.sensorTolerance, 0.0);
            QCOMPARE(s.comm.communicationProtocol, ProtocolRs232);
            QCOMPARE(s.comm.communicationPort, quint16(1));
            QCOMPARE(s.comm.baudrate, quint16(1));
            QCOMPARE(s.comm.ipAddress, QString());
            QCOMPARE(s.comm.portNumber, QStringLiteral("10001"));
        }
        for (const ProductParameter &p : c.productParameters) {
            QCOMPARE(p.enableParameter, 0);
            QVERIFY(p.parameter.isEmpty());
        }
        QCOMPARE(c.outputFile.saveDataToFile, 0);
        QCOMPARE(c.outputFile.outputDirectory, QStringLiteral("D:"));
        QCOMPARE(c.outputFile.fileExtension, QStringLiteral("dat"));
        QCOMPARE(c.outputFile.filenameManually, 0);
        QCOMPARE(c.outputFile.filenameAutomatically, 0);
        for (qint32 f : c.outputFile.enableProductParameter)
            QCOMPARE(f, 0);
        for (qint32 f : c.outputFile.saveData)
            QCOMPARE(f, 0);
        QCOMPARE(c.recordMode.selectDataRecordingMode, RecordModeCounted);
        QCOMPARE(c.recordMode.selectRecordTimeInterval, quint16(1));
        QCOMPARE(c.recordMode.selectValuesToBeRecorded, quint16(1000));
    }

    // Configuration equality compares doubles by their bits, not with the double == operator.
    void equalityIsExact()
    {
        Configuration a = Configuration::defaults();
        Configuration b = a;
        QVERIFY(a == b);
        // Minus zero equals 0.0 under ==, yet it makes the configurations differ.
        b.sensors[7].sensorTolerance = -0.0; // a different double, though == 0.0
        QVERIFY(a != b);
        b = a;
        // A change in the last save-data column alone is enough to make the configurations
        // unequal.
        b.outputFile.saveData[8] = 2;
        QVERIFY(a != b);
        b = a;
        // NaN never equals itself under ==, yet two configurations holding the same NaN are equal,
        // because the bits are compared.
        a.sensors[0].sensorSetvalue = std::numeric_limits<double>::quiet_NaN();
        b.sensors[0].sensorSetvalue = a.sensors[0].sensorSetvalue;
        QVERIFY(a == b);
    }

    void portNumber_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("port");
        // Only a leading run of digits is converted, and conversion stops at the first other
        // character. Without a leading digit, or with a leading blank, the result is 0.
        QTest::newRow("plain") << "10001" << qint64(10001);
        QTest::newRow("digits then a letter") << "10001a" << qint64(10001);
        QTest::newRow("no leading digit") << "x10001" << qint64(0);
        QTest::newRow("empty") << "" << qint64(0);
        QTest::newRow("leading blank") << " 80" << qint64(0);
        // The result is not reduced to 16 bits: 65537 stays 65537.
        QTest::newRow("beyond 16 bits is not wrapped") << "65537" << qint64(65537);
        // A run too long for the result gives 99999999 instead of overflowing.
        QTest::newRow("huge digit run saturates") << "99999999999999999999999" << qint64(99999999);
    }

    void portNumber()
    {
        QFETCH(QString, text);
        QFETCH(qint64, port);
        // Compared as a qint64, so values above the 16-bit range are visible.
        QCOMPARE(portNumberValue(text), port);
    }
};

QTEST_APPLESS_MAIN(ConfigurationTest)
#include "tst_configuration.moc"
