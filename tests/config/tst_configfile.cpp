// Whole configurations in .cfg files: the written layout, exact round
// trips, what a hand-edited file gives, and saves that fail.

#include "config/ConfigFile.h"
#include "config/IniDocument.h"
#include "config/IniWriter.h"

#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cfloat>
#include <climits>
#include <cmath>
#include <functional>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#endif

using namespace tavex;

using ConfigEdit = std::function<void(Configuration &)>;
// Registers the std::function type so a QTest data column can hold it; each readFile row then
// carries an edit applied to the defaults instead of a whole expected Configuration.
Q_DECLARE_METATYPE(ConfigEdit)

namespace {

// The section of a sensor written from the defaults, line by line.
QByteArray defaultSensorBlock(int n)
{
    // The literal holds the placeholder "Sensor N" twice, in the header and in the Sensorname
    // value, and replace() swaps both. For n = 3 this gives "[Sensor 3]" and "Sensorname =
    // \"Sensor 3\"". No key name contains "Sensor N", so no other line changes. Each line ends in
    // CR LF, and a blank line closes the section.
    return QByteArray("[Sensor N]\r\n"
                      "Sensorname = \"Sensor N\"\r\n"
                      "Sensor Enable = 0\r\n"
                      "Enable Fixed Setvalue = 0\r\n"
                      "Enable Fixed Tolerance = 0\r\n"
                      "Enable Reset = 0\r\n"
                      "Sensor Setvalue = 0\r\n"
                      "Sensor Tolerance = 0\r\n"
                      "Communication Protocol = 0\r\n"
                      "Communication Port = 1\r\n"
                      "Baudrate = 1\r\n"
                      "IP Address = \"\"\r\n"
                      "Port Number = \"10001\"\r\n"
                      "\r\n")
        .replace("Sensor N", "Sensor " + QByteArray::number(n));
}

// Describes where two file texts first differ, for readable failures.
QByteArray firstDifference(const QByteArray &actual, const QByteArray &expected)
{
    // Splitting at LF alone leaves each CR on its piece, so a difference in line ends still counts
    // as a difference; trimmed() strips the CR only for the message.
    const QList<QByteArray> a = actual.split('\n');
    const QList<QByteArray> e = expected.split('\n');
    for (qsizetype i = 0; i < qMax(a.size(), e.size()); ++i) {
        // "<end>" stands in for the missing lines of the shorter text, so a text that stops early
        // is reported at its first absent line.
        const QByteArray al = i < a.size() ? a[i] : "<end>";
        const QByteArray el = i < e.size() ? e[i] : "<end>";
        if (al != el)
            return "line " + QByteArray::number(i + 1) + ": got [" + al.trimmed() + "], want [" + el.trimmed() + "]";
    }
    // Equal texts give an empty message. QVERIFY2 shows the message only when the check fails.
    return {};
}

// Each argument is bound to a const reference so it is evaluated once. On a mismatch both
// configurations are formatted, and the first differing file line becomes the failure message. The
// do/while(false) wrapper lets the macro be used as one statement, followed by a semicolon.
#define COMPARE_CONFIG(actual, expected)                                                                   \
    do {                                                                                                   \
        const Configuration &a_ = (actual);                                                                \
        const Configuration &e_ = (expected);                                                              \
        QVERIFY2(a_ == e_, firstDifference(FormatConfiguration(a_), FormatConfiguration(e_)).constData()); \
    } while (false)

bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // WriteOnly truncates an existing file. The result is false when the file cannot be opened and
    // also when fewer bytes are written than given.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A configuration that uses every field and the awkward corners of each
// value format.
Configuration awkwardConfiguration()
{
    // Starts from the defaults, so every field left untouched keeps its default value and must
    // still round-trip exactly.
    Configuration c = Configuration::defaults();
    SensorConfig &s1 = c.sensors[0];
    // The quote and the backslash must come out escaped as \" and \\; roundTrip checks that exact
    // line.
    s1.sensorname = "Line \"A\" \\ 1";
    s1.sensorEnable = 1;
    // The int fields take both ends of their range and a negative value, not just 0 and 1.
    s1.enableFixedSetvalue = INT_MIN;
    s1.enableFixedTolerance = INT_MAX;
    s1.enableReset = -1;
    // The largest finite double needs 17 significant digits to read back. The smallest denormal
    // next to it needs only 16.
    s1.sensorSetvalue = DBL_MAX;
    s1.sensorTolerance = 4.9406564584124654e-324; // smallest denormal
    // 65535 is the top of the 16-bit communication fields.
    s1.comm.communicationProtocol = 65535;
    s1.comm.communicationPort = 65535;
    s1.comm.baudrate = 65535;
    // Tab, CR, LF and other control bytes must all be written as escapes and come back unchanged.
    s1.comm.ipAddress = "host\tname\r\n\x01\x1f\x7f";
    // An empty port number must stay empty rather than fall back to the default "10001".
    s1.comm.portNumber = "";

    // Minus zero must keep its sign through writing and reading, since Configuration equality
    // tells it apart from 0.0.
    c.sensors[1].sensorSetvalue = -0.0;
    c.sensors[1].sensorTolerance = 1e-300;
    // Infinities are written as "Inf" and "-Inf"; roundTrip looks for both lines in sensor 3's
    // section.
    c.sensors[2].sensorSetvalue = HUGE_VAL;
    c.sensors[2].sensorTolerance = -HUGE_VAL;
    // 0.1 + 0.2 is one of the values that needs 17 digits to read back.
    c.sensors[3].sensorSetvalue = 0.1 + 0.2;
    c.sensors[3].sensorTolerance = -DBL_MAX;
    c.sensors[4].sensorSetvalue = DBL_MIN;
    c.sensors[4].sensorTolerance = 2.5e-310;
    c.sensors[5].sensorname = "";
    // Non-ASCII text, including a four-byte UTF-8 sequence that becomes a surrogate pair in
    // QString, is written as UTF-8.
    c.sensors[6].sensorname = QString::fromUtf8("Waage M\xc3\xbcller \xe2\x82\xac \xf0\x9f\x93\x88");
    // One sensor set up for TCP/IP with an address and a port, so those fields carry non-default
    // values.
    c.sensors[7].comm.communicationProtocol = ProtocolTcpIp;
    c.sensors[7].comm.ipAddress = "192.168.10.17";
    c.sensors[7].comm.portNumber = "502";

    // n % 2 alternates the flags: parameter 1 gets 1, parameter 2 gets 0, and so on.
    for (int n = 1; n <= ProductParameterCount; ++n)
        c.productParameters[size_t(n - 1)].enableParameter = n % 2;
    // 85 characters are more than one 80-character piece, so the writer splits this value into
    // Line0001 (80) and Line0002 (5).
    c.productParameters[0].parameter = QString(85, 'p');
    // Repeats a six-character pattern of quote, backslash, tab, control byte and blank, then cuts
    // it to exactly ParameterCapacity. The reader keeps the whole text, and escaping makes the
    // written form much longer than the capacity.
    QString mixed;
    while (mixed.size() < ParameterCapacity)
        mixed += "a\"\\\t\x02 ";
    mixed.truncate(ParameterCapacity);
    c.productParameters[1].parameter = mixed;
    c.productParameters[9].parameter = QString::fromUtf8("Charge? \xc3\xa4\xc3\xb6\xc3\xbc\xc3\x9f");

    OutputFileConfig &o = c.outputFile;
    o.saveDataToFile = 1;
    o.outputDirectory = "C:\\Messdaten\\Linie 3";
    o.fileExtension = "csv";
    o.filenameManually = 1;
    o.filenameAutomatically = 0;
    for (int n = 0; n < ProductParameterCount; ++n)
        o.enableProductParameter[size_t(n)] = n;
    for (int n = 0; n < DataColumnCount; ++n)
        o.saveData[size_t(n)] = -n;

    // The record-mode fields get a non-default mode and the ends of the 16-bit range.
    c.recordMode.selectDataRecordingMode = RecordModeAutoSend;
    c.recordMode.selectRecordTimeInterval = 65535;
    c.recordMode.selectValuesToBeRecorded = 0;
    return c;
}

} // namespace

