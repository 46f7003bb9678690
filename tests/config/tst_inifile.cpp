// The INI document, its reader and its writer: what the reader makes of
// hand-edited files, the exact form the writer produces, and robustness
// against hostile input.

#include "config/IniDocument.h"
#include "config/IniReader.h"
#include "config/IniWriter.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>

using namespace tavex;

// Registers IniRead so it can be a QTest data column and be compared with QCOMPARE.
Q_DECLARE_METATYPE(IniRead)

namespace {

// Compares the object bytes, which tells -0.0 from 0.0 and treats identical NaNs as equal, unlike
// ==.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Takes the character first and the count second, the reverse of the QByteArray constructor.
QByteArray repeated(char c, int n) { return QByteArray(n, c); }

// Every line of written text, without its CR LF; fails the test when a line
// does not end in CR LF.
QList<QByteArray> writtenLines(const QByteArray &text)
{
    // Collects the lines of written text and reports any line-end problem as a marker line, so the
    // test's line-count and content checks fail visibly.
    QList<QByteArray> lines;
    qsizetype pos = 0;
    while (pos < text.size()) {
        const qsizetype end = text.indexOf("\r\n", pos);
        // The text does not end in CR LF, so a marker takes the place of the rest.
        if (end < 0) {
            lines.append("<missing CR LF>");
            break;
        }
        const QByteArray line = text.mid(pos, end - pos);
        // A CR or LF inside a line means a bare line end was written.
        if (line.contains('\r') || line.contains('\n'))
            lines.append("<bare CR or LF>");
        else
            lines.append(line);
        // Skips the CR LF. For "a\r\n\r\n" the result is "a" and then an empty line.
        pos = end + 2;
    }
    return lines;
}

} // namespace

class TestIniFile : public QObject
{
    Q_OBJECT

private slots:
    void readerRules_data();
    void readerRules();
    void doubleFormat_data();
    void doubleFormat();
    void escaping_data();
    void escaping();
    void everyByteSurvivesEscaping();
    void longValues_data();
    void longValues();
    void writerKeepsOrderAndLayout();
    void unusableNamesAreRefused_data();
    void unusableNamesAreRefused();
    void hostileInput_data();
    void hostileInput();
    void readFileAcrossBlocks();
    void readFileFailures();
    void nameMatching_data();
    void nameMatching();
    void caseFoldingTouchesAsciiLettersOnly();
    void writingBySectionNumber();
};

