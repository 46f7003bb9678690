// Recording files: product parameters, file names, the overwrite question,
// headers and data lines byte for byte, and what happens when a line cannot
// be written.
#include "comm/Links.h"
#include "comm/com232.h"
#include "config/LiveConfiguration.h"
#include "monitor/RecordingFiles.h"
#include "panels/Panels.h"
#include "platform/Runtime.h"
#include "tests/support/SensorPeers.h"
#include "tests/support/StationTestCase.h"

#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QtTest>

using namespace tavex;

namespace {

void writeFile(const QString &path, const QByteArray &bytes)
{
    // Creates or truncates the file; it is closed when f goes out of scope.
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Sensors 1..count enabled (named S1, S2, ...) and in service; recording
// on into `directory`, automatic names, the given channels.
Configuration recordingConfig(const QString &directory, int count, std::initializer_list<int> channels)
{
    // Starts from the defaults, so only the fields set here differ.
    Configuration c = Configuration::defaults();
    for (int k = 1; k <= count; ++k)
        c.sensors[size_t(k - 1)] = test::serialSensorConfig(k, quint16(k));
    c.outputFile.saveDataToFile = 1;
    c.outputFile.filenameAutomatically = 1;
    c.outputFile.outputDirectory = directory;
    c.outputFile.fileExtension = QStringLiteral("dat");
    // Channels are numbered from 1; the header test shows 1 as CH_REF, 6 as GF, 7 as PP and 9 as
    // TEMP.
    for (int n : channels)
        c.outputFile.saveData[size_t(n - 1)] = 1;
    return c;
}

void putInService(int count)
{
    // SensorLink is indexed 1 to SensorCount; sensors above count are taken out of service.
    for (int k = 1; k <= SensorCount; ++k)
        SensorLink[k].inService = k <= count ? 1 : 0;
}

// The run start's recording steps, up to the files.
int prepareFiles(const Configuration &c, int inService)
{
    // The steps run in this order and any step not returning 1 ends with 0, so a failed parameter
    // check or name build creates no file.
    test::applyConfiguration(c);
    putInService(inService);
    // Reads the recording choices of the configuration just applied.
    ReadRecordingChoices();
    if (CheckProductParameters() != 1)
        return 0;
    if (BuildOutputFileNames() != 1)
        return 0;
    return CreateOutputFiles();
}

void recordFrame(int sensor, quint16 chRef, double gf, double pp, quint16 temp)
{
    // Clears the record so unset channels record as 0; VECTOR is always 359, as the "all" row
    // expects.
    ChannelValues = ChannelValuesRecord();
    ChannelValues.CH_REF = chRef;
    ChannelValues.GF = gf;
    ChannelValues.PP = pp;
    ChannelValues.TEMP = temp;
    ChannelValues.VECTOR = 359;
    AppendDataLine(sensor);
}

} // namespace

class RecordingTest : public test::StationTestCase
{
    Q_OBJECT

private slots:
    void init()
    {
        // Links are reset before and after each test, and each test gets a fresh directory and a
        // fixed clock, so every data line has the same date and time text.
        test::resetLinks();
        m_dir.reset(new QTemporaryDir);
        QVERIFY(m_dir->isValid());
        platform::setClock([] { return QDateTime(QDate(2019, 3, 14), QTime(10, 15, 42)); });
    }

    void cleanup()
    {
        platform::setClock({});
        test::resetLinks();
    }

    void fileNames_data()
    {
        QTest::addColumn<QString>("directory"); // under the temporary directory; "" = automatic not used
        QTest::addColumn<QString>("chosen");    // manual choice, "" = automatic
        QTest::addColumn<QStringList>("parameters"); // values of parameters 1.. enabled for the name
        QTest::addColumn<QString>("expected");  // sensor 1's file, under the temporary directory
        // No parameter gives an empty prefix, so the name starts with the underscore before the
        // sensor name; an empty parameter is dropped with its underscore; a trailing separator in
        // the directory does not double it.
        QTest::newRow("automatic, no parameter") << "out" << "" << QStringList{} << "out/_S1.dat";
        QTest::newRow("automatic, two parameters") << "out" << "" << QStringList{"A", "B"} << "out/A_B_S1.dat";
        QTest::newRow("empty parameter left out") << "out" << "" << QStringList{"", "B"} << "out/B_S1.dat";
        QTest::newRow("directory ending in a separator") << "out/" << "" << QStringList{"A"} << "out/A_S1.dat";
        // A manual choice keeps its directory and base name, drops its own extension, appends the
        // sensor name and uses the configured "dat"; a dot in a directory name is not taken as an
        // extension.
        QTest::newRow("manual") << "" << "run1.txt" << QStringList{"A"} << "run1_S1.dat";
        QTest::newRow("manual, dotted directory") << "" << "x.y/run.dat" << QStringList{} << "x.y/run_S1.dat";
        QTest::newRow("manual, no extension") << "" << "x.y/run" << QStringList{} << "x.y/run_S1.dat";
    }

