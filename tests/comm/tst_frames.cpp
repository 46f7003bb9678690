// Sensor frames: what goes on the wire and how a data frame becomes the
// nine channel values.
#include "comm/com232.h"

#include <QtTest>

#include <cstring>

using namespace tavex;

class FramesTest : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls initTestCase once before any test function, so the frame constants are ready
    // for every row.
    void initTestCase() { InitFrameConstants(); }

    void transmitFrame_data()
    {
        // A flat list of command and value pairs, fed to FillTxBuf in order; only the frame left
        // by the last call is checked.
        QTest::addColumn<QList<int>>("calls"); // pairs: command, value
        QTest::addColumn<QByteArray>("head");  // expected first bytes; the rest is zero

        // Every frame starts with the bytes 00 55 and then the command as a big-endian 16-bit
        // word; for command 5 that gives 00 55 00 05.
        QTest::newRow("data request") << QList<int>{5, 0} << QByteArray::fromHex("00550005");
        QTest::newRow("check") << QList<int>{7, 0} << QByteArray::fromHex("00550007");
        QTest::newRow("auto-send on") << QList<int>{50, 1} << QByteArray::fromHex("005500320001");
        QTest::newRow("auto-send off") << QList<int>{50, 0} << QByteArray::fromHex("00550032");
        // A value given with any command other than 50 is dropped.
        QTest::newRow("only command 50 carries a value") << QList<int>{5, 7} << QByteArray::fromHex("00550005");
        // After 50 with value 1 and then 5, a new 50 with value 0 must not keep the old 0001, so
        // each call rewrites the whole frame.
        QTest::newRow("value after a value frame is cleared")
            << QList<int>{50, 1, 5, 0, 50, 0} << QByteArray::fromHex("00550032");
        QTest::newRow("big-endian value") << QList<int>{50, 0xABCD} << QByteArray::fromHex("00550032abcd");
    }

    void transmitFrame()
    {
        QFETCH(QList<int>, calls);
        QFETCH(QByteArray, head);
        // Filling with EE first shows that FillTxBuf also zeroes the tail of the frame instead of
        // leaving old bytes there.
        std::memset(TxBuf, 0xEE, sizeof TxBuf); // whatever came before
        for (int i = 0; i < calls.size(); i += 2)
            FillTxBuf(quint16(calls[i]), quint16(calls[i + 1]));
        QByteArray expected = head;
        // Pads the expected head with zeros up to FrameBytes.
        expected.append(QByteArray(FrameBytes - head.size(), '\0'));
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(TxBuf), FrameBytes).toHex(), expected.toHex());
    }

    void dataFrameToChannels()
    {
        // Every used word distinct; unused words filled with noise that must
        // not leak into any channel.
        const QByteArray frame = QByteArray::fromHex("ffffeeee"      // words 0-1 unused
                                                     "8000"          // CH_REF
                                                     "0102"          // CH_DIR
                                                     "0304"          // CH_DIF
                                                     "0506"          // NORM
                                                     "0708"          // INT
                                                     "01f4"          // GF = 50.0
                                                     "090a"          // VECTOR
                                                     "0b0c"          // TEMP
                                                     "dddd"          // word 10 unused
                                                     "ffff"          // PP = 6553.5
                                                     "cccccccccccccccccccccccc"); // words 12-17 unused
        // The hex adds up to 36 bytes, one frame; words are read big-endian, with word n at byte
        // 2n.
        QCOMPARE(frame.size(), FrameBytes);
        // GetRxBufData takes its words from RxBuf[0], and CopyDatatoVars then moves them into the
        // channel record.
        std::memcpy(RxBuf[0], frame.constData(), FrameBytes);
        GetRxBufData();
        CopyDatatoVars();
        // SensorWords keeps all 18 words, the unused ones included.
        QCOMPARE(SensorWords[0], quint16(0xFFFF));
        QCOMPARE(SensorWords[17], quint16(0xCCCC));
        QCOMPARE(ChannelValues.CH_REF, quint16(32768));
        QCOMPARE(ChannelValues.CH_DIR, quint16(0x0102));
        QCOMPARE(ChannelValues.CH_DIF, quint16(0x0304));
        QCOMPARE(ChannelValues.NORM, quint16(0x0506));
        QCOMPARE(ChannelValues.INT, quint16(0x0708));
        // GF and PP are their words divided by 10: 0x01F4 is 500, giving 50.0, and 0xFFFF is
        // 65535, giving 6553.5.
        QCOMPARE(ChannelValues.GF, 50.0);
        QCOMPARE(ChannelValues.VECTOR, quint16(0x090A));
        QCOMPARE(ChannelValues.TEMP, quint16(0x0B0C));
        QCOMPARE(ChannelValues.PP, 6553.5);

        // The unused words do not matter.
        std::memset(RxBuf[0], 0, 4);
        // Bytes 0-3 are words 0-1, bytes 20-21 are word 10, and bytes 24-35 are words 12 to 17.
        std::memset(RxBuf[0] + 20, 0, 2);
        std::memset(RxBuf[0] + 24, 0, 12);
        const ChannelValuesRecord before = ChannelValues;
        GetRxBufData();
        CopyDatatoVars();
        // The channel record must match byte for byte.
        QCOMPARE(std::memcmp(&before, &ChannelValues, sizeof before), 0);
    }

    void replyText()
    {
        quint8 reply[FrameBytes];
        // With no terminating zero, the text stops after FrameBytes bytes, here 36 'A's, and does
        // not run past the buffer.
        std::memset(reply, 'A', sizeof reply); // no zero byte at all
        SetReplyText(reply);
        QCOMPARE(QString::fromLatin1(ReplyText), QString(36, QLatin1Char('A')));

        // The text ends at the first zero byte, and "garbage" after it is not copied.
        std::memcpy(reply, "SENSOR OK\0garbage", 17);
        SetReplyText(reply);
        QCOMPARE(QString::fromLatin1(ReplyText), QStringLiteral("SENSOR OK"));
    }
};

// No application object is created, because the frame functions run without an event loop.
QTEST_APPLESS_MAIN(FramesTest)
#include "tst_frames.moc"
