// Reads a recording file of the soak, where every channel is recorded:
// the header block, then one line per frame, "MM-DD-YYYY<TAB>HH:MM:SS" and
// the nine channels CH_REF CH_DIR CH_DIF NORM INT GF PP VECTOR TEMP, tab-
// separated, CR LF at the end; integers in decimal without leading zeros,
// GF and PP with six decimals.
#pragma once

#include "FrameLogReader.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

namespace tavexsoak {

struct RecordingLine
{
    int lineNumber = 0;  // in the file, from 1
    qint64 ms = 0;       // the line's date and time (local), ms since 1970
    ChannelWords values; // GF and PP in tenths
};

struct RecordingFileContent
{
    QVector<RecordingLine> lines; // the well-formed ones
    QStringList faults;           // what is wrong, one text each
};

// The header the station writes for sensor `name` with product parameter 1
// enabled and every channel recorded.
QByteArray expectedHeader(const QString &sensorName, const QString &parameter1);

// Reads the file. A file that cannot be read is one fault.
RecordingFileContent readRecordingFile(const QString &path, const QByteArray &header);

} // namespace tavexsoak