class TestConfigFile : public QObject
{
    Q_OBJECT

private slots:
    void defaultSensorSection();
    void defaultFileLayout();
    void roundTrip();
    void readFile_data();
    void readFile();
    void missingOrUnreadableFileGivesDefaults();
    void saveReplacesOldFile();
    void failedSave_data();
    void failedSave();
    void failedWriteKeepsOldFile();
};

// Writes one sensor section from the default sensor record and expects the exact bytes, including
// the quoted strings and the closing blank line.
void TestConfigFile::defaultSensorSection()
{
    IniDocument ini;
    WriteSensorSection(ini, "Sensor 1", defaultSensorConfig(1));
    QCOMPARE(formatIni(ini), defaultSensorBlock(1));
}

// Spells out the whole default file byte for byte: 8 sensor sections, 10 enable/parameter pairs,
// the output-file section with 10 enables and 9 save-data flags, then the record-mode section.
void TestConfigFile::defaultFileLayout()
{
    QByteArray expected;
    for (int n = 1; n <= 8; ++n)
        expected += defaultSensorBlock(n);
    expected += "[Product Parameters]\r\n";
    for (int n = 1; n <= 10; ++n)
        expected += "Enable Parameter " + QByteArray::number(n) + " = 0\r\nParameter " + QByteArray::number(n) + " = \"\"\r\n";
    // This leading "\r\n" is the blank line that closes the product-parameter section.
    expected += "\r\n"
                "[Output File Configuration]\r\n"
                "Save data to file = 0\r\n"
                "Output Directory = \"D:\"\r\n"
                "File Extension = \"dat\"\r\n"
                "Filename Manually = 0\r\n"
                "Filename Automatically = 0\r\n";
    for (int n = 1; n <= 10; ++n)
        expected += "Enable Product Parameter " + QByteArray::number(n) + " = 0\r\n";
    for (int n = 1; n <= 9; ++n)
        expected += "Save DATA" + QByteArray::number(n) + " to file = 0\r\n";
    // The blank line here closes the output-file section. The one at the end closes the
    // record-mode section, so the file ends in two CR LFs.
    expected += "\r\n"
                "[Record Mode Configuration]\r\n"
                "Select data recording mode = 0\r\n"
                "Select record time interval = 1\r\n"
                "Select values to be recorded = 1000\r\n"
                "\r\n";

    const QByteArray written = FormatConfiguration(Configuration::defaults());
    QVERIFY2(written == expected, firstDifference(written, expected).constData());
    // Parsing the default text back must give the defaults, so layout and reader agree.
    COMPARE_CONFIG(ParseConfiguration(written), Configuration::defaults());
}