// One row: file text, what to read from it, and the expected outcome.
// kind is "string", "int" or "double"; expected holds the value for Found.
void TestIniFile::readerRules_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<IniRead>("status");
    QTest::addColumn<QVariant>("expected");

    // Short names keep the rows below on one line each.
    const auto F = IniRead::Found;
    const auto M = IniRead::Missing;
    const auto I = IniRead::Invalid;
    const QString s = "S";

    // Line ends and the line length limit.
    QTest::newRow("CR LF") << QByteArray("[S]\r\nA = 1\r\nB = 2\r\n") << s << "B" << "int" << F << QVariant(2);
    QTest::newRow("LF only") << QByteArray("[S]\nA = 1\nB = 2\n") << s << "B" << "int" << F << QVariant(2);
    QTest::newRow("CR only") << QByteArray("[S]\rA = 1\rB = 2\r") << s << "B" << "int" << F << QVariant(2);
    // A CR LF, a lone CR, an LF, then CR LF again: each counts as one line end, and the empty
    // lines between them are skipped.
    QTest::newRow("mixed line ends") << QByteArray("[S]\r\n\rA = 1\n\r\nB = 2") << s << "B" << "int" << F << QVariant(2);
    QTest::newRow("no line end at file end") << QByteArray("[S]\nA = x") << s << "A" << "string" << F << QVariant("x");
    {
        // "A = " plus 1020 characters: the line is cut after 1024.
        const QByteArray line = "A = " + repeated('v', 1020) + "TAIL";
        // The value keeps all 1020 'v's, and "TAIL", which lies past byte 1024, is dropped.
        QTest::newRow("line cut after 1024") << QByteArray("[S]\n" + line + "\nB = 1\n") << s << "A"
                                             << "string" << F << QVariant(QString(1020, 'v'));
        // "C = 1", then 1030 blanks, then "D = 2": the D item lies past the cut, so it is not
        // read.
        const QByteArray hidden = "C = 1" + repeated(' ', 1030) + "D = 2";
        QTest::newRow("rest of a long line is dropped")
            << QByteArray("[S]\n" + hidden + "\nB = 1\n") << s << "D" << "int" << M << QVariant();
        // The dropped rest of the long line is not taken as a new line, and reading goes on
        // normally at the next line.
        QTest::newRow("line after a long line is read")
            << QByteArray("[S]\n" + hidden + "\nB = 1\n") << s << "B" << "int" << F << QVariant(1);
    }

    // Blanks, comments, headers.
    QTest::newRow("leading blanks and tabs") << QByteArray("  \t[S]\n \t A = 3\n") << s << "A" << "int" << F << QVariant(3);
    // A line starting with ';' is a comment.
    QTest::newRow("comment line") << QByteArray("[S]\n; A = 1\nA = 2\n") << s << "A" << "int" << F << QVariant(2);
    // A ';' after leading blanks also makes the line a comment.
    QTest::newRow("indented comment") << QByteArray("[S]\n   ;A = 1\n") << s << "A" << "int" << M << QVariant();
    // Items before any header belong to no section and are not read.
    QTest::newRow("item before first section") << QByteArray("A = 1\n[S]\n") << s << "A" << "int" << M << QVariant();
    // Blanks inside the brackets are trimmed from the name, and blanks after the closing bracket
    // are allowed.
    QTest::newRow("blanks inside brackets") << QByteArray("[  S  ]  \t\nA = 4\n") << s << "A" << "int" << F << QVariant(4);
    // The name runs up to the last ']', so it may itself contain ']'.
    QTest::newRow("name runs to last bracket") << QByteArray("[a]b]\nA = 5\n") << "a]b" << "A" << "int" << F << QVariant(5);
    QTest::newRow("text after bracket: no header") << QByteArray("[S] x\nA = 1\n") << s << "A" << "int" << M << QVariant();
    QTest::newRow("missing bracket: no header") << QByteArray("[S\nA = 1\n") << s << "A" << "int" << M << QVariant();
    // A name that trims to nothing makes no header, so A belongs to no section.
    QTest::newRow("empty name: no header") << QByteArray("[ ]\nA = 1\n") << " " << "A" << "int" << M << QVariant();
    // Items under a broken header do not fall into the section above it.
    QTest::newRow("items under a broken header stay out of the section above")
        << QByteArray("[S]\nA = 1\n[T\nB = 2\n") << s << "B" << "int" << M << QVariant();
    QTest::newRow("a valid header after a broken one")
        << QByteArray("[T\nB = 2\n[S]\nB = 3\n") << s << "B" << "int" << F << QVariant(3);

    // Items.
    QTest::newRow("blanks around key and value") << QByteArray("[S]\n\t Key Name \t=\t 7 \t\n") << s << "Key Name" << "int" << F << QVariant(7);
    // The line is split at the first '=' only.
    QTest::newRow("equals sign in value") << QByteArray("[S]\nA = b=c\n") << s << "A" << "string" << F << QVariant("b=c");
    QTest::newRow("line without equals sign") << QByteArray("[S]\nA 1\n") << s << "A 1" << "string" << M << QVariant();
    QTest::newRow("empty key") << QByteArray("[S]\n = 1\n") << s << "" << "int" << M << QVariant();
    // An empty value counts as missing, so the first-key rule skips it and the later "A = 2" is
    // found.
    QTest::newRow("nothing after equals sign") << QByteArray("[S]\nA =   \nA = 2\n") << s << "A" << "int" << F << QVariant(2);
    QTest::newRow("nothing after equals sign is missing") << QByteArray("[S]\nPort Number =\n") << s << "Port Number" << "string" << M << QVariant();
    // Two quotes make an empty text that counts as found, unlike nothing after '='.
    QTest::newRow("two quotes are an empty text") << QByteArray("[S]\nPort Number = \"\"\n") << s << "Port Number" << "string" << F << QVariant("");
    // Keys match regardless of case, and the first of two matching keys wins.
    QTest::newRow("first key wins") << QByteArray("[S]\nA = 1\na = 2\n") << s << "A" << "int" << F << QVariant(1);
    // A later header matching an earlier section in any case adds nothing to it, so A stays 1 and
    // B is not read at all.
    QTest::newRow("first section wins") << QByteArray("[S]\nA = 1\n[T]\n[s]\nA = 2\nB = 3\n") << s << "A" << "int" << F << QVariant(1);
    QTest::newRow("repeated section adds nothing") << QByteArray("[S]\nA = 1\n[s]\nB = 3\n") << s << "B" << "int" << M << QVariant();
    QTest::newRow("section and key in other case") << QByteArray("[sensor 1]\nSENSOR ENABLE = 1\n") << "Sensor 1" << "Sensor Enable" << "int" << F << QVariant(1);
    QTest::newRow("unknown section") << QByteArray("[S]\nA = 1\n") << "T" << "A" << "int" << M << QVariant();

    // Quotes.
    QTest::newRow("quotes stripped") << QByteArray("[S]\nA = \" x \"\n") << s << "A" << "string" << F << QVariant(" x ");
    // A quote is stripped only as part of a pair at both ends of the value.
    QTest::newRow("lone quote kept") << QByteArray("[S]\nA = \"\n") << s << "A" << "string" << F << QVariant("\"");
    QTest::newRow("opening quote only kept") << QByteArray("[S]\nA = \"x\n") << s << "A" << "string" << F << QVariant("\"x");
    QTest::newRow("one pair stripped") << QByteArray("[S]\nA = \"\"x\"\"\n") << s << "A" << "string" << F << QVariant("\"x\"");
    // Blanks inside the quotes are trimmed when a number is read.
    QTest::newRow("quoted number") << QByteArray("[S]\nA = \" 12 \"\n") << s << "A" << "int" << F << QVariant(12);
    // The same quoted empty text that reads as found for a string is missing for a number.
    QTest::newRow("quoted empty number is missing") << QByteArray("[S]\nA = \"\"\n") << s << "A" << "int" << M << QVariant();

    // Split values.
    QTest::newRow("pieces joined")
        << QByteArray("[S]\nP Line0001 = \"ab\"\nP Line0002 = \"cd\"\nP Line0003 = \"e\"\n") << s << "P" << "string" << F << QVariant("abcde");
    // Blanks inside each piece's quotes are kept, so "a " + " b" gives two blanks in the middle.
    QTest::newRow("pieces keep edge blanks")
        << QByteArray("[S]\nP Line0001 = \"a \"\nP Line0002 = \" b\"\n") << s << "P" << "string" << F << QVariant("a  b");
    // Piece numbers may be short, and "Line" and the base key match regardless of case.
    QTest::newRow("short numbers and other case")
        << QByteArray("[S]\np line1 = \"ab\"\nP LINE2 = \"cd\"\n") << s << "P" << "string" << F << QVariant("abcd");
    // Blank lines and comments inside a run of pieces do not end the run.
    QTest::newRow("blank lines and comments inside a run")
        << QByteArray("[S]\nP Line0001 = \"ab\"\n\n; note\nP Line0002 = \"cd\"\n") << s << "P" << "string" << F << QVariant("abcd");
    // A different key between pieces ends the run, so P is only "ab".
    QTest::newRow("run ends at another key")
        << QByteArray("[S]\nP Line0001 = \"ab\"\nQ = 1\nP Line0002 = \"cd\"\n") << s << "P" << "string" << F << QVariant("ab");
    QTest::newRow("orphan piece kept under its own key")
        << QByteArray("[S]\nP Line0001 = \"ab\"\nQ = 1\nP Line0002 = \"cd\"\n") << s << "P Line0002" << "string" << F << QVariant("cd");
    QTest::newRow("run ends at another base")
        << QByteArray("[S]\nP Line0001 = \"ab\"\nR Line0002 = \"cd\"\n") << s << "P" << "string" << F << QVariant("ab");
    // A Line0001 with another base starts a new run, so R gets "cd" + "ef".
    QTest::newRow("piece 1 starts a new run")
        << QByteArray("[S]\nP Line0001 = \"ab\"\nR Line0001 = \"cd\"\nR Line0002 = \"ef\"\n") << s << "R" << "string" << F << QVariant("cdef");
    // The first item wins: a plain P written earlier is found before the run.
    QTest::newRow("earlier plain item beats a run")
        << QByteArray("[S]\nP = \"x\"\nP Line0001 = \"ab\"\nP Line0002 = \"cd\"\n") << s << "P" << "string" << F << QVariant("x");
    QTest::newRow("run beats a later plain item")
        << QByteArray("[S]\nP Line0001 = \"ab\"\nP Line0002 = \"cd\"\nP = \"x\"\n") << s << "P" << "string" << F << QVariant("abcd");
    QTest::newRow("run does not cross sections")
        << QByteArray("[S]\nP Line0001 = \"ab\"\n[T]\nP Line0002 = \"cd\"\n") << s << "P" << "string" << F << QVariant("ab");
    // Pieces are joined before unescaping: "a\" + "x41" becomes "a\x41", which is "aA".
    QTest::newRow("escape split between pieces")
        << QByteArray("[S]\nP Line0001 = \"a\\\"\nP Line0002 = \"x41\"\n") << s << "P" << "string" << F << QVariant("aA");
    // Without a blank before "Line" the key is "PLine0001", which is not a piece of P.
    QTest::newRow("no space before Line") << QByteArray("[S]\nPLine0001 = \"ab\"\n") << s << "P" << "string" << M << QVariant();

    // Unescaping.
    QTest::newRow("escapes") << QByteArray("[S]\nA = \"\\\"q\\\\b\\tt\\nn\\rr\"\n") << s << "A" << "string" << F
                             << QVariant("\"q\\b\tt\nn\rr");
    // Hex escapes take exactly two hex digits in either case.
    QTest::newRow("hex either case") << QByteArray("[S]\nA = \"\\x41\\x4a\\x4A\\x7f\"\n") << s << "A" << "string" << F << QVariant("AJJ\x7f");
    // A backslash before any other character is dropped and the character is kept.
    QTest::newRow("backslash before other character") << QByteArray("[S]\nA = \"\\q\\=\\ \"\n") << s << "A" << "string" << F << QVariant("q= ");
    // A hex escape without two valid hex digits loses only its backslash; the remaining characters
    // stay as they are.
    QTest::newRow("short hex escape") << QByteArray("[S]\nA = \"\\x4\"\n") << s << "A" << "string" << F << QVariant("x4");
    QTest::newRow("hex escape with bad digit") << QByteArray("[S]\nA = \"\\x4g\"\n") << s << "A" << "string" << F << QVariant("x4g");
    // A backslash at the end of the value has nothing to escape and is kept.
    QTest::newRow("backslash at end") << QByteArray("[S]\nA = x\\\n") << s << "A" << "string" << F << QVariant("x\\");
    // Escapes are decoded in unquoted values too.
    QTest::newRow("unquoted text unescaped") << QByteArray("[S]\nA = a\\tb\n") << s << "A" << "string" << F << QVariant("a\tb");
    // A zero byte ends the text, whether it comes from an escape or stands raw in the file.
    QTest::newRow("escaped zero ends the text") << QByteArray("[S]\nA = \"ab\\x00cd\"\n") << s << "A" << "string" << F << QVariant("ab");
    // The explicit length of 14 keeps the raw zero byte inside the QByteArray.
    QTest::newRow("raw zero byte ends the text") << QByteArray("[S]\nA = ab\0cd\n", 14) << s << "A" << "string" << F << QVariant("ab");

    // Integers.
    QTest::newRow("int plain") << QByteArray("[S]\nA = 42\n") << s << "A" << "int" << F << QVariant(42);
    QTest::newRow("int plus sign") << QByteArray("[S]\nA = +42\n") << s << "A" << "int" << F << QVariant(42);
    QTest::newRow("int minus") << QByteArray("[S]\nA = -42\n") << s << "A" << "int" << F << QVariant(-42);
    // Any number of leading zeros is allowed.
    QTest::newRow("int leading zeros") << QByteArray("[S]\nA = 0000000000000000000000042\n") << s << "A" << "int" << F << QVariant(42);
    QTest::newRow("int max") << QByteArray("[S]\nA = 2147483647\n") << s << "A" << "int" << F << QVariant(INT_MAX);
    QTest::newRow("int min") << QByteArray("[S]\nA = -2147483648\n") << s << "A" << "int" << F << QVariant(INT_MIN);
    // Values outside the int range are invalid, not clamped.
    QTest::newRow("int above max") << QByteArray("[S]\nA = 2147483648\n") << s << "A" << "int" << I << QVariant();
    QTest::newRow("int below min") << QByteArray("[S]\nA = -2147483649\n") << s << "A" << "int" << I << QVariant();
    QTest::newRow("int huge") << QByteArray("[S]\nA = 99999999999999999999999999\n") << s << "A" << "int" << I << QVariant();
    // The whole value must be one decimal integer: a letter, a hex prefix, a point, a blank after
    // the sign or a second number makes it invalid.
    QTest::newRow("int trailing letter") << QByteArray("[S]\nA = 5x\n") << s << "A" << "int" << I << QVariant();
    QTest::newRow("int hex") << QByteArray("[S]\nA = 0x10\n") << s << "A" << "int" << I << QVariant();
    QTest::newRow("int blank after sign") << QByteArray("[S]\nA = - 5\n") << s << "A" << "int" << I << QVariant();
    QTest::newRow("int with point") << QByteArray("[S]\nA = 5.0\n") << s << "A" << "int" << I << QVariant();
    QTest::newRow("int sign only") << QByteArray("[S]\nA = -\n") << s << "A" << "int" << I << QVariant();
    QTest::newRow("int two numbers") << QByteArray("[S]\nA = 1 2\n") << s << "A" << "int" << I << QVariant();
    QTest::newRow("int word") << QByteArray("[S]\nA = yes\n") << s << "A" << "int" << I << QVariant();

    // Doubles.
    QTest::newRow("double plain") << QByteArray("[S]\nA = 1.5\n") << s << "A" << "double" << F << QVariant(1.5);
    QTest::newRow("double exponent") << QByteArray("[S]\nA = -2.5E-3\n") << s << "A" << "double" << F << QVariant(-2.5e-3);
    QTest::newRow("double exponent plus") << QByteArray("[S]\nA = +1e+20\n") << s << "A" << "double" << F << QVariant(1e20);
    QTest::newRow("double leading point") << QByteArray("[S]\nA = .5\n") << s << "A" << "double" << F << QVariant(0.5);
    QTest::newRow("double trailing point") << QByteArray("[S]\nA = 5.\n") << s << "A" << "double" << F << QVariant(5.0);
    // Minus zero keeps its sign.
    QTest::newRow("double minus zero") << QByteArray("[S]\nA = -0\n") << s << "A" << "double" << F << QVariant(-0.0);
    QTest::newRow("double max") << QByteArray("[S]\nA = 1.7976931348623157e308\n") << s << "A" << "double" << F << QVariant(DBL_MAX);
    QTest::newRow("double denormal") << QByteArray("[S]\nA = 4.9406564584124654e-324\n") << s << "A" << "double" << F << QVariant(4.9406564584124654e-324);
    // A value too small for a double reads as zero with its sign, and counts as found.
    QTest::newRow("double underflow is zero") << QByteArray("[S]\nA = -1e-400\n") << s << "A" << "double" << F << QVariant(-0.0);
    // Even an exponent too long to hold gives zero, not an invalid value.
    QTest::newRow("double underflow long exponent") << QByteArray("[S]\nA = 123.4e-99999999999999999999\n") << s << "A" << "double" << F << QVariant(0.0);
    QTest::newRow("double overflow") << QByteArray("[S]\nA = 1e309\n") << s << "A" << "double" << I << QVariant();
    // This value rounds to a number above DBL_MAX, so it overflows.
    QTest::newRow("double overflow by rounding") << QByteArray("[S]\nA = 1.797693134862316e+308\n") << s << "A" << "double" << I << QVariant();
    // 0.0001e313 is 1e309: the small mantissa does not keep the value in range.
    QTest::newRow("double overflow small mantissa") << QByteArray("[S]\nA = 0.0001e313\n") << s << "A" << "double" << I << QVariant();
    // "Inf" is read with any letter case and an optional sign.
    QTest::newRow("Inf") << QByteArray("[S]\nA = Inf\n") << s << "A" << "double" << F << QVariant(HUGE_VAL);
    QTest::newRow("+INF") << QByteArray("[S]\nA = +INF\n") << s << "A" << "double" << F << QVariant(HUGE_VAL);
    QTest::newRow("-iNf") << QByteArray("[S]\nA = -iNf\n") << s << "A" << "double" << F << QVariant(-HUGE_VAL);
    // "infinity" and "nan" are not accepted.
    QTest::newRow("infinity") << QByteArray("[S]\nA = infinity\n") << s << "A" << "double" << I << QVariant();
    QTest::newRow("nan") << QByteArray("[S]\nA = nan\n") << s << "A" << "double" << I << QVariant();
    QTest::newRow("decimal comma") << QByteArray("[S]\nA = 1,5\n") << s << "A" << "double" << I << QVariant();
    QTest::newRow("exponent without digits") << QByteArray("[S]\nA = 1e\n") << s << "A" << "double" << I << QVariant();
    QTest::newRow("point alone") << QByteArray("[S]\nA = .\n") << s << "A" << "double" << I << QVariant();
    // Hex floats are not accepted.
    QTest::newRow("hex float") << QByteArray("[S]\nA = 0x1p3\n") << s << "A" << "double" << I << QVariant();
    QTest::newRow("double trailing text") << QByteArray("[S]\nA = 2.5 V\n") << s << "A" << "double" << I << QVariant();
    QTest::newRow("double blanks inside quotes") << QByteArray("[S]\nA = \" 2.5 \"\n") << s << "A" << "double" << F << QVariant(2.5);

    // A byte-order mark in front of the first header.
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF[S]\nA = 1\n") << s << "A" << "int" << F << QVariant(1);
}

