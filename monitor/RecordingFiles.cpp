#include "monitor/RecordingFiles.h"

#include "comm/Links.h"
#include "comm/com232.h"
#include "config/LiveConfiguration.h"
#include "config/ProgramPaths.h"
#include "monitor/RunState.h"
#include "panels/Panels.h"
#include "platform/Files.h"
#include "platform/Popups.h"
#include "platform/Runtime.h"
#include "platform/TextCodec.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>

namespace tavex {

std::array<QString, ProductParameterCount> ProductParameterValues;
std::array<QString, SensorCount> OutputFileNames;

namespace {

const QString Attention = QStringLiteral("ATTENTION!");

// The channels a recording file may hold, in their fixed order.
const char *const ChannelNames[DataColumnCount] = {"CH_REF", "CH_DIR", "CH_DIF", "NORM", "INT",
                                                   "GF",     "PP",     "VECTOR", "TEMP"};
constexpr int ColumnGF = 5;
constexpr int ColumnPP = 6;
constexpr int ColumnTEMP = 8;

struct RecordingChoices {
    qint32 saveDataToFile = 0;
    std::array<bool, DataColumnCount> column{};
};
RecordingChoices g_choices;

// Per sensor: the open-append-close target of its file.
std::array<platform::AppendFile, SensorCount> g_files;

// Per sensor: the lines that could not be written yet, whole lines one
// after the other from `start` on, the oldest first.
struct HeldLines {
    QByteArray bytes;
    qsizetype start = 0;
    qint64 lines = 0;
    qint64 dropped = 0;        // in this run, because the hold was full
    qint64 droppedInHold = 0;  // of those, since writing last worked
    QString error;             // why the last write failed
    bool holding = false;      // from a failed write until all is written
};
std::array<HeldLines, SensorCount> g_held;
qint64 g_heldBytes = 0; // all sensors together
qint64 g_holdLimit = RecordingHoldLimitBytes;

// Held lines go to their file in pieces of whole lines of at most this
// size, so that a disk with a little room again takes some of them.
constexpr qsizetype WritePieceBytes = 64 * 1024;
// How often held lines are tried when no new line comes, and the status
// lines brought up to date.
constexpr int HoldRetryMs = 1000;

// Recording is on whenever the box shows it ticked: a file that gets a
// header also gets its lines.
bool saving() { return g_choices.saveDataToFile != 0; }

// Whether sensor k gets a recording file in this run: every sensor enabled
// for it, also one that could not be reached at the start, since it is
// retried and may deliver later.
bool takesPart(int sensor) { return SensorLink[sensor].inService == 1 || SensorEnabledForRun[size_t(sensor - 1)]; }

QString sensorName(int sensor)
{
    const SensorChartBlock *block = ChartBlock(sensor);
    return block ? block->name->text().left(SensorNameLength) : QString();
}

QString parameterLabel(int parameter)
{
    return Panels.productParameters.text[size_t(parameter - 1)]->text();
}

bool parameterEnabled(int parameter)
{
    return Panels.productParameters.enable[size_t(parameter - 1)]->value() != 0;
}

// The base name cut before the first "." of its file-name part; a dot in
// a directory name stays.
QString withoutExtension(const QString &path)
{
    const qsizetype nameStart =
        std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QDir::separator())) + 1;
    const qsizetype dot = path.indexOf(QLatin1Char('.'), nameStart);
    return dot < 0 ? path : path.left(dot);
}

QByteArray fileText(const QString &text) { return platform::encodeFileText(text); }

void showHold(int sensor)
{
    const HeldLines &h = g_held[size_t(sensor - 1)];
    QString text = QStringLiteral("Recording held: %1; %2 line(s) wait").arg(h.error).arg(h.lines);
    if (h.droppedInHold > 0)
        text += QStringLiteral(", %1 dropped").arg(h.droppedInHold);
    SetSensorStatus(sensor, text + QLatin1Char('.'));
}

void forget(HeldLines &h)
{
    g_heldBytes -= h.bytes.size() - h.start;
    h.bytes.clear();
    h.start = 0;
    h.lines = 0;
}