void TestConfigFile::roundTrip()
{
    // Writes the awkward configuration, reads it back, writes that result to a second file, and
    // requires both files to be byte-identical. Formatting must therefore be deterministic, and
    // reading must lose nothing.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const Configuration original = awkwardConfiguration();
    const QString first = dir.filePath("first.cfg");
    const QString second = dir.filePath("second.cfg");

    QString error;
    QVERIFY2(WriteConfigurationFile(first, original, &error), qPrintable(error));
    const Configuration loaded = ReadConfigurationFile(first, &error);
    // A successful read leaves the error text empty.
    QVERIFY(error.isEmpty());
    COMPARE_CONFIG(loaded, original);
    QVERIFY2(WriteConfigurationFile(second, loaded, &error), qPrintable(error));
    const QByteArray bytes = test::fileContent(first);
    QCOMPARE(test::fileContent(second), bytes);

    // The 85-character parameter goes out as two pieces.
    QVERIFY(bytes.contains("\r\nParameter 1 Line0001 = \"" + QByteArray(80, 'p') + "\"\r\n"
                           "Parameter 1 Line0002 = \"ppppp\"\r\nEnable Parameter 2 = 0\r\n"));
    // The quotes and the backslash in the sensor name appear escaped inside the surrounding
    // quotes.
    QVERIFY(bytes.contains("\r\nSensorname = \"Line \\\"A\\\" \\\\ 1\"\r\n"));
    // DBL_MAX is written with 17 significant digits and a signed, three-digit exponent.
    QVERIFY(bytes.contains("\r\nSensor Setvalue = 1.7976931348623157e+308\r\n"));
    // Sensor 3's setvalue and tolerance are written next to each other as Inf and -Inf.
    QVERIFY(bytes.contains("\r\nSensor Setvalue = Inf\r\nSensor Tolerance = -Inf\r\n"));
    QVERIFY(bytes.contains("\r\nCommunication Protocol = 65535\r\n"));
    // INT_MIN is written in full, with its sign.
    QVERIFY(bytes.contains("\r\nEnable Fixed Setvalue = -2147483648\r\n"));
    // Splitting at LF leaves each line's CR on it, hence the + 1 over MaxLineLength.
    for (const QByteArray &line : bytes.split('\n'))
        QVERIFY(line.size() <= IniDocument::MaxLineLength + 1);
}