void TestIniFile::readerRules()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, kind);
    QFETCH(IniRead, status);
    QFETCH(QVariant, expected);

    const IniDocument ini = parseIni(text);
    if (kind == "string") {
        // Sentinel values: when an item is missing or invalid, the output must stay untouched.
        QString value = "untouched";
        QCOMPARE(ini.getString(section, key, &value), status);
        if (status == IniRead::Found)
            QCOMPARE(value, expected.toString());
        else
            QCOMPARE(value, QString("untouched"));
    } else if (kind == "int") {
        qint32 value = -777;
        QCOMPARE(ini.getInt(section, key, &value), status);
        QCOMPARE(value, status == IniRead::Found ? expected.toInt() : -777);
    } else {
        double value = -777.0;
        QCOMPARE(ini.getDouble(section, key, &value), status);
        const double want = status == IniRead::Found ? expected.toDouble() : -777.0;
        // Doubles are compared by their bits, so -0.0 and 0.0 count as different.
        QVERIFY2(sameBits(value, want), qPrintable(QString("got %1, want %2").arg(value, 0, 'g', 17).arg(want, 0, 'g', 17)));
    }
}

void TestIniFile::doubleFormat_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QByteArray>("text");

    // Up to 16 significant digits are written, in fixed form for exponents from -4 to 15 and in
    // exponent form outside that range.
    QTest::newRow("zero") << 0.0 << QByteArray("0");
    QTest::newRow("minus zero") << -0.0 << QByteArray("-0");
    QTest::newRow("one tenth") << 0.1 << QByteArray("0.1");
    QTest::newRow("integer") << 12345.0 << QByteArray("12345");
    QTest::newRow("negative") << -2.5 << QByteArray("-2.5");
    QTest::newRow("last fixed") << 1e15 << QByteArray("1000000000000000");
    // 1e16 is the first value written with an exponent.
    QTest::newRow("first exponent") << 1e16 << QByteArray("1e+16");
    QTest::newRow("1e20") << 1e20 << QByteArray("1e+20");
    QTest::newRow("small fixed") << 0.0001 << QByteArray("0.0001");
    // Exponents have at least two digits, as in 1e-05.
    QTest::newRow("small exponent") << 0.00001 << QByteArray("1e-05");
    QTest::newRow("1e-300") << 1e-300 << QByteArray("1e-300");
    QTest::newRow("16 digits") << 1.0 / 3.0 << QByteArray("0.3333333333333333");
    QTest::newRow("rounded to 16") << 2.0 / 3.0 << QByteArray("0.6666666666666666");
    QTest::newRow("16 digits with exponent") << 1.234567890123456e17 << QByteArray("1.234567890123456e+17");
    // Where 16 digits do not read back as the same number, 17 are written.
    QTest::newRow("DBL_MAX") << DBL_MAX << QByteArray("1.7976931348623157e+308");
    QTest::newRow("0.1 + 0.2") << 0.1 + 0.2 << QByteArray("0.30000000000000004");
    // The smallest denormal reads back from 16 digits, so the 17th is not written.
    QTest::newRow("smallest denormal") << 4.9406564584124654e-324 << QByteArray("4.940656458412465e-324");
    QTest::newRow("DBL_MIN") << DBL_MIN << QByteArray("2.2250738585072014e-308");
    QTest::newRow("17 digits with exponent") << 123456789012345678.0 << QByteArray("1.2345678901234568e+17");
    QTest::newRow("Inf") << HUGE_VAL << QByteArray("Inf");
    QTest::newRow("-Inf") << -HUGE_VAL << QByteArray("-Inf");
}

