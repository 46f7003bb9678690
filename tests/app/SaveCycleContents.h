// What the save-kill test and its saving child agree on: the four files the
// station saves, and the two contents ("old" 0 and "new" 1) each of them
// alternates between.
#pragma once

#include "config/Configuration.h"
#include "tests/support/TestSupport.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace tavex::test::savecycle {

enum File { ConfigFile, StartupFile, PasswordFile, AddressFile, FileCount };

inline QString fileName(int file)
{
    static const char *const names[FileCount] = {"config.cfg", "StartupFile.cfg", "pwprt.zip", "IPComboBox.ini"};
    return QLatin1String(names[file]);
}

// Two configurations that differ in every sensor.
inline Configuration configuration(int which)
{
    Configuration c = recordingConfig(QStringLiteral("/recordings/line %1").arg(which + 1), {quint16(which * 2), 1, 100});
    for (int k = 1; k <= SensorCount; ++k) {
        SensorConfig &s = c.sensors[size_t(k - 1)];
        s = which == 0 ? tcpSensorConfig(k, quint16(47100 + k), 10.0 * k, 1.5) : serialSensorConfig(k, quint16(k), 5.0 + k, 0.5);
        s.sensorname = QStringLiteral("Line %1 sensor %2").arg(which + 1).arg(k);
    }
    return c;
}

inline QByteArray password(int which)
{
    return which == 0 ? QByteArrayLiteral("old line pass 1") : QByteArrayLiteral("new shift pw 2");
}

inline bool protectionOn(int which) { return which == 1; }

inline QStringList addresses(int which)
{
    const QString a = QStringLiteral("192.168.10.21");
    const QString b = QStringLiteral("sensor-gateway.line2.example");
    return which == 0 ? QStringList{a, b} : QStringList{b, a};
}

// The progress file: one line per save begun ("b FILE WHICH") and ended
// ("e FILE WHICH").
inline QByteArray progressLine(char event, int file, int which)
{
    return QByteArray(1, event) + ' ' + QByteArray::number(file) + ' ' + QByteArray::number(which) + '\n';
}

} // namespace tavex::test::savecycle
