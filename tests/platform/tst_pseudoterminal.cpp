// The pseudo-terminal seen from both sides: this object's master side, and
// the slave opened as a serial port the way the station opens it.
#include "platform/PseudoTerminal.h"
#include "tests/support/TestSupport.h"

#include <QFileInfo>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>

using tavex::PseudoTerminal;

namespace {

// The slave opened like the station opens a sensor's port. A
// pseudo-terminal refuses the modem-line ioctls (DTR/RTS), which QSerialPort
// may report as an error; that is not a failed open.
std::unique_ptr<QSerialPort> openSlave(const QString &path) { return tavex::test::openStationSerial(path); }

QByteArray readFromSlave(QSerialPort *port, qsizetype count)
{
    QByteArray data;
    tavex::test::waitFor([&]() {
        data += port->readAll();
        return data.size() >= count;
    });
    return data;
}

QByteArray readFromMaster(PseudoTerminal *pty, qsizetype count)
{
    QByteArray data;
    tavex::test::waitFor([&]() {
        data += pty->readAll();
        return data.size() >= count;
    });
    return data;
}

QByteArray allByteValues(int rounds)
{
    QByteArray data;
    for (int r = 0; r < rounds; ++r)
        for (int b = 0; b < 256; ++b)
            data.append(char(b));
    return data;
}

QByteArray counting(int size)
{
    QByteArray data(size, '\0');
    for (int i = 0; i < size; ++i)
        data[i] = char((i * 7 + i / 251) & 0xFF);
    return data;
}

} // namespace

