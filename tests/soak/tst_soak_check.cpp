// The soak's check (tools/soak/SoakCheck) on soak directories made up here:
// one run of one sensor with a frame log, a soak log and a recording file,
// each case changing one thing. The check is what the soak's verdict rests
// on, so it must catch a frame lost or recorded twice, and must not blame
// the station for what the line or the operator did to the frames.
#include "tools/soak/SoakCheck.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

using namespace tavexsoak;

namespace {

constexpr qint64 T0 = 1797100000000; // the run's loop starts here
constexpr int Frames = 150;          // 100 ms apart, from T0 + 1 s
// Stop comes 4.1 s after the last frame, which is sent at T0 + 1000 + 100 * 149 = T0 + 15900, so
// every frame lies between the loop start and Stop.
constexpr qint64 StopMs = T0 + 20000;

// Each scenario changes one thing in an otherwise healthy run; judgesOneRun_data pairs it with the
// text the check must report, or with none when the check must pass.
enum class Case {
    AllRecorded,
    FrameMissing,
    FrameTwice,
    FramesSwapped,
    LastLineCut,
    ValueOutOfRange,
    StrangeLineWithoutFault,
    StrangeLineAfterShortFrame,
    StrangeLineAfterLateCheckReply,
    FrameAfterShortFrameMissing,
    FramesAfterGarbageMissing,
    MissingWhileLost,
    MissingInPauseEndedByStop,
    MissingInPauseEndedByContinue,
    MissingInModeOne,
    SerialMissingAfterRecorded,
    SerialTwoMissing,
    SerialMissingBehindUnread,
    SerialMissingInPause,
    SlowStop,
    MemoryGrew,
};

// One frame the sensor sent: counter, send time, form, the frame log's sent column (36 when clean,
// 20 for the short frame), unread bytes waiting on a serial link, and whether its line goes into
// the recording. The defaults describe a clean frame that was recorded.
struct Frame {
    qint64 counter = 0;
    qint64 ms = 0;
    QString form = QStringLiteral("clean");
    int sent = 36;
    qint64 waiting = 0;
    bool recorded = true;
};

// The nine tab-separated values of frame c, in the recording's column order CH_REF to TEMP; CH_REF
// is c itself, so each frame's line is distinct. For c = 60: 60, 18004, 400, 400, 24000, 500,
// 1000, 60, 23.
QString values(qint64 c)
{
    // CH_REF carries the counter; GF and PP in tenths.
    return QStringLiteral("%1\t%2\t400\t400\t24000\t%3\t1000\t%4\t23").arg(c).arg(18000 + c % 7).arg(500 + c % 10).arg((7 * c) % 360);
}

// Builds one recording line: local date and time, the first five values as sent, GF and PP divided
// by ten with six decimals, then VECTOR and TEMP, ended by CRLF. For values(60), GF 500 becomes
// 50.000000 and PP 1000 becomes 100.000000.
QByteArray recordingLine(qint64 ms, const QString &tabbedValues)
{
    const QStringList v = tabbedValues.split(QLatin1Char('\t'));
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(ms);
    return (at.toString(QStringLiteral("MM-dd-yyyy\tHH:mm:ss\t")) + QStringList(v.mid(0, 5)).join(QLatin1Char('\t'))
            + QStringLiteral("\t%1\t%2\t").arg(v[5].toInt() / 10.0, 0, 'f', 6).arg(v[6].toInt() / 10.0, 0, 'f', 6)
            + v[7] + QLatin1Char('\t') + v[8] + QStringLiteral("\r\n"))
        .toLatin1();
}

} // namespace

// Needed so that Case can be a QTest data column.
Q_DECLARE_METATYPE(Case)