void TestConfigFile::readFile_data()
{
    QTest::addColumn<QByteArray>("text");
    // Each row gives raw file bytes and an edit. The expected configuration is the defaults after
    // the edit is applied.
    QTest::addColumn<ConfigEdit>("expect"); // applied to the defaults

    // An empty file changes nothing, so the result is the defaults.
    QTest::newRow("empty file") << QByteArray() << ConfigEdit([](Configuration &) {});
    // Sensor sections 1 and 3 are absent and keep their defaults. Inside the given sections, only
    // the items listed change.
    QTest::newRow("missing sensor section")
        << QByteArray("[Sensor 2]\nSensorname = \"Two\"\nSensor Enable = 1\n[Sensor 4]\nSensorname = \"Four\"\n")
        << ConfigEdit([](Configuration &c) {
               c.sensors[1].sensorname = "Two";
               c.sensors[1].sensorEnable = 1;
               c.sensors[3].sensorname = "Four";
           });
    // Without a Sensorname item the name stays "Sensor 5"; only the enable flag is read.
    QTest::newRow("section without a name item") << QByteArray("[Sensor 5]\nSensor Enable = 1\n")
                                                 << ConfigEdit([](Configuration &c) { c.sensors[4].sensorEnable = 1; });
    // Two quotes give an empty name, which is stored rather than replaced by the default name.
    QTest::newRow("empty name stays empty") << QByteArray("[Sensor 5]\nSensorname = \"\"\n")
                                            << ConfigEdit([](Configuration &c) { c.sensors[4].sensorname = ""; });
    QTest::newRow("empty port number") << QByteArray("[Sensor 1]\nPort Number = \"\"\n")
                                       << ConfigEdit([](Configuration &c) { c.sensors[0].comm.portNumber = ""; });
    // "=" with nothing after it counts as a missing item, so the port number keeps its default.
    QTest::newRow("port number with nothing after equals sign") << QByteArray("[Sensor 1]\nPort Number =\n")
                                                                << ConfigEdit([](Configuration &) {});
    // "yes", "1,5" and "2x" cannot be read as numbers, so those fields keep their defaults. The
    // readable items in the same section are still taken.
    QTest::newRow("unusable numbers keep defaults, good ones are read")
        << QByteArray("[Sensor 1]\nSensor Enable = yes\nSensor Setvalue = 1,5\nEnable Reset = 1\n"
                      "Sensor Tolerance = 0.25\nBaudrate = 2x\nCommunication Port = 3\n")
        << ConfigEdit([](Configuration &c) {
               c.sensors[0].enableReset = 1;
               c.sensors[0].sensorTolerance = 0.25;
               c.sensors[0].comm.communicationPort = 3;
           });
    // Section and key names match regardless of ASCII case.
    QTest::newRow("keys and sections in other case")
        << QByteArray("[SENSOR 2]\nsensorname = \"x\"\nSENSOR SETVALUE = 2.5\n[product parameters]\nparameter 3 = \"p3\"\n")
        << ConfigEdit([](Configuration &c) {
               c.sensors[1].sensorname = "x";
               c.sensors[1].sensorSetvalue = 2.5;
               c.productParameters[2].parameter = "p3";
           });
    QTest::newRow("record mode section missing")
        << QByteArray("[Output File Configuration]\nSave data to file = 1\n")
        << ConfigEdit([](Configuration &c) { c.outputFile.saveDataToFile = 1; });
    // The braces fill RecordModeConfig in field order: mode 2, interval 5, values 20.
    QTest::newRow("record mode")
        << QByteArray("[Record Mode Configuration]\nSelect data recording mode = 2\n"
                      "Select record time interval = 5\nSelect values to be recorded = 20\n")
        << ConfigEdit([](Configuration &c) { c.recordMode = RecordModeConfig{2, 5, 20}; });
    // The first [Sensor 1] wins. The second one adds nothing: its name "second" and its enable
    // flag are both ignored, so the enable flag stays 0.
    QTest::newRow("section given twice")
        << QByteArray("[Sensor 1]\nSensorname = \"first\"\n[Sensor 2]\nSensorname = \"two\"\n"
                      "[Sensor 1]\nSensorname = \"second\"\nSensor Enable = 1\n")
        << ConfigEdit([](Configuration &c) {
               c.sensors[0].sensorname = "first";
               c.sensors[1].sensorname = "two";
           });
    // Worked values: 65537 - 65536 = 1, 70000 - 65536 = 4464, -1 becomes 65535, and 65536 becomes
    // 0. 4294967296 is not taken at all, so the interval keeps its default of 1.
    QTest::newRow("communication codes keep their low 16 bits")
        << QByteArray("[Sensor 1]\nCommunication Protocol = 65537\nCommunication Port = 70000\nBaudrate = -1\n"
                      "[Record Mode Configuration]\nSelect values to be recorded = 65536\n"
                      "Select record time interval = 4294967296\n")
        << ConfigEdit([](Configuration &c) {
               c.sensors[0].comm.communicationProtocol = 1;
               c.sensors[0].comm.communicationPort = 4464;
               c.sensors[0].comm.baudrate = 65535;
               c.recordMode.selectValuesToBeRecorded = 0;
           });
    // INT_MIN and INT_MAX are read as given. 2147483648 is out of int range, so Enable Reset keeps
    // its default of 0.
    QTest::newRow("flags at the ends of their range")
        << QByteArray("[Sensor 1]\nEnable Fixed Setvalue = -2147483648\nEnable Fixed Tolerance = 2147483647\n"
                      "Enable Reset = 2147483648\n")
        << ConfigEdit([](Configuration &c) {
               c.sensors[0].enableFixedSetvalue = INT_MIN;
               c.sensors[0].enableFixedTolerance = INT_MAX;
           });
    // Worked cuts: name 120 → 99, IP address 300 → 255, port number 40 → 31, parameter 250 → 199,
    // directory 300 → 255, extension "data" → "dat".
    QTest::newRow("texts cut to capacity")
        << QByteArray("[Sensor 1]\nSensorname = \"" + QByteArray(120, 'n') + "\"\nIP Address = \"" + QByteArray(300, 'i')
                      + "\"\nPort Number = \"" + QByteArray(40, '7') + "\"\n[Product Parameters]\nParameter 1 = \""
                      + QByteArray(250, 'p') + "\"\n[Output File Configuration]\nOutput Directory = \""
                      + QByteArray(300, 'd') + "\"\nFile Extension = \"data\"\n")
        << ConfigEdit([](Configuration &c) {
               c.sensors[0].sensorname = QString(99, 'n');
               c.sensors[0].comm.ipAddress = QString(255, 'i');
               c.sensors[0].comm.portNumber = QString(31, '7');
               c.productParameters[0].parameter = QString(199, 'p');
               c.outputFile.outputDirectory = QString(255, 'd');
               c.outputFile.fileExtension = "dat";
           });
    // 120 two-byte UTF-8 characters give 99 QChars, not 99 bytes' worth of characters.
    QTest::newRow("capacity counts characters, not bytes")
        << QByteArray("[Sensor 1]\nSensorname = \"" + QByteArray("\xc3\xa4").repeated(120) + "\"\n")
        << ConfigEdit([](Configuration &c) { c.sensors[0].sensorname = QString(99, QChar(0xe4)); });
    // Each of the 60 characters takes two UTF-16 units. Keeping 99 units would end halfway through
    // a pair, so 49 characters (98 units) are kept.
    QTest::newRow("cut does not split a surrogate pair")
        << QByteArray("[Sensor 1]\nSensorname = \"" + QByteArray("\xf0\x9f\x93\x88").repeated(60) + "\"\n")
        << ConfigEdit([](Configuration &c) {
               c.sensors[0].sensorname = QString::fromUtf8(QByteArray("\xf0\x9f\x93\x88").repeated(49));
           });
    // The three 80-character pieces are joined into 240 characters first, and only then cut to
    // 199: 80 + 80 + 39.
    QTest::newRow("split parameter joined, then cut")
        << QByteArray("[Product Parameters]\nParameter 2 Line0001 = \"" + QByteArray(80, 'a') + "\"\nParameter 2 Line0002 = \""
                      + QByteArray(80, 'b') + "\"\nParameter 2 Line0003 = \"" + QByteArray(80, 'c') + "\"\n")
        << ConfigEdit([](Configuration &c) {
               c.productParameters[1].parameter = QString(80, 'a') + QString(80, 'b') + QString(39, 'c');
           });
    // Fields that a panel might tie together are stored exactly as read. Both filename modes stay
    // on, and product parameter 4 stays enabled in the output file though the parameter itself is
    // disabled.
    QTest::newRow("panel rules are not applied")
        << QByteArray("[Product Parameters]\nEnable Parameter 4 = 0\n"
                      "[Output File Configuration]\nFilename Manually = 1\nFilename Automatically = 1\n"
                      "Enable Product Parameter 4 = 1\n")
        << ConfigEdit([](Configuration &c) {
               c.outputFile.filenameManually = 1;
               c.outputFile.filenameAutomatically = 1;
               c.outputFile.enableProductParameter[3] = 1;
           });
#ifndef Q_OS_WIN
    // Each value is decoded on its own: UTF-8 where it is valid UTF-8,
    // Latin-1 (old Western Windows files) where it is not.
    QTest::newRow("UTF-8 and Latin-1 values")
        << QByteArray("[Sensor 1]\nSensorname = \"M\xc3\xbcller\"\n[Sensor 2]\nSensorname = \"M\xfcller \xb0\x43\"\n")
        << ConfigEdit([](Configuration &c) {
               c.sensors[0].sensorname = QString::fromUtf8("M\xc3\xbcller");
               c.sensors[1].sensorname = QString::fromUtf8("M\xc3\xbcller \xc2\xb0" "C");
           });
#endif
}