class TestPseudoTerminal : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (!PseudoTerminal::isSupported())
            QSKIP("no pseudo-terminals on this platform");
    }

    void createGivesAnOpenableSlave()
    {
        PseudoTerminal pty;
        QVERIFY(!pty.isOpen());
        QVERIFY2(pty.create(), qPrintable(pty.errorString()));
        QVERIFY(pty.isOpen());
        QVERIFY(QFileInfo::exists(pty.slavePath()));
        QVERIFY(!pty.create()); // one terminal per object
        auto port = openSlave(pty.slavePath());
        QVERIFY(port);
    }

    void bytesPassBothWaysUnchanged_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("check frame") << QByteArray::fromHex("00550007") + QByteArray(32, '\0');
        QTest::newRow("every byte value") << allByteValues(2);
        // Line endings, flow control, interrupt, end-of-file and erase
        // characters would all be changed or swallowed by a cooked terminal.
        QTest::newRow("terminal control bytes") << QByteArray("\r\n\r\x03\x04\x11\x13\x1a\x7f\x15\x17\x12\x16\x0f\x1c\n\n\r", 18);
        // More than the terminal buffers at once: the rest waits in the
        // backlog until the reader catches up.
        QTest::newRow("large block") << counting(150000);
    }

    void bytesPassBothWaysUnchanged()
    {
        QFETCH(QByteArray, data);
        PseudoTerminal pty;
        QVERIFY2(pty.create(), qPrintable(pty.errorString()));
        auto port = openSlave(pty.slavePath());
        QVERIFY(port);

        // Master to slave: write in backlog-sized pieces.
        qsizetype sent = 0;
        QByteArray atSlave;
        QVERIFY(tavex::test::waitFor([&]() {
            if (sent < data.size()) {
                const qint64 n = pty.write(data.mid(sent, PseudoTerminal::BufferLimit));
                if (n < 0)
                    return true;
                sent += n;
            }
            atSlave += port->readAll();
            return atSlave.size() >= data.size();
        }, 30000));
        QCOMPARE(sent, data.size());
        QCOMPARE(atSlave.size(), data.size());
        QVERIFY(atSlave == data);

        // Slave to master.
        QSignalSpy ready(&pty, &PseudoTerminal::dataReady);
        port->write(data);
        const QByteArray atMaster = readFromMaster(&pty, data.size());
        QCOMPARE(atMaster.size(), data.size());
        QVERIFY(atMaster == data);
        QVERIFY(!ready.isEmpty());
    }

    // The sensor may talk before the station has opened its port; the
    // terminal keeps the bytes and the master sees no error.
    void dataWrittenBeforeTheSlaveIsOpenedIsKept()
    {
        PseudoTerminal pty;
        QVERIFY2(pty.create(), qPrintable(pty.errorString()));
        const QByteArray early = QByteArray("TAVEX SIM S1 V1.0").leftJustified(36, '\0');
        QCOMPARE(pty.write(early), qint64(early.size()));
        QVERIFY(tavex::test::waitFor([&]() { return pty.pendingSlaveInput() == early.size(); }));
        QCOMPARE(pty.bytesToWrite(), qint64(0));
        QVERIFY(pty.errorString().isEmpty());

        auto port = openSlave(pty.slavePath());
        QVERIFY(port);
        QCOMPARE(readFromSlave(port.get(), early.size()), early);
        QCOMPARE(pty.pendingSlaveInput(), qint64(0));
    }

    // The station opens and closes the port between runs; the master must
    // keep working without a hang-up each time.
    void survivesTheStationClosingAndReopening()
    {
        PseudoTerminal pty;
        QVERIFY2(pty.create(), qPrintable(pty.errorString()));
        for (int round = 0; round < 3; ++round) {
            const QByteArray toSlave = "down " + QByteArray::number(round);
            const QByteArray toMaster = "up " + QByteArray::number(round);
            {
                auto port = openSlave(pty.slavePath());
                QVERIFY(port);
                QCOMPARE(pty.write(toSlave), qint64(toSlave.size()));
                QCOMPARE(readFromSlave(port.get(), toSlave.size()), toSlave);
                port->write(toMaster);
                QCOMPARE(readFromMaster(&pty, toMaster.size()), toMaster);
            }
            // Nobody has the slave open now.
            QTest::qWait(50);
            QVERIFY2(pty.errorString().isEmpty(), qPrintable(pty.errorString()));
            QVERIFY(pty.readAll().isEmpty());
            QVERIFY(pty.isOpen());
        }
    }

    // A reader that never reads: writes are refused beyond the backlog
    // limit, and what was accepted arrives later complete and in order.
    void fullTerminalRefusesInsteadOfOverflowing()
    {
        PseudoTerminal pty;
        QVERIFY2(pty.create(), qPrintable(pty.errorString()));
        const QByteArray data = counting(int(4 * PseudoTerminal::BufferLimit));
        QByteArray expected; // exactly what was accepted, in order
        qsizetype at = 0;
        for (; at < data.size(); at += 1000) {
            const QByteArray piece = data.mid(at, 1000);
            const qint64 n = pty.write(piece);
            QVERIFY(n >= 0 && n <= piece.size());
            expected += piece.left(n);
            QVERIFY(pty.bytesToWrite() <= PseudoTerminal::BufferLimit);
            if (n < piece.size())
                break;
        }
        QVERIFY2(at < data.size(), "the terminal never refused");
        // The terminal may have made a little room meanwhile, never more
        // than the limit allows.
        const QByteArray more = QByteArray(5000, 'M');
        const qint64 n = pty.write(more);
        QVERIFY(n >= 0 && n < more.size());
        expected += more.left(n);
        QVERIFY(pty.bytesToWrite() <= PseudoTerminal::BufferLimit);

        auto port = openSlave(pty.slavePath());
        QVERIFY(port);
        const QByteArray got = readFromSlave(port.get(), expected.size());
        QCOMPARE(got.size(), expected.size());
        QVERIFY(got == expected);
        QVERIFY(port->waitForReadyRead(200) == false || port->readAll().isEmpty());
        QCOMPARE(pty.bytesToWrite(), qint64(0));
    }

    void closeHangsUpTheSlave()
    {
        PseudoTerminal pty;
        QVERIFY2(pty.create(), qPrintable(pty.errorString()));
        const QString path = pty.slavePath();
        auto port = openSlave(path);
        QVERIFY(port);
        // A hung-up terminal keeps failing reads; close the port at the
        // first failure, as the station would.
        QSerialPort::SerialPortError seen = QSerialPort::NoError;
        QSerialPort *raw = port.get();
        connect(raw, &QSerialPort::errorOccurred, raw, [&seen, raw](QSerialPort::SerialPortError e) {
            if (seen == QSerialPort::NoError && (e == QSerialPort::ReadError || e == QSerialPort::ResourceError)) {
                seen = e;
                QMetaObject::invokeMethod(raw, [raw]() { raw->close(); }, Qt::QueuedConnection);
            }
        });

        pty.close();
        QVERIFY(!pty.isOpen());
        QVERIFY(pty.slavePath().isEmpty());
        QCOMPARE(pty.write("x"), qint64(-1));
        // The station's port notices: its reads fail.
        QVERIFY(tavex::test::waitFor([&]() { return seen != QSerialPort::NoError; }, 5000));
        QVERIFY(tavex::test::waitFor([&]() { return !raw->isOpen(); }, 5000));
        port.reset();
        QVERIFY(!QFileInfo::exists(path) || !openSlave(path));
    }
};

QTEST_GUILESS_MAIN(TestPseudoTerminal)
#include "tst_pseudoterminal.moc"