// Writes sensor k's held lines, in order, as far as writing works. True
// when none is left.
bool writeHeld(int sensor)
{
    HeldLines &h = g_held[size_t(sensor - 1)];
    const platform::AppendFile &file = g_files[size_t(sensor - 1)];
    while (h.lines > 0) {
        qsizetype end = std::min(h.bytes.size(), h.start + WritePieceBytes);
        if (end < h.bytes.size())
            end = h.bytes.lastIndexOf('\n', end - 1) + 1; // whole lines only
        if (end <= h.start)
            end = h.bytes.indexOf('\n', h.start) + 1; // a line longer than a piece (none is)
        const char *piece = h.bytes.constData() + h.start;
        if (!file.append(piece, end - h.start, &h.error))
            return false;
        h.lines -= std::count(piece, piece + (end - h.start), '\n');
        g_heldBytes -= end - h.start;
        h.start = end;
        if (h.start == h.bytes.size()) {
            h.bytes.clear();
            h.start = 0;
        } else if (h.start > h.bytes.size() / 2) {
            h.bytes.remove(0, h.start);
            h.start = 0;
        }
    }
    return true;
}

void endHold(int sensor)
{
    HeldLines &h = g_held[size_t(sensor - 1)];
    h.holding = false;
    QString text = QStringLiteral("Recording works again.");
    if (h.droppedInHold > 0)
        text += QStringLiteral(" %1 line(s) were dropped.").arg(h.droppedInHold);
    h.droppedInHold = 0;
    SetSensorStatus(sensor, text);
}

void retryHeldLines();

QTimer *holdTimer()
{
    static QPointer<QTimer> timer;
    if (!timer) {
        timer = new QTimer(QCoreApplication::instance());
        timer->setInterval(HoldRetryMs);
        QObject::connect(timer, &QTimer::timeout, timer, [] { retryHeldLines(); });
    }
    return timer;
}

// Every second while lines are held: each sensor's held lines are tried,
// and the status lines show what still waits.
void retryHeldLines()
{
    bool anyHeld = false;
    for (int k = 1; k <= SensorCount; ++k) {
        HeldLines &h = g_held[size_t(k - 1)];
        if (!h.holding)
            continue;
        if (writeHeld(k)) {
            endHold(k);
        } else {
            showHold(k);
            anyHeld = true;
        }
    }
    if (!anyHeld)
        holdTimer()->stop();
}

// Puts a line behind the sensor's held lines, or counts it as dropped when
// the hold is full.
void hold(int sensor, const char *line, qsizetype size)
{
    HeldLines &h = g_held[size_t(sensor - 1)];
    const bool first = !h.holding;
    if (first) {
        h.holding = true;
        h.droppedInHold = 0;
    }
    if (g_heldBytes + size > g_holdLimit) {
        ++h.dropped;
        ++h.droppedInHold;
    } else {
        h.bytes.append(line, size);
        ++h.lines;
        g_heldBytes += size;
    }
    if (first) {
        showHold(sensor); // the first failure is shown at once, the rest every second
        if (!holdTimer()->isActive())
            holdTimer()->start();
    }
}

// "MM-DD-YYYY\tHH:MM:SS\t" of the line's second in local time, formatted
// once a second.
const QByteArray &timestamp(qint64 ms)
{
    static qint64 second = std::numeric_limits<qint64>::min();
    static QByteArray text;
    const qint64 now = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
    if (now != second) {
        second = now;
        const QDateTime local = QDateTime::fromMSecsSinceEpoch(now * 1000);
        text = local.toString(QStringLiteral("MM-dd-yyyy\tHH:mm:ss\t")).toLatin1();
    }
    return text;
}

} // namespace

QString ProductParameterWarning(int parameter)
{
    return QStringLiteral("Don't use the signs / \\ : . * ? \" < > | for Parameter %1").arg(parameter);
}

void ReadRecordingChoices()
{
    const OutputFileControls &o = Panels.outputFile;
    g_choices.saveDataToFile = o.saveDataToFile->value();
    for (int n = 0; n < DataColumnCount; ++n)
        g_choices.column[size_t(n)] = o.saveData[size_t(n)]->value() != 0;
}