// Each value must be written as the given text, and that text must read back to exactly the same
// bits.
void TestIniFile::doubleFormat()
{
    QFETCH(double, value);
    QFETCH(QByteArray, text);
    QCOMPARE(formatIniDouble(value), text);
    double back = 0;
    QCOMPARE(parseIniDouble(text, &back), IniRead::Found);
    QVERIFY(sameBits(back, value));
}

void TestIniFile::escaping_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QByteArray>("escaped");

    // Rows pair raw bytes with their escaped form.
    QTest::newRow("plain") << QByteArray("Sensor 1") << QByteArray("Sensor 1");
    QTest::newRow("quote") << QByteArray("a\"b") << QByteArray("a\\\"b");
    QTest::newRow("backslash") << QByteArray("C:\\data\\") << QByteArray("C:\\\\data\\\\");
    QTest::newRow("tab, LF, CR") << QByteArray("\t\n\r") << QByteArray("\\t\\n\\r");
    // Other control bytes become \x with two lower-case hex digits.
    QTest::newRow("other controls lower-case hex") << QByteArray("\x01\x1b\x1f\x7f") << QByteArray("\\x01\\x1b\\x1f\\x7f");
    QTest::newRow("zero byte") << QByteArray("a\0b", 3) << QByteArray("a\\x00b");
    // Bytes above 127 are not escaped, so UTF-8 text passes through unchanged.
    QTest::newRow("bytes above 127 unchanged") << QByteArray("M\xc3\xbcller \xe4\x80\xff") << QByteArray("M\xc3\xbcller \xe4\x80\xff");
    // ';', '=' and brackets stay unescaped because the value is always quoted.
    QTest::newRow("space and printable") << QByteArray(" ~;=[]") << QByteArray(" ~;=[]");
}