// Each row is checked twice: once through a file on disk and once through the in-memory parser.
// Both paths must give the same configuration.
void TestConfigFile::readFile()
{
    QFETCH(QByteArray, text);
    QFETCH(ConfigEdit, expect);
    Configuration expected = Configuration::defaults();
    // Applies the row's edit to a fresh copy of the defaults to build the expected value.
    expect(expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("hand-edited.cfg");
    // The row's bytes go to disk unchanged, so their line ends and encoding reach the file reader
    // exactly as written in the row.
    QVERIFY(writeAll(path, text));
    COMPARE_CONFIG(ReadConfigurationFile(path), expected);
    COMPARE_CONFIG(ParseConfiguration(text), expected);
}

void TestConfigFile::missingOrUnreadableFileGivesDefaults()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Both a file that does not exist and a path naming a directory must fall back to the defaults
    // and report an error.
    for (const QString &path : {dir.filePath("none.cfg"), dir.path()}) {
        QString error;
        COMPARE_CONFIG(ReadConfigurationFile(path, &error), Configuration::defaults());
        QVERIFY(!error.isEmpty());
    }
}

void TestConfigFile::saveReplacesOldFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("config.cfg");
    // The old file is longer than the new text. Any bytes left over from it would show up in the
    // exact comparison below.
    QVERIFY(writeAll(path, QByteArray(20000, 'x'))); // longer than the new text
    Configuration c = Configuration::defaults();
    c.sensors[0].sensorname = "new";
    QString error;
    QVERIFY2(WriteConfigurationFile(path, c, &error), qPrintable(error));
    QCOMPARE(test::fileContent(path), FormatConfiguration(c));
    // After the save, only config.cfg is in the directory, hidden entries included: no temporary
    // or backup file is left beside it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{"config.cfg"});
    // The encoding written is UTF-8.
    c.sensors[0].sensorname = QString::fromUtf8("M\xc3\xbcller");
    QVERIFY(WriteConfigurationFile(path, c, &error));
    QVERIFY(test::fileContent(path).contains("Sensorname = \"M\xc3\xbcller\"\r\n"));
}