int CheckProductParameters()
{
    for (int n = 1; n <= 5; ++n) {
        QString &value = ProductParameterValues[size_t(n - 1)];
        if (!parameterEnabled(n)) {
            value.clear();
            continue;
        }
        value = Panels.productParameters.text[size_t(n - 1)]->text();
        if (containsForbiddenSign(value)) {
            platform::popups().message(Attention, ProductParameterWarning(n));
            return 0;
        }
    }
    for (int n = 6; n <= ProductParameterCount; ++n) {
        QString &value = ProductParameterValues[size_t(n - 1)];
        if (!parameterEnabled(n)) {
            value.clear();
            continue;
        }
        // A cancelled question leaves the value as it was; that value is
        // judged like an answer.
        for (;;) {
            platform::popups().prompt(QLatin1String(ProductParameterPromptTitle), parameterLabel(n),
                                      ProductParameterAnswerLength, &value);
            if (!containsForbiddenSign(value))
                break;
            platform::popups().message(Attention, ProductParameterWarning(n));
        }
    }
    return 1;
}

int BuildOutputFileNames()
{
    if (!saving()) {
        OutputFileNames.fill(QLatin1String(DataSavingDisabled));
        return 1;
    }
    const Configuration config = PanelConfiguration();
    const OutputFileConfig &output = config.outputFile;
    QString base;
    if (output.filenameManually == 1) {
        platform::FileRequest request;
        request.directory = platform::programDirectory();
        request.title = QLatin1String(OutputFileDialogTitle);
        request.allowNewFile = true;
        const QString chosen = platform::popups().selectFile(request);
        if (chosen.isEmpty())
            return 0;
        base = withoutExtension(chosen);
    } else {
        base = output.outputDirectory;
        // An empty directory stays empty: the files go to the working
        // directory rather than to the top of the file system.
        if (!base.isEmpty() && !base.endsWith(QDir::separator()))
            base += QDir::separator();
        for (int n = 1; n <= ProductParameterCount; ++n) {
            const QString &value = ProductParameterValues[size_t(n - 1)];
            if (output.enableProductParameter[size_t(n - 1)] == 1 && !value.isEmpty())
                base += value + QLatin1Char('_');
        }
    }
    WorkPath = base;

    QString message = QStringLiteral("Attention! The following file(s) already exist(s):\r\n");
    bool found = false;
    for (int k = 1; k <= SensorCount; ++k) {
        if (!takesPart(k))
            continue;
        QString name = base;
        if (!name.endsWith(QLatin1Char('_')))
            name += QLatin1Char('_');
        name += sensorName(k) + QLatin1Char('.') + output.fileExtension;
        OutputFileNames[size_t(k - 1)] = name;
        if (platform::fileExists(name)) {
            message += name + QStringLiteral("\r\n");
            found = true;
        }
    }
    if (!found)
        return 1;
    message += QStringLiteral("\r\nDo you want to delete the existing file(s) and run the data recording?");
    return platform::popups().confirm(Attention, message) ? 1 : 0;
}

QByteArray FileHeader(const QString &sensorName)
{
    QByteArray header = "\t\tData Monitoring Results \r\n\r\nSensor:\t" + fileText(sensorName);
    for (int n = 1; n <= ProductParameterCount; ++n) {
        if (!parameterEnabled(n))
            continue;
        header += "\r\nParameter " + QByteArray::number(n) + ":\t";
        if (n > 5)
            header += fileText(parameterLabel(n)) + " = ";
        header += fileText(ProductParameterValues[size_t(n - 1)]);
    }
    header += "\r\n\r\nDate\tTime\t";
    for (int c = 0; c < DataColumnCount; ++c) {
        if (g_choices.column[size_t(c)]) {
            header += ChannelNames[c];
            header += '\t';
        }
    }
    header += "\r\n";
    return header;
}