void TestIniFile::escaping()
{
    QFETCH(QByteArray, raw);
    QFETCH(QByteArray, escaped);
    QCOMPARE(escapeIniText(raw), escaped);

    IniDocument ini;
    QVERIFY(ini.putBytes("S", "K", raw));
    // Escaped text is always written inside quotes, and the section ends with a blank line.
    QCOMPARE(formatIni(ini), QByteArray("[S]\r\nK = \"" + escaped + "\"\r\n\r\n"));
}

void TestIniFile::everyByteSurvivesEscaping()
{
    // Bytes 1 to 255. The zero byte is left out because it ends the text on reading.
    QByteArray all;
    for (int i = 1; i < 256; ++i)
        all += char(i);
    // The 510 raw bytes grow further when escaped, well beyond 80 characters, so the value is also
    // split into pieces.
    const QByteArray text = all + all; // longer than one piece, so it is also split
    IniDocument ini;
    QVERIFY(ini.putBytes("S", "K", text));
    QByteArray back;
    QCOMPARE(parseIni(formatIni(ini)).getBytes("S", "K", &back), IniRead::Found);
    QCOMPARE(back, text);
}

void TestIniFile::longValues_data()
{
    QTest::addColumn<QByteArray>("raw");
    // Each list entry counts the escaped characters on one written line.
    QTest::addColumn<QList<int>>("pieceLengths"); // escaped characters per written line

    // An empty value is still written as one line, with empty quotes.
    QTest::newRow("empty") << QByteArray() << QList<int>{0};
    QTest::newRow("80 stays on one line") << repeated('a', 80) << QList<int>{80};
    QTest::newRow("81") << repeated('a', 81) << QList<int>{80, 1};
    QTest::newRow("85") << repeated('a', 85) << QList<int>{80, 5};
    QTest::newRow("160") << repeated('a', 160) << QList<int>{80, 80};
    QTest::newRow("161") << repeated('a', 161) << QList<int>{80, 80, 1};
    // 79 'a' plus an escaped quote make 81 characters. The split falls between the backslash and
    // the quote, and the reader joins the pieces before unescaping.
    QTest::newRow("escaping makes it long") << QByteArray(repeated('a', 79) + "\"") << QList<int>{80, 1};
    // 78 'a', the four-character \x01 escape and 'b' make 83 characters. The first piece ends in
    // "\x" and the second holds "01b".
    QTest::newRow("escape sequence split") << QByteArray(repeated('a', 78) + "\x01" + "b") << QList<int>{80, 3};
    // 79 + 2 + 10 + 1 = 92 characters: a blank ends the first piece and another starts the second,
    // and both must survive.
    QTest::newRow("blanks at piece edges") << QByteArray(repeated('a', 79) + "  " + repeated('b', 10) + " ") << QList<int>{80, 12};
    // 800003 characters give 10000 full pieces and one piece of 3.
    QTest::newRow("ten thousand pieces") << repeated('z', 80 * 10000 + 3) << QList<int>(10000, 80) + QList<int>{3};
}