    void fileNames()
    {
        QFETCH(QString, directory);
        QFETCH(QString, chosen);
        QFETCH(QStringList, parameters);
        QFETCH(QString, expected);
        // Both folders are made for every row, so no row depends on another.
        QDir(m_dir->path()).mkpath(QStringLiteral("out"));
        QDir(m_dir->path()).mkpath(QStringLiteral("x.y"));
        // Two sensors, GF only.
        Configuration c = recordingConfig(m_dir->filePath(directory), 2, {6});
        for (int n = 1; n <= parameters.size(); ++n) {
            c.productParameters[size_t(n - 1)] = {1, parameters[n - 1]};
            c.outputFile.enableProductParameter[size_t(n - 1)] = 1;
        }
        test::ScriptedPopups popups;
        if (!chosen.isEmpty()) {
            c.outputFile.filenameManually = 1;
            c.outputFile.filenameAutomatically = 0;
            // The scripted dialog answers the file question with this path.
            popups.fileAnswers << m_dir->filePath(chosen);
        }
        QCOMPARE(prepareFiles(c, 2), 1);
        QCOMPARE(OutputFileNames[0], m_dir->filePath(expected));
        // Sensor 2's name differs from sensor 1's only in the sensor name.
        QCOMPARE(OutputFileNames[1], m_dir->filePath(expected).replace(QStringLiteral("S1.dat"), QStringLiteral("S2.dat")));
        QVERIFY(QFile::exists(OutputFileNames[0]));
        QVERIFY(popups.unexpected.isEmpty());
        if (!chosen.isEmpty()) {
            QCOMPARE(popups.fileRequests.size(), 1);
            QCOMPARE(popups.fileRequests[0].title, QStringLiteral("OUTPUT FILE NAME"));
            // The file dialog opens in the program directory, not in the output directory.
            QCOMPARE(popups.fileRequests[0].directory, platform::programDirectory());
        }
    }

    void noFileChosenOrSavingOff()
    {
        Configuration c = recordingConfig(m_dir->path(), 1, {6});
        c.outputFile.filenameManually = 1;
        c.outputFile.filenameAutomatically = 0;
        test::ScriptedPopups popups;
        // An empty answer counts as cancelled: prepareFiles gives 0 and nothing is created.
        popups.fileAnswers << QString(); // cancelled
        QCOMPARE(prepareFiles(c, 1), 0);
        QVERIFY(QDir(m_dir->path()).isEmpty());

        // With saving off the preparation succeeds, every name becomes a notice text, and a
        // recorded frame writes nothing.
        c.outputFile.saveDataToFile = 0;
        QCOMPARE(prepareFiles(c, 1), 1);
        for (const QString &name : OutputFileNames)
            QCOMPARE(name, QStringLiteral("Data saving is disabled"));
        recordFrame(1, 1, 50.0, 1.0, 1);
        QVERIFY(QDir(m_dir->path()).isEmpty());
    }

    // Files of sensors 2 and 5 exist: the question names exactly those, in
    // sensor order; "no" leaves them untouched.
    void overwriteQuestion()
    {
        // Six sensors in service; only the files of sensors 2 and 5 exist beforehand.
        const Configuration c = recordingConfig(m_dir->path(), 6, {6});
        const QString two = m_dir->filePath(QStringLiteral("_S2.dat"));
        const QString five = m_dir->filePath(QStringLiteral("_S5.dat"));
        writeFile(two, "old two");
        writeFile(five, "old five");
        {
            test::ScriptedPopups popups;
            // Answering no gives 0; the old content stays, and sensor 1's file is not created
            // either.
            popups.confirmAnswers << false;
            QCOMPARE(prepareFiles(c, 6), 0);
            QCOMPARE(popups.shown.size(), 1);
            QCOMPARE(popups.shown[0].title, QStringLiteral("ATTENTION!"));
            // One line per existing file, joined with CRLF.
            QCOMPARE(popups.shown[0].text,
                     QStringLiteral("Attention! The following file(s) already exist(s):\r\n") + two
                         + QStringLiteral("\r\n") + five
                         + QStringLiteral("\r\n\r\nDo you want to delete the existing file(s) and run the data "
                                          "recording?"));
            QCOMPARE(test::fileContent(two), QByteArray("old two"));
            QVERIFY(!QFile::exists(m_dir->filePath(QStringLiteral("_S1.dat"))));
        }
        test::ScriptedPopups popups;
        // Answering yes replaces the old files with new ones starting with the header.
        popups.confirmAnswers << true;
        QCOMPARE(prepareFiles(c, 6), 1);
        QVERIFY(test::fileContent(two).startsWith("\t\tData Monitoring Results"));
    }

