#include "monitor/RecordingFiles.h"

#include "comm/Links.h"
#include "comm/com232.h"
#include "config/LiveConfiguration.h"
#include "config/ProgramPaths.h"
#include "panels/Panels.h"
#include "platform/Files.h"
#include "platform/Popups.h"
#include "platform/Runtime.h"
#include "platform/TextCodec.h"

#include <QDateTime>
#include <QDir>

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

// Per sensor: the open-append-close target of its file, and whether the
// last line failed (reported once in the status line, and once more when
// writing works again).
std::array<platform::AppendFile, SensorCount> g_files;
std::array<bool, SensorCount> g_failing{};

// Recording is on whenever the box shows it ticked: a file that gets a
// header also gets its lines.
bool saving() { return g_choices.saveDataToFile != 0; }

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
        if (SensorLink[k].inService != 1)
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
        g_failing[size_t(k - 1)] = false;
    }
    if (!saving())
        return 1;
    for (int k = 1; k <= SensorCount; ++k) {
        if (SensorLink[k].inService != 1)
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

    QString error;
    bool &failing = g_failing[size_t(sensor - 1)];
    if (!file.append(line, at, &error)) {
        if (!failing) {
            failing = true;
            SetSensorStatus(sensor, QStringLiteral("Recording failed: %1").arg(error));
        }
    } else if (failing) {
        failing = false;
        SetSensorStatus(sensor, QStringLiteral("Recording works again."));
    }
}

} // namespace tavex