void TestIniFile::longValues()
{
    QFETCH(QByteArray, raw);
    QFETCH(QList<int>, pieceLengths);

    IniDocument ini;
    QVERIFY(ini.putBytes("Product Parameters", "Parameter 1", raw));
    QVERIFY(ini.putInt("Product Parameters", "Enable Parameter 2", 1));
    const QByteArray text = formatIni(ini);
    const QList<QByteArray> lines = writtenLines(text);

    // Header, value lines, the Enable Parameter 2 line, then the empty line closing the section.
    QCOMPARE(lines.size(), 1 + pieceLengths.size() + 1 + 1);
    QCOMPARE(lines.first(), QByteArray("[Product Parameters]"));
    // A value that fits one line uses the plain key, without a Line suffix.
    if (pieceLengths.size() == 1) {
        QCOMPARE(lines[1], "Parameter 1 = \"" + escapeIniText(raw) + "\"");
    } else {
        const QByteArray escaped = escapeIniText(raw);
        qsizetype pos = 0;
        for (int k = 0; k < pieceLengths.size(); ++k) {
            // Piece numbers are four digits wide, zero-padded: k = 0 gives "Line0001".
            const QByteArray key = "Parameter 1 Line" + QByteArray::number(k + 1).rightJustified(4, '0');
            QCOMPARE(lines[k + 1], key + " = \"" + escaped.mid(pos, pieceLengths[k]) + "\"");
            pos += pieceLengths[k];
        }
        // The pieces together cover the whole escaped text.
        QCOMPARE(pos, escaped.size());
    }
    QCOMPARE(lines[lines.size() - 2], QByteArray("Enable Parameter 2 = 1"));
    QCOMPARE(lines.last(), QByteArray());
    for (const QByteArray &line : lines)
        QVERIFY(line.size() <= IniDocument::MaxLineLength);

    QByteArray back;
    const IniDocument read = parseIni(text);
    QCOMPARE(read.getBytes("Product Parameters", "Parameter 1", &back), IniRead::Found);
    QCOMPARE(back, raw);
    qint32 enable = 0;
    QCOMPARE(read.getInt("Product Parameters", "Enable Parameter 2", &enable), IniRead::Found);
    QCOMPARE(enable, 1);
}

void TestIniFile::writerKeepsOrderAndLayout()
{
    IniDocument ini;
    QVERIFY(ini.putInt("Zeta", "b", INT_MIN));
    QVERIFY(ini.putUInt16("Zeta", "a", 65535));
    QVERIFY(ini.putDouble("Alpha", "x", 0.5));
    QVERIFY(ini.putString("Zeta", "c", "t"));
    // "zeta"/"B" matches "Zeta"/"b" regardless of case. The value and the key's spelling are
    // replaced at the item's first position, while the section keeps its first spelling.
    QVERIFY(ini.putInt("zeta", "B", 7)); // same item: replaced where it stands
    QVERIFY(ini.putString("Empty", "e", ""));
    // Sections and items come out in the order they were first put, not sorted. An empty string is
    // still written in quotes.
    QCOMPARE(formatIni(ini), QByteArray("[Zeta]\r\n"
                                       "B = 7\r\n"
                                       "a = 65535\r\n"
                                       "c = \"t\"\r\n"
                                       "\r\n"
                                       "[Alpha]\r\n"
                                       "x = 0.5\r\n"
                                       "\r\n"
                                       "[Empty]\r\n"
                                       "e = \"\"\r\n"
                                       "\r\n"));
    QCOMPARE(ini.sectionNames(), QStringList({"Zeta", "Alpha", "Empty"}));
}

void TestIniFile::unusableNamesAreRefused_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");

    QTest::newRow("empty section") << "" << "k";
    QTest::newRow("empty key") << "S" << "";
    QTest::newRow("blank around section") << " S" << "k";
    QTest::newRow("blank around key") << "S" << "k\t";
    QTest::newRow("line break in section") << "S\nT" << "k";
    QTest::newRow("line break in key") << "S" << "k\r";
    QTest::newRow("zero in key") << "S" << QString("k") + QChar(0);
    QTest::newRow("equals sign in key") << "S" << "a=b";
    QTest::newRow("key like a header") << "S" << "[k]";
    QTest::newRow("key like a comment") << "S" << ";k";
    // One character longer than IniDocument::MaxNameLength.
    QTest::newRow("overlong key") << "S" << QString(IniDocument::MaxNameLength + 1, 'k');
}

void TestIniFile::unusableNamesAreRefused()
{
    QFETCH(QString, section);
    QFETCH(QString, key);
    IniDocument ini;
    QVERIFY(!ini.putInt(section, key, 1));
    QVERIFY(!ini.putString(section, key, "x"));
    // A refused put leaves no trace, not even a section header, so the formatted text is empty.
    QCOMPARE(formatIni(ini), QByteArray());
}

