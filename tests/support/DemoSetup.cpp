/*
 * Runs the demo for a test. start reads the demo's sensor list and configuration template, then
 * starts the simulator with one --sensor argument per sensor, each fixed TCP port turned into
 * tcp=0. Only then are the real ports and pty paths known, so it writes StartupFile.cfg and
 * SerialPorts.ini into the program directory afterwards. publishTo reads from the demo folder that
 * start stored, so it has to come after start.
 */
#include "tests/support/DemoSetup.h"

#include "platform/Files.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QRegularExpression>

namespace tavex::test {

namespace {

// On an open failure, *error gets the path and the reason, and *content is left untouched.
bool readFile(const QString &path, QByteArray *content, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = path + QStringLiteral(": ") + file.errorString();
        return false;
    }
    *content = file.readAll();
    return true;
}

} // namespace

bool DemoSetup::start(const QString &demoDirectory, const QStringList &extra, QString *error)
{
    m_demoDirectory = demoDirectory;
    const QDir demo(demoDirectory);
    QByteArray sensors, config;
    if (!readFile(demo.filePath(QStringLiteral("simulator-sensors.txt")), &sensors, error)
        || !readFile(demo.filePath(QStringLiteral("StartupFile.cfg.in")), &config, error))
        return false;
    if (!m_programDirectory.isValid() || !m_work.isValid() || !QDir().mkpath(recordingsPath())) {
        *error = QStringLiteral("no temporary directory");
        return false;
    }

    const QRegularExpression fixedPort(QStringLiteral("tcp=(\\d+)"));
    QMap<QString, int> fixedPorts; // "47101" -> sensor number
    QList<int> serialSensors;
    // Each non-blank line that is not a comment is one sensor, numbered by the text before its
    // first colon. For example, "3:tcp=4000" records "4000" -> 3 and is played as "3:tcp=0".
    for (const QByteArray &raw : sensors.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const int sensor = line.section(QLatin1Char(':'), 0, 0).toInt();
        const QRegularExpressionMatch port = fixedPort.match(line);
        if (port.hasMatch())
            fixedPorts.insert(port.captured(1), sensor);
        // A sensor counts as serial when "pty" comes right after a colon or a comma in its line.
        if (line.contains(QLatin1String(":pty")) || line.contains(QLatin1String(",pty")))
            serialSensors << sensor;
        m_sensorArguments << QStringLiteral("--sensor") << QString(line).replace(fixedPort, QStringLiteral("tcp=0"));
    }
    if (!m_simulator.start(m_sensorArguments + extra, error))
        return false;

    // The program directory as scripts/run.sh prepares it.
    config.replace("@RECORDINGS@", recordingsPath().toUtf8());
    // Each fixed port in the template is a quoted number, and it is swapped for the port the
    // simulator picked for that sensor; an unquoted number is left alone.
    for (auto it = fixedPorts.cbegin(); it != fixedPorts.cend(); ++it)
        config.replace("\"" + it.key().toUtf8() + "\"", "\"" + QByteArray::number(m_simulator.tcpPort(it.value())) + "\"");
    QByteArray serialPorts;
    for (int sensor : serialSensors)
        serialPorts += QByteArray::number(sensor) + " = " + m_simulator.ptyPath(sensor).toUtf8() + "\n";
    if (!platform::createFile(m_programDirectory.filePath(QStringLiteral("StartupFile.cfg")), config)
        || !platform::createFile(m_programDirectory.filePath(QStringLiteral("SerialPorts.ini")), serialPorts)) {
        *error = QStringLiteral("cannot write the demo configuration into ") + m_programDirectory.path();
        return false;
    }
    return true;
}

bool DemoSetup::publishTo(quint16 brokerPort, QString *error)
{
    QByteArray settings;
    if (!readFile(QDir(m_demoDirectory).filePath(QStringLiteral("Publishing.ini.in")), &settings, error))
        return false;
    settings.replace("@BROKER_PORT@", QByteArray::number(brokerPort));
    if (!platform::replaceFile(m_programDirectory.filePath(QStringLiteral("Publishing.ini")), settings, error, platform::FileAccess::Confidential)) {
        *error = QStringLiteral("cannot write Publishing.ini: ") + *error;
        return false;
    }
    return true;
}

} // namespace tavex::test