class TestSoakCheck : public QObject
{
    Q_OBJECT

private slots:
    // Each row names a scenario and a text that must appear among the check's failures; the rows
    // with an empty text pin cases the check must excuse, such as frames missing near a faulty
    // frame, while the sensor was lost or in a pause that Stop ended.
    void judgesOneRun_data()
    {
        QTest::addColumn<Case>("scenario");
        QTest::addColumn<QString>("failure"); // empty: the check passes
        QTest::newRow("every frame recorded") << Case::AllRecorded << "";
        QTest::newRow("a frame of a healthy link missing") << Case::FrameMissing << "frame 60 lost";
        QTest::newRow("a frame recorded twice") << Case::FrameTwice << "frame 60 recorded twice";
        QTest::newRow("two frames swapped") << Case::FramesSwapped << "out of order";
        QTest::newRow("the file ends inside a line") << Case::LastLineCut << "ends inside a line";
        QTest::newRow("a value out of range") << Case::ValueOutOfRange << "out of its range";
        QTest::newRow("values never sent, no faulty frame near") << Case::StrangeLineWithoutFault << "never sent";
        QTest::newRow("values never sent, after a short frame") << Case::StrangeLineAfterShortFrame << "";
        QTest::newRow("values never sent, after a late check reply") << Case::StrangeLineAfterLateCheckReply << "";
        QTest::newRow("the frame after a short frame missing") << Case::FrameAfterShortFrameMissing << "";
        QTest::newRow("four frames after garbage missing") << Case::FramesAfterGarbageMissing << "slip of the stream";
        QTest::newRow("frames missing while the sensor was lost") << Case::MissingWhileLost << "";
        QTest::newRow("TCP/IP: missing in a pause that Stop ended") << Case::MissingInPauseEndedByStop << "";
        QTest::newRow("TCP/IP: missing in a pause that Continue ended") << Case::MissingInPauseEndedByContinue << "lost";
        QTest::newRow("record mode 1: a frame missing") << Case::MissingInModeOne << "";
        QTest::newRow("serial: missing after a recorded frame") << Case::SerialMissingAfterRecorded << "";
        QTest::newRow("serial: two frames missing in a row") << Case::SerialTwoMissing << "frame 61 lost";
        QTest::newRow("serial: missing behind unread bytes") << Case::SerialMissingBehindUnread << "";
        QTest::newRow("serial: missing in a pause") << Case::SerialMissingInPause << "";
        QTest::newRow("Stop answered after 700 ms") << Case::SlowStop << "Stop answered after 700 ms";
        QTest::newRow("resident memory grew by 6 MB") << Case::MemoryGrew << "resident memory";
    }