void TestIniFile::hostileInput_data()
{
    QTest::addColumn<QByteArray>("junk");

    // A fixed seed gives the same bytes on every run.
    QRandomGenerator rng(20240607);
    QByteArray random(2 * 1024 * 1024, Qt::Uninitialized);
    for (char &c : random)
        c = char(rng.bounded(256));
    QTest::newRow("2 MB random bytes") << random;

    // Turns some random bytes into line ends, '=' and brackets so the noise forms many short,
    // header-like and item-like lines. The checks run in order, so 77 becomes a line end because 7
    // is tested before 11.
    QByteArray lineNoise = random;
    for (char &c : lineNoise) {
        if (uchar(c) % 7 == 0)
            c = '\n';
        else if (uchar(c) % 11 == 0)
            c = '=';
        else if (uchar(c) % 13 == 0)
            c = '[';
        else if (uchar(c) % 17 == 0)
            c = ']';
    }
    QTest::newRow("short random lines") << lineNoise;
    QTest::newRow("zero bytes") << QByteArray(1024 * 1024, '\0');
    // A 4 MiB line with no line end, which must be cut at the line limit.
    QTest::newRow("one 4 MB line") << QByteArray("[J]\nk = " + repeated('x', 4 * 1024 * 1024));
    QTest::newRow("brackets only") << repeated('[', 1024 * 1024);
    QTest::newRow("CR only") << repeated('\r', 1024 * 1024);

    // 100000 numbered pieces of one key, joined into a value of 2 million characters.
    QByteArray pieces = "[J]\n";
    for (int i = 1; i <= 100000; ++i)
        pieces += "P Line" + QByteArray::number(i) + " = \"" + repeated('p', 20) + "\"\n";
    QTest::newRow("100000 pieces") << pieces;

    // Every section appears a second time in lower case; those repeats add nothing.
    QByteArray sections;
    for (int i = 0; i < 100000; ++i)
        sections += "[S" + QByteArray::number(i) + "]\nk = " + QByteArray::number(i) + "\n[s" + QByteArray::number(i) + "]\nk = 0\n";
    QTest::newRow("100000 sections, each twice") << sections;

    QByteArray keys = "[J]\n";
    // 1000 distinct keys, each given 200 times, so most lines are repeats. Each value holds a
    // short hex escape, an escaped backslash and a trailing backslash.
    for (int i = 0; i < 200000; ++i)
        keys += "key" + QByteArray::number(i % 1000) + " = \\x\\\\\\\n";
    QTest::newRow("200000 repeated keys") << keys;
}

void TestIniFile::hostileInput()
{
    QFETCH(QByteArray, junk);
    // Whatever comes before, a clean section after it is still read.
    const IniDocument ini = parseIni(junk + "\n[Last Section]\nValue = 42\nText = \"ok\"\n");
    qint32 value = 0;
    QCOMPARE(ini.getInt("Last Section", "Value", &value), IniRead::Found);
    QCOMPARE(value, 42);
    QString text;
    QCOMPARE(ini.getString("Last Section", "Text", &text), IniRead::Found);
    QCOMPARE(text, QString("ok"));
}

void TestIniFile::readFileAcrossBlocks()
{
    // The file is read in blocks of 64 KiB: lines that straddle two blocks,
    // and a CR LF split between them, are read like any other.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("big.cfg");
    // "[S]\r\n;" is 6 bytes, and 65529 more ';' bring the total to 65535, which puts the CR at
    // index 65535 and the LF at 65536, on both sides of the first block boundary. The comment line
    // is also far beyond the line limit.
    QByteArray text = "[S]\r\n;" + repeated(';', 65536 - 7) + "\r\nA = 1\r\n";
    QCOMPARE(text.at(65535), '\r');
    QCOMPARE(text.at(65536), '\n');
    int count = 0;
    // Item lines are added until the text reaches four blocks, so later block boundaries also fall
    // inside lines. count ends as the number of K lines.
    for (; text.size() < 4 * 65536; ++count)
        text += "K" + QByteArray::number(count) + " = " + QByteArray::number(count) + "\r\n";
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(text), text.size());
    file.close();

    IniDocument ini;
    QString error;
    QVERIFY(readIniFile(path, &ini, &error));
    QVERIFY(error.isEmpty());
    qint32 a = 0;
    QCOMPARE(ini.getInt("S", "A", &a), IniRead::Found);
    QCOMPARE(a, 1);
    for (int i = 0; i < count; ++i) {
        qint32 v = -1;
        QCOMPARE(ini.getInt("S", "K" + QString::number(i), &v), IniRead::Found);
        QCOMPARE(v, i);
    }
}

void TestIniFile::readFileFailures()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const QString &path : {dir.filePath("missing.cfg"), dir.path()}) {
        IniDocument ini;
        QString error;
        // A failed read returns false, sets an error and leaves the document without sections.
        QVERIFY(!readIniFile(path, &ini, &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(ini.sectionNames().isEmpty());
    }
}

// One row: a file with one item, the names looked up, and whether the
// item is found. Every lookup is made by section name and by section
// number, which must agree.
void TestIniFile::nameMatching_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("found");

    QTest::newRow("same spelling") << QByteArray("[S]\nKey = 1\n") << "S" << "Key" << true;
    QTest::newRow("other case, long names")
        << QByteArray("[Sensor 1]\nCOMMUNICATION PROTOCOL = 1\n") << "SENSOR 1" << "communication protocol" << true;
    // Blanks and tabs around the names looked up are trimmed before matching.
    QTest::newRow("blanks around the names looked up") << QByteArray("[S]\nKey = 1\n") << " \tS " << "\tKey  " << true;
    QTest::newRow("Z and z") << QByteArray("[S]\nzZ = 1\n") << "s" << "Zz" << true;
    // '@' and '`' differ by the same bit as the two cases of a letter, but they are not letters
    // and do not match; neither do '[' and '{'.
    QTest::newRow("@ is no letter") << QByteArray("[S]\nk@ = 1\n") << "S" << "k`" << false;
    QTest::newRow("[ is no letter") << QByteArray("[S]\nk[ = 1\n") << "S" << "k{" << false;
    // Only ASCII letters are folded: the key in the file matches QChar(0xc4) but not QChar(0xe4).
    QTest::newRow("Latin-1 letters keep their case") << QByteArray("[S]\nk\xc3\x84 = 1\n") << "S" << QString("k") + QChar(0xe4) << false;
    QTest::newRow("same Latin-1 letter") << QByteArray("[S]\nk\xc3\x84 = 1\n") << "S" << QString("k") + QChar(0xc4) << true;
    // Names of many lengths that differ in the case of their last byte, or
    // in their first or last byte.
    for (int length : {1, 7, 8, 9, 15, 16, 17, 23, 24, 25}) {
        const QByteArray name = repeated('a', length - 1) + "Q";
        QTest::addRow("case differs in the last of %d bytes", length)
            << QByteArray("[S]\n" + name + " = 1\n") << "S" << QString(name.toLower()) << true;
        QTest::addRow("last of %d bytes differs", length)
            << QByteArray("[S]\n" + name + " = 1\n") << "S" << QString(name.left(length - 1) + "R") << false;
        QTest::addRow("first of %d bytes differs", length)
            << QByteArray("[S]\n" + name + " = 1\n") << "S" << QString("b" + name.mid(1)) << false;
    }
    // A name longer than a line cannot be in the file, so it is never found.
    QTest::newRow("longer than a line") << QByteArray("[S]\nKey = 1\n") << "S" << QString(3000, 'k') << false;
}