int CreateOutputFiles()
{
    for (int k = 1; k <= SensorCount; ++k) {
        g_files[size_t(k - 1)] = platform::AppendFile();
        HeldLines &h = g_held[size_t(k - 1)];
        forget(h);
        h = HeldLines();
    }
    holdTimer()->stop();
    if (!saving())
        return 1;
    for (int k = 1; k <= SensorCount; ++k) {
        if (!takesPart(k))
            continue;
        const QString &name = OutputFileNames[size_t(k - 1)];
        if (!platform::createFile(name, FileHeader(sensorName(k))))
            return 0;
        g_files[size_t(k - 1)] = platform::AppendFile(name);
    }
    return 1;
}

void AppendDataLine(int sensor) { AppendDataLine(sensor, platform::currentMSecsSinceEpoch()); }

void AppendDataLine(int sensor, qint64 msecsSinceEpoch)
{
    if (!saving() || sensor < 1 || sensor > SensorCount)
        return;
    const platform::AppendFile &file = g_files[size_t(sensor - 1)];
    if (file.path().isEmpty())
        return; // no file was created for the sensor in this run

    // Date, time, then the chosen channels, each followed by a tab except
    // TEMP, and CR LF: one line, written with one call.
    char line[256];
    const QByteArray &stamp = timestamp(msecsSinceEpoch);
    int at = int(stamp.size());
    std::memcpy(line, stamp.constData(), size_t(at));
    const ChannelValuesRecord &v = ChannelValues;
    const unsigned words[DataColumnCount] = {v.CH_REF, v.CH_DIR, v.CH_DIF, v.NORM, v.INT, 0, 0, v.VECTOR, v.TEMP};
    char *end = line + sizeof line - 2;
    char *p = line + at;
    for (int c = 0; c < DataColumnCount; ++c) {
        if (!g_choices.column[size_t(c)])
            continue;
        // Plain decimal, and six decimals for GF and PP, with a point
        // whatever the system's locale.
        if (c == ColumnGF || c == ColumnPP)
            p = std::to_chars(p, end, c == ColumnGF ? v.GF : v.PP, std::chars_format::fixed, 6).ptr;
        else
            p = std::to_chars(p, end, words[c]).ptr;
        if (c != ColumnTEMP)
            *p++ = '\t';
    }
    at = int(p - line);
    line[at++] = '\r';
    line[at++] = '\n';

    HeldLines &h = g_held[size_t(sensor - 1)];
    if (!h.holding) {
        if (!file.append(line, at, &h.error))
            hold(sensor, line, at);
        return;
    }
    // Lines are held: they go first, in order, then this one.
    if (writeHeld(sensor) && file.append(line, at, &h.error)) {
        endHold(sensor);
        return;
    }
    hold(sensor, line, at);
}

RecordingHold CurrentRecordingHold()
{
    RecordingHold hold;
    for (const HeldLines &h : g_held) {
        hold.lines += h.lines;
        hold.dropped += h.dropped;
        hold.sensors += h.holding ? 1 : 0;
    }
    hold.bytes = g_heldBytes;
    return hold;
}

QStringList FinishRecording()
{
    holdTimer()->stop();
    QStringList missing;
    for (int k = 1; k <= SensorCount; ++k) {
        HeldLines &h = g_held[size_t(k - 1)];
        if (h.holding && writeHeld(k))
            endHold(k);
        if (h.lines == 0 && h.dropped == 0)
            continue;
        QString text = QStringLiteral("%1: %2 line(s) missing").arg(QDir::toNativeSeparators(g_files[size_t(k - 1)].path()))
                           .arg(h.lines + h.dropped);
        if (h.lines > 0)
            text += QStringLiteral(" (%1 could not be written: %2)").arg(h.lines).arg(h.error);
        missing << text;
        if (h.lines > 0)
            SetSensorStatus(k, QStringLiteral("Recording failed: %1; %2 line(s) not written.").arg(h.error).arg(h.lines));
        forget(h);
        h.holding = false;
    }
    return missing;
}

void SetRecordingHoldLimit(qint64 bytes) { g_holdLimit = bytes; }

} // namespace tavex