void TestConfigFile::failedSave_data()
{
    QTest::addColumn<QString>("kind");
    // Three kinds of target that cannot be written to.
    QTest::newRow("target is a directory") << "directory";
    QTest::newRow("parent is a regular file") << "parent file";
    QTest::newRow("parent does not exist") << "no parent";
}

void TestConfigFile::failedSave()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString target;
    if (kind == "directory") {
        target = dir.filePath("config.cfg");
        // A directory with a file inside stands where the file should go, so the test can also
        // check that its content survives.
        QVERIFY(QDir().mkdir(target));
        QVERIFY(writeAll(target + "/inside.txt", "keep"));
    } else if (kind == "parent file") {
        // A regular file takes the place of the parent directory, so the target path cannot exist.
        QVERIFY(writeAll(dir.filePath("plain"), "keep"));
        target = dir.filePath("plain/config.cfg");
    } else {
        target = dir.filePath("missing/config.cfg");
    }
    // The listing includes hidden entries. A leftover temporary file would make it differ from the
    // listing taken after the failed save.
    const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);

    QString error;
    QVERIFY(!WriteConfigurationFile(target, Configuration::defaults(), &error));
    QVERIFY(!error.isEmpty());

    // A failed save leaves the directory exactly as before, and any existing content is untouched.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);
    if (kind == "directory")
        QCOMPARE(test::fileContent(target + "/inside.txt"), QByteArray("keep"));
    else if (kind == "parent file")
        QCOMPARE(test::fileContent(dir.filePath("plain")), QByteArray("keep"));
}