void TestIniFile::nameMatching()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(bool, found);

    const IniDocument ini = parseIni(text);
    const IniRead want = found ? IniRead::Found : IniRead::Missing;
    qint32 value = 0;
    QCOMPARE(ini.getInt(section, key, &value), want);
    qint32 bySectionNumber = 0;
    // A lookup by section number must give the same status and the same value as a lookup by name.
    // For an unknown section, sectionIndex gives a negative number, which looks up nothing.
    QCOMPARE(ini.getInt(ini.sectionIndex(section), key, &bySectionNumber), want);
    QCOMPARE(bySectionNumber, value);
    QCOMPARE(ini.hasSection(section), ini.sectionIndex(section) >= 0);
}

void TestIniFile::caseFoldingTouchesAsciiLettersOnly()
{
    // A key for every byte but line ends, '=', zero and the blanks, placed
    // inside a longer name. Only the two cases of
    // an ASCII letter are the same key, so only the lower-case letters are
    // dropped as repeats (the upper case comes first); bytes above 127,
    // 0xc4 'Ä' and 0xe4 'ä' of a Latin-1 file among them, all stay.
    const auto usable = [](int c) { return c != 0 && c != '\n' && c != '\r' && c != '=' && c != ' ' && c != '\t'; };
    // The byte sits in the middle of a longer name, so case folding is checked inside names, not
    // only at their ends.
    const auto keyOf = [](int c) { return "key-012" + QByteArray(1, char(c)) + "-tail"; };
    QByteArray text = "[S]\n";
    QByteArray kept = "[S]\r\n";
    for (int c = 1; c < 256; ++c) {
        if (!usable(c))
            continue;
        const QByteArray line = keyOf(c) + " = " + QByteArray::number(c);
        text += line + "\n";
        // Upper-case letters (65 to 90) come before their lower-case forms (97 to 122), so each
        // lower-case key repeats an earlier key and is dropped under the first-key rule.
        if (c < 'a' || c > 'z')
            kept += line + "\r\n";
    }
    const IniDocument ini = parseIni(text);
    // The formatted document holds only the kept lines, in order, followed by the blank line that
    // closes the section.
    QCOMPARE(formatIni(ini), kept + "\r\n");

    // Looked up in either case, by section number and by section name.
    const int section = ini.sectionIndex("S");
    QCOMPARE(section, 0);
    QByteArray failures;
    // Only the ASCII bytes are looked up here.
    for (int d = 1; d < 128; ++d) {
        if (!usable(d))
            continue;
        // A lower-case lookup finds the upper-case line: d = 'b' (98) must give 66.
        const int want = (d >= 'a' && d <= 'z') ? d - 'a' + 'A' : d;
        const QString key = QString::fromLatin1(keyOf(d));
        qint32 byNumber = -1;
        qint32 byName = -1;
        // The return values are not checked; a failed lookup shows up as the -1 sentinel left in
        // place.
        ini.getInt(section, key, &byNumber);
        ini.getInt("S", key, &byName);
        if (byNumber != want || byName != want)
            failures += QByteArray::number(d) + " gave " + QByteArray::number(byNumber) + "/" + QByteArray::number(byName) + "; ";
    }
    QVERIFY2(failures.isEmpty(), failures.constData());
}

void TestIniFile::writingBySectionNumber()
{
    // Writing by section number gives the file that writing by section
    // name gives, and refuses the same names.
    IniDocument byName;
    QVERIFY(byName.putInt("Zeta", "b", 1));
    QVERIFY(byName.putString("Zeta", "Text", "x\"y"));
    QVERIFY(byName.putDouble("Alpha", "x", 0.5));
    QVERIFY(byName.putUInt16("zeta", "B", 7));

    IniDocument bySection;
    const int zeta = bySection.addSection("Zeta");
    QCOMPARE(zeta, 0);
    QVERIFY(bySection.putInt(zeta, "b", 1));
    QVERIFY(bySection.putString(zeta, "Text", "x\"y"));
    const int alpha = bySection.addSection("Alpha");
    QCOMPARE(alpha, 1);
    QVERIFY(bySection.putDouble(alpha, "x", 0.5));
    // Adding a name that matches an existing section in any case returns that section's number and
    // adds nothing.
    QCOMPARE(bySection.addSection("zeta"), zeta);
    QCOMPARE(bySection.addSection("ZETA"), zeta);
    // Lookup by name trims blanks, as lookups by key do.
    QCOMPARE(bySection.sectionIndex(" alpha"), alpha);
    QVERIFY(bySection.putUInt16(zeta, "B", 7));
    QCOMPARE(formatIni(bySection), formatIni(byName));

    // Names with blanks at their edges, and empty names, are refused with -1.
    QCOMPARE(bySection.addSection(" S"), -1);
    QCOMPARE(bySection.addSection(QString()), -1);
    QVERIFY(!bySection.putInt(zeta, "a=b", 1));
    QVERIFY(!bySection.putInt(zeta, ";k", 1));
    QVERIFY(!bySection.putInt(zeta, QString(), 1));
    // Only sections 0 and 1 exist, so -1 and 2 are refused.
    QVERIFY(!bySection.putInt(-1, "k", 1));
    QVERIFY(!bySection.putInt(2, "k", 1));
    // The refused puts leave the output unchanged.
    QCOMPARE(formatIni(bySection), formatIni(byName));

    qint32 value = 0;
    // A negative section number or an empty key finds nothing, rather than failing some other way.
    QCOMPARE(bySection.getInt(-1, "b", &value), IniRead::Missing);
    QCOMPARE(bySection.getInt(zeta, QString(), &value), IniRead::Missing);
}

QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_inifile.moc"
