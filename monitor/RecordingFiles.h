// The recording files of a run: one tab-separated text file per sensor in
// service, a header block written when the run starts and one line per
// evaluated frame, with CR LF line ends. Also the product parameter values
// of the run, which the file names, the headers and the monitoring report
// use.
//
// A data line goes to its file with one write and the file is closed again
// after every line, so the files are complete at every moment. A line that
// cannot be written (disk full, directory removed or unmounted, no
// permission) does not stop the run: it and the sensor's later lines are
// held in memory, in order, and written as soon as writing works again
// (tried with every new line and every second), so that the file ends up
// with every line once, in order, and none in part. At most
// RecordingHoldLimitBytes are held for all sensors together; lines beyond
// that are dropped and counted. The sensor's status line says what failed
// and how many lines wait, and says so again once writing works.
#pragma once

#include "panels/StationSize.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>

namespace tavex {

// The product parameter values of the last run start, index 0 = parameter 1
// (empty for a parameter that was not enabled, and before the first run).
extern std::array<QString, ProductParameterCount> ProductParameterValues;

// The recording file of each sensor as the last run start named it,
// index 0 = sensor 1 ("Data saving is disabled" when nothing is recorded;
// empty before the first run).
extern std::array<QString, SensorCount> OutputFileNames;

inline constexpr char DataSavingDisabled[] = "Data saving is disabled";
inline constexpr char ProductParameterPromptTitle[] = "Insert Product Parameter";
inline constexpr char OutputFileDialogTitle[] = "OUTPUT FILE NAME";
constexpr int ProductParameterAnswerLength = 99;
constexpr int SensorNameLength = 99;

// Run start: "Save data to file" and the nine "Save DATAn to file" choices,
// used unchanged for the whole run.
void ReadRecordingChoices();

// Takes the product parameter values for the run: parameters 1 to 5 from
// their fields, 6 to 10 asked for with their labels. A value with one of
// the forbidden signs is refused with a warning: for 1 to 5 the run must
// not start (0), for 6 to 10 the question comes again. 1 when all are
// usable.
int CheckProductParameters();

// Names the recording file of every sensor in service: chosen in a file
// dialog ("Filename Manually") or composed from the output directory, the
// product parameters chosen for the name and the sensor name. Asks before
// existing files are overwritten. 1 when the run may go on.
int BuildOutputFileNames();

// Creates every sensor's recording file with its header (an existing file
// is emptied). 0 when a file cannot be created.
int CreateOutputFiles();

// The header block of a recording file for a sensor of that name.
QByteArray FileHeader(const QString &sensorName);

// Appends one line with the current date, time and the recorded channels
// of ChannelValues to sensor k's recording file.
void AppendDataLine(int sensor);
// The same with the line's moment given (milliseconds since 1970, UTC), so
// that the line and what else is told of it carry the same time.
void AppendDataLine(int sensor, qint64 msecsSinceEpoch);

// The warning for a product parameter with a forbidden sign.
QString ProductParameterWarning(int parameter);

// --- Lines held back while their file cannot be written ---------------

constexpr qint64 RecordingHoldLimitBytes = 64 * 1024 * 1024;

struct RecordingHold {
    qint64 lines = 0;   // lines waiting in memory, all sensors
    qint64 bytes = 0;
    qint64 dropped = 0; // lines dropped in this run because the hold was full
    int sensors = 0;    // sensors whose lines wait
};
RecordingHold CurrentRecordingHold();

// The end of a run: held lines are tried once more. Returns, one line per
// file, which files are missing how many lines (held lines that still
// could not be written, and lines dropped); empty when none is. What was
// not written is given up.
QStringList FinishRecording();

// The hold's limit (RecordingHoldLimitBytes; tests set a smaller one).
void SetRecordingHoldLimit(qint64 bytes);

} // namespace tavex