    void judgesOneRun()
    {
        QFETCH(Case, scenario);
        QFETCH(QString, failure);
        // Serial rows log the sensor's link as pty and write each frame's waiting bytes; all
        // others log tcp and a dash in that column.
        const bool serial = scenario == Case::SerialMissingAfterRecorded || scenario == Case::SerialTwoMissing
                         || scenario == Case::SerialMissingBehindUnread || scenario == Case::SerialMissingInPause;
        // The record mode goes into the prepare line; with mode 1 a missing frame 60 passes, where
        // the same gap in mode 2 (FrameMissing) fails.
        const int mode = scenario == Case::MissingInModeOne ? 1 : 2;

        // Frame c is sent at T0 + 1000 + 100 * c, so frame 60 at T0 + 7000.
        QVector<Frame> frames;
        for (int c = 0; c < Frames; ++c) {
            Frame f;
            f.counter = c;
            f.ms = T0 + 1000 + 100 * c;
            frames.append(f);
        }
        QStringList soakLog{QStringLiteral("setting\tseed\t1"),
                            QStringLiteral("sensor\t1\t%1\t10").arg(serial ? "pty" : "tcp"),
                            QStringLiteral("run\t%1\t1\tprepare\t%2\t1\t3000").arg(T0 - 500).arg(mode),
                            QStringLiteral("run\t%1\t1\tloop").arg(T0),
                            QStringLiteral("state\t%1\t1\tin").arg(T0)};
        // How long Stop took to answer: it sets the time of the out state and the run's end line,
        // and is the figure that line reports.
        qint64 answerMs = 1;
        // The resident size logged at the end; the first-minute reading is 45000, so MemoryGrew's
        // 6 * 1024 more (51144) is the growth its row calls 6 MB.
        qint64 rssEnd = 45000;
        // A recording line with values no frame sent; when not empty it is written right after
        // frame 60's line.
        QByteArray strangeLine;
        switch (scenario) {
        case Case::FrameMissing:
        case Case::MissingInModeOne:
        case Case::SerialMissingAfterRecorded:
            frames[60].recorded = false;
            break;
        case Case::SerialTwoMissing:
            frames[60].recorded = false;
            frames[61].recorded = false;
            break;
        case Case::SerialMissingBehindUnread:
            frames[60].recorded = false;
            frames[61].recorded = false;
            frames[61].waiting = 20;
            break;
        case Case::StrangeLineAfterShortFrame:
        case Case::FrameAfterShortFrameMissing:
            frames[59].form = QStringLiteral("short");
            frames[59].sent = 20;
            frames[59].recorded = false;
            frames[60].recorded = scenario != Case::FrameAfterShortFrameMissing;
            // 99999 % 65536 = 34463, a counter no frame here carries, with TEMP changed from 23 to
            // 24; coming right after the short frame 59, it must not be blamed on the station.
            if (scenario == Case::StrangeLineAfterShortFrame)
                strangeLine = recordingLine(frames[60].ms, values(99999 % 65536).replace(QStringLiteral("23"), QStringLiteral("24")));
            break;
        case Case::StrangeLineWithoutFault:
        case Case::StrangeLineAfterLateCheckReply:
            // Counter 65000 matches no frame; with no faulty frame near it the check must call it
            // never sent, but after the late check reply written below it must not.
            strangeLine = recordingLine(frames[60].ms, values(65000));
            break;
        case Case::FramesAfterGarbageMissing:
            // Frame 59 is garbage and logged without values; it and the four frames after it are
            // missing, which the check must report as a slip of the stream.
            frames[59].form = QStringLiteral("garbage");
            for (int c = 59; c <= 63; ++c)
                frames[c].recorded = false;
            break;
        case Case::MissingWhileLost:
            // The sensor is logged lost from 500 ms after frame 58 (frame 63's time) until frame
            // 70's time, yet frames 55 to 75 are missing; the row passes, so gaps on both sides of
            // that span are excused.
            soakLog << QStringLiteral("state\t%1\t1\tlost").arg(frames[58].ms + 500)
                    << QStringLiteral("state\t%1\t1\tin").arg(frames[70].ms);
            for (int c = 55; c <= 75; ++c)
                frames[c].recorded = false;
            break;
        case Case::MissingInPauseEndedByStop:
            for (int c = 140; c < Frames; ++c)
                frames[c].recorded = false;
            // The pause starts 50 ms before frame 140 and no Continue follows, so it lasts until
            // Stop and frames 140 to 149 may be missing.
            soakLog << QStringLiteral("pause\t%1\t1").arg(frames[140].ms - 50);
            break;
        case Case::MissingInPauseEndedByContinue:
        case Case::SerialMissingInPause:
            for (int c = 60; c <= 70; ++c)
                frames[c].recorded = false;
            // Pause 50 ms before frame 60, Continue 50 ms after frame 70; frames 60 to 70 missing
            // fail over TCP/IP but pass on a serial link.
            soakLog << QStringLiteral("pause\t%1\t1").arg(frames[60].ms - 50)
                    << QStringLiteral("continue\t%1\t1").arg(frames[70].ms + 50);
            break;
        case Case::SlowStop:
            answerMs = 700;
            break;
        case Case::MemoryGrew:
            rssEnd = 45000 + 6 * 1024;
            break;
        default:
            break;
        }

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QByteArray frameLog;
        // The check reply carries no counter or values (dashes) and is logged at frame 59's time +
        // 50 ms, well after the late phase ran from frame 20's time to frame 40's.
        if (scenario == Case::StrangeLineAfterLateCheckReply)
            // Held back in a late phase, the reply goes out after it ended.
            frameLog += QStringLiteral("phase\t%1\t1\tlate\t3400\nphase\t%2\t1\tnormal\n"
                                       "frame\t%3\t%3\t1\t%4\t1\tcheck\t-\t36\tclean\t0\t%5\t-\t-\t-\t-\t-\t-\t-\t-\t-\n")
                            .arg(frames[20].ms).arg(frames[40].ms).arg(frames[59].ms + 50).arg(serial ? "pty" : "tcp")
                            .arg(serial ? QStringLiteral("0") : QStringLiteral("-"))
                            .toLatin1();
        // One line per frame, recorded or not: %1 appears twice, so the send time fills both
        // fields; garbage frames get nine dashes instead of values.
        for (const Frame &f : frames) {
            const bool hasValues = f.form != QLatin1String("garbage");
            frameLog += QStringLiteral("frame\t%1\t%1\t1\t%2\t1\tauto\t%3\t%4\t%5\t0\t%6\t%7\n")
                            .arg(f.ms).arg(serial ? "pty" : "tcp").arg(f.counter).arg(f.sent).arg(f.form)
                            .arg(serial ? QString::number(f.waiting) : QStringLiteral("-"))
                            .arg(hasValues ? values(f.counter) : QStringLiteral("-\t-\t-\t-\t-\t-\t-\t-\t-"))
                            .toLatin1();
        }
        // The recording's fixed header and column line, with CRLF line ends like its data lines.
        QByteArray recording = "\t\tData Monitoring Results \r\n\r\nSensor:\tS1\r\nParameter 1:\trun1\r\n\r\n"
                               "Date\tTime\tCH_REF\tCH_DIR\tCH_DIF\tNORM\tINT\tGF\tPP\tVECTOR\tTEMP\t\r\n";
        // The frame numbers in the order their lines are written: every recorded frame by counter,
        // before the duplicate and swap cases change it.
        QVector<int> order;
        for (int c = 0; c < Frames; ++c)
            if (frames[c].recorded)
                order.append(c);
        // Inserting 60 in front of its own entry writes frame 60's line twice in a row.
        if (scenario == Case::FrameTwice)
            order.insert(order.indexOf(60), 60);
        // Positions 60 and 61 hold frames 60 and 61 because every frame is recorded in this case.
        if (scenario == Case::FramesSwapped)
            std::swap(order[60], order[61]);
        // Each line uses frame c's send time and values(c), matching the frame log; the strange
        // line is written only if frame 60 is in the order.
        for (int c : order) {
            recording += recordingLine(frames[c].ms, values(c));
            if (c == 60)
                recording += strangeLine;
        }
        if (scenario == Case::ValueOutOfRange)
            recording += recordingLine(frames[149].ms + 50, values(5).replace(QStringLiteral("24000"), QStringLiteral("70000")));
        // Drops CR, LF and the last character, so the final line ends in "\t2" without a line end.
        if (scenario == Case::LastLineCut)
            recording.chop(3);
        // The directory must exist before the loop below writes run1-S1.dat into it.
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("recordings"))));
        const QString recordingPath = dir.filePath(QStringLiteral("recordings/run1-S1.dat"));
        // The run ends with Stop at StopMs, the sensor out and the run's end answerMs later, the
        // recording file that belongs to run 1, and two resident-size readings for the memory
        // check.
        soakLog << QStringLiteral("stop\t%1\t1").arg(StopMs) << QStringLiteral("state\t%1\t1\tout").arg(StopMs + answerMs)
                << QStringLiteral("run\t%1\t1\tend\t%2\t25").arg(StopMs + answerMs).arg(answerMs)
                << QStringLiteral("file\t1\t1\t%1\trun1").arg(recordingPath)
                << QStringLiteral("rss\t%1\t45000\tfirst-minute").arg(T0)
                << QStringLiteral("rss\t%1\t%2\tend").arg(StopMs + 1000).arg(rssEnd);
        // Writes the frame log, the soak log and the recording; a failed or short write ends the
        // test here, before the check reads the directory.
        for (const auto &[name, bytes] : {std::pair{QStringLiteral("frames.log"), frameLog},
                                          std::pair{QStringLiteral("soak.log"), (soakLog.join('\n') + '\n').toUtf8()},
                                          std::pair{QStringLiteral("recordings/run1-S1.dat"), recording}}) {
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        }

        // The check reads the directory as a soak would leave it; report() serves only as the
        // failure message.
        const SoakCheckResult result = checkSoak(dir.path());
        const QString report = result.report();
        if (failure.isEmpty()) {
            QVERIFY2(result.passed(), qPrintable(report));
        } else {
            QVERIFY2(!result.passed(), qPrintable(report));
            // The expected text need only appear in one failure, so other failures the same change
            // causes do not break the row.
            QVERIFY2(result.failures.join('\n').contains(failure), qPrintable(report));
        }
    }
};

QTEST_GUILESS_MAIN(TestSoakCheck)
#include "tst_soak_check.moc"