void TestConfigFile::failedWriteKeepsOldFile()
{
#ifndef Q_OS_UNIX
    QSKIP("needs a file size limit to make the write fail part-way");
#else
    // A file size limit makes the write fail part-way even for root, as a
    // full disk would.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("config.cfg");
    // The old file holds the awkward configuration. The defaults that the save will try to write
    // are more than 1000 bytes, so the save hits the limit set below.
    const QByteArray old = FormatConfiguration(awkwardConfiguration());
    QVERIFY(writeAll(path, old));

    // The current limit is kept so it can be restored right after the write.
    rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of ending the test
    // process.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered, to 1000 bytes; the hard limit stays as saved.
    small.rlim_cur = 1000;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    QString error;
    const bool ok = WriteConfigurationFile(path, Configuration::defaults(), &error);
    // The limit and the signal handler are restored before any check. A failing QVERIFY returns
    // early and would otherwise leave them in place.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    QVERIFY(!ok);
    QVERIFY(!error.isEmpty());
    // The failed save left the old bytes in place rather than a partly written file.
    QCOMPARE(test::fileContent(path), old);
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{"config.cfg"});
#endif
}

// Creates a QCoreApplication without GUI support and runs every private slot of the class.
QTEST_GUILESS_MAIN(TestConfigFile)
#include "tst_configfile.moc"