    void headerAndLines_data()
    {
        QTest::addColumn<QList<int>>("channels");
        QTest::addColumn<QByteArray>("columns"); // header column names after "Date\tTime\t"
        QTest::addColumn<QByteArray>("values");  // data after the date and time
        // GF prints with six decimals, CH_REF and TEMP as integers; TEMP ends the line without a
        // tab, while every other column is followed by one.
        QTest::newRow("CH_REF, GF, TEMP") << QList<int>{1, 6, 9} << QByteArray("CH_REF\tGF\tTEMP\t")
                                          << QByteArray("1234\t50.000000\t25");
        QTest::newRow("no channel") << QList<int>{} << QByteArray() << QByteArray();
        QTest::newRow("without TEMP") << QList<int>{6, 7} << QByteArray("GF\tPP\t")
                                      << QByteArray("50.000000\t6553.500000\t");
        // Channels not set in recordFrame print as 0.
        QTest::newRow("all") << QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}
                             << QByteArray("CH_REF\tCH_DIR\tCH_DIF\tNORM\tINT\tGF\tPP\tVECTOR\tTEMP\t")
                             << QByteArray("1234\t0\t0\t0\t0\t50.000000\t6553.500000\t359\t25");
    }

    void headerAndLines()
    {
        QFETCH(QList<int>, channels);
        QFETCH(QByteArray, columns);
        QFETCH(QByteArray, values);
        Configuration c = recordingConfig(m_dir->path(), 1, {});
        for (int n : channels)
            c.outputFile.saveData[size_t(n - 1)] = 1;
        // Parameter 1 shows its value alone; parameter 7 is asked for, and the header shows its
        // text, " = " and the answer.
        c.productParameters[0] = {1, QStringLiteral("P1")};
        c.productParameters[6] = {1, QStringLiteral("Operator")};
        test::ScriptedPopups popups;
        popups.promptAnswers << QStringLiteral("Smith");
        QCOMPARE(prepareFiles(c, 1), 1);
        QCOMPARE(popups.shown[0].title, QStringLiteral("Insert Product Parameter"));
        QCOMPARE(popups.shown[0].text, QStringLiteral("Operator"));

        // Two equal frames give one header and two equal lines.
        recordFrame(1, 1234, 50.0, 6553.5, 25);
        recordFrame(1, 1234, 50.0, 6553.5, 25);
        const QByteArray header = "\t\tData Monitoring Results \r\n\r\nSensor:\tS1\r\nParameter 1:\tP1"
                                  "\r\nParameter 7:\tOperator = Smith\r\n\r\nDate\tTime\t"
                                  + columns + "\r\n";
        // Date as month-day-year with dashes, then the time, tab-separated.
        const QByteArray line = "03-14-2019\t10:15:42\t" + values + "\r\n";
        QCOMPARE(test::fileContent(OutputFileNames[0]), header + line + line);
    }

    // Two sensors of the same name share one file: one header, the lines
    // of both.
    void sameNameSharesFile()
    {
        // Renaming sensor 2 to S1 makes both names equal, so the header is written once.
        Configuration c = recordingConfig(m_dir->path(), 2, {1});
        c.sensors[1].sensorname = QStringLiteral("S1");
        test::ScriptedPopups popups;
        QCOMPARE(prepareFiles(c, 2), 1);
        QCOMPARE(OutputFileNames[0], OutputFileNames[1]);
        recordFrame(1, 11, 1.0, 1.0, 1);
        recordFrame(2, 22, 1.0, 1.0, 1);
        const QByteArray content = test::fileContent(OutputFileNames[0]);
        QCOMPARE(content.count("Data Monitoring Results"), 1);
        // Without TEMP every line ends in a tab.
        QVERIFY(content.endsWith("\t11\t\r\n03-14-2019\t10:15:42\t22\t\r\n"));
    }

    void forbiddenSigns()
    {
        Configuration c = recordingConfig(m_dir->path(), 1, {6});
        // Parameter 3 contains a forbidden sign: the message names it and preparation stops with
        // 0; messages read as title and text joined by "|".
        c.productParameters[2] = {1, QStringLiteral("a/b")};
        {
            test::ScriptedPopups popups;
            QCOMPARE(prepareFiles(c, 1), 0);
            QCOMPARE(popups.messages(),
                     QStringList{QStringLiteral("ATTENTION!|Don't use the signs / \\ : . * ? \" < > | for Parameter 3")});
        }
        // Parameters 6 to 10 are asked again until the answer is usable; a
        // cancelled question keeps the value it had.
        c.productParameters[2] = {1, QStringLiteral("ab")};
        c.productParameters[7] = {1, QStringLiteral("Batch")};
        c.productParameters[8] = {1, QStringLiteral("Shift")};
        ProductParameterValues[8] = QStringLiteral("late");
        test::ScriptedPopups popups;
        // Parameter 8 is asked first: "x:y" is rejected and asked again, then "A-17" taken; the
        // empty answer cancels parameter 9, which keeps "late".
        popups.promptAnswers << QStringLiteral("x:y") << QStringLiteral("A-17") << QString();
        QCOMPARE(prepareFiles(c, 1), 1);
        QCOMPARE(popups.messages(),
                 QStringList{QStringLiteral("ATTENTION!|Don't use the signs / \\ : . * ? \" < > | for Parameter 8")});
        QCOMPARE(ProductParameterValues[7], QStringLiteral("A-17"));
        QCOMPARE(ProductParameterValues[8], QStringLiteral("late"));
        QCOMPARE(ProductParameterValues[0], QString()); // not enabled
    }

    // A line that cannot be written does not stop recording: it is held,
    // with the lines after it, the status line says so at once, and the
    // held lines go to the file, in order, as soon as writing works again.
    void unwritableDirectory()
    {
        // The output folder is renamed away to make writing fail, then renamed back.
        const QString directory = m_dir->filePath(QStringLiteral("rec"));
        const QString away = m_dir->filePath(QStringLiteral("unmounted"));
        QVERIFY(QDir().mkpath(directory));
        test::ScriptedPopups popups;
        QCOMPARE(prepareFiles(recordingConfig(directory, 1, {1}), 1), 1);
        recordFrame(1, 1, 1.0, 1.0, 1);
        // The status is set first so the test can see the hold message replace it.
        SetSensorStatus(1, QStringLiteral("SENSOR REPLY"));

        QVERIFY(QDir().rename(directory, away)); // as if unmounted
        // The write fails: the status shows the error and one waiting line.
        recordFrame(1, 2, 1.0, 1.0, 1);
        QCOMPARE(ChartBlock(1)->status->text(),
                 QStringLiteral("Recording held: No such file or directory; 1 line(s) wait."));
        SetSensorStatus(1, QStringLiteral("unchanged"));
        recordFrame(1, 3, 1.0, 1.0, 1);
        QCOMPARE(ChartBlock(1)->status->text(), QStringLiteral("unchanged"));
        QCOMPARE(CurrentRecordingHold().lines, qint64(2));

        QVERIFY(QDir().rename(away, directory));
        recordFrame(1, 4, 1.0, 1.0, 1);
        QCOMPARE(ChartBlock(1)->status->text(), QStringLiteral("Recording works again."));
        QCOMPARE(CurrentRecordingHold().lines, qint64(0));
        QByteArray lines;
        for (int n = 1; n <= 4; ++n)
            lines += "03-14-2019\t10:15:42\t" + QByteArray::number(n) + "\t\r\n";
        QVERIFY(test::fileContent(OutputFileNames[0]).endsWith("Date\tTime\tCH_REF\t\r\n" + lines));
        // After the recovery finishing recording reports no problem.
        QVERIFY(FinishRecording().isEmpty());
    }

    // A hand-edited "Save data to file" of 2 shows as a ticked box: the
    // files that get a header also get their lines.
    void anyTickedSaveFlagRecords()
    {
        Configuration c = recordingConfig(m_dir->path(), 1, {1});
        // Any non-zero value counts as ticked, so 2 records like 1.
        c.outputFile.saveDataToFile = 2;
        test::ScriptedPopups popups;
        QCOMPARE(prepareFiles(c, 1), 1);
        recordFrame(1, 7, 1.0, 1.0, 1);
        QVERIFY(test::fileContent(OutputFileNames[0]).endsWith("\t7\t\r\n"));
    }

    void fileThatCannotBeCreated()
    {
        // The folder "missing" is never made, so creating the file fails and preparation gives 0.
        const Configuration c = recordingConfig(m_dir->filePath(QStringLiteral("missing")), 1, {1});
        test::ScriptedPopups popups;
        QCOMPARE(prepareFiles(c, 1), 0);
    }

private:
    // Replaced in init; the old directory is deleted with its contents.
    QScopedPointer<QTemporaryDir> m_dir; // a fresh one for every test
};

QTEST_MAIN(RecordingTest)
#include "tst_recording.moc"
