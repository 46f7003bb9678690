/*
 * Sets up and reads back the publishing tests. It starts a private broker with a subscriber, gives
 * simulator arguments and a recording configuration for sensors 1 and 2, and writes the publishing
 * settings file. It restarts publishing with its outbox files removed, and turns published values
 * messages and recording-file lines into comparable field lists. publishWith and endPublishing
 * stop publishing before deleting the outbox files and start it again afterwards. A test can
 * compare asRecorded of each valueLines entry with recordedFields of the matching recordedLines
 * entry.
 */
#include "tests/publish/PublishingTests.h"

#include "app/Publishing.h"
#include "platform/Runtime.h"
#include "tests/support/TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QMap>

namespace tavex::test {

namespace {

void removeOutbox()
{
    // This removes the outbox file and any file beside it that carries one of these suffixes.
    for (const char *suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(OutboxFilePath() + QLatin1String(suffix));
}

} // namespace

// The broker options are positional. Only the fourth, keepsSessions, comes from the caller.
WatchedBroker::WatchedBroker(bool keepsSessions) : broker({QString(), QString(), false, keepsSessions}) {}

bool WatchedBroker::start(QString *error)
{
    if (!broker.start(error))
        return false;
    // The subscriber needs the port the broker got, so it is created only after a successful
    // broker start. subscriber() is usable only from then on.
    m_subscriber = std::make_unique<MqttSubscriber>(MqttSubscriber::Options{broker.port()});
    return m_subscriber->start(error);
}

QStringList countingSensors(int firstRate, int secondRate)
{
    // For example, countingSensors(10, 20) gives "--sensor", "1:tcp,rate=10,counter", "--sensor",
    // "2:tcp,rate=20,counter".
    return {QStringLiteral("--sensor"), QStringLiteral("1:tcp,rate=%1,counter").arg(firstRate), QStringLiteral("--sensor"),
            QStringLiteral("2:tcp,rate=%1,counter").arg(secondRate)};
}

Configuration autoSendConfig(const Simulator &sim, const QString &directory)
{
    Configuration c = recordingConfig(directory, {RecordModeAutoSend});
    for (int k : {1, 2})
        c.sensors[size_t(k - 1)] = tcpSensorConfig(k, sim.tcpPort(k));
    return c;
}

PublishingSettings testPublishing(quint16 port)
{
    PublishingSettings s = PublishingSettings::defaults();
    s.enabled = true;
    s.host = QStringLiteral("127.0.0.1");
    s.port = port;
    s.topicPrefix = TestPrefix;
    s.clientId = QStringLiteral("test-station");
    return s;
}

void publishWith(const PublishingSettings &settings)
{
    // Publishing stops before the outbox files are removed. If the settings cannot be saved, only
    // a warning is logged and publishing restarts from whatever file is there.
    StopPublishing();
    removeOutbox();
    QString error;
    if (!SavePublishingSettings(PublishingFilePath(), settings, &error))
        qWarning() << error;
    StartPublishing();
}

void endPublishing()
{
    StopPublishing();
    removeOutbox();
    QFile::remove(PublishingFilePath());
    StartPublishing(); // off, as without the file
}

bool waitUntilConnected(int timeoutMs)
{
    // waitFor polls the status bar text for this prefix until it appears or timeoutMs passes.
    return waitFor([] { return PublishingStatusText().startsWith(QLatin1String("Publishing: connected to")); }, timeoutMs);
}

QString topic(const QString &leaf) { return TestPrefix + QLatin1Char('/') + leaf; }

QString sensorTopic(int sensor, const QString &leaf)
{
    return TestPrefix + QStringLiteral("/sensor/%1/").arg(sensor) + leaf;
}

QList<QJsonObject> valuesMessages(const MqttSubscriber &subscriber, int sensor)
{
    // Messages are keyed by "seq". A repeated sequence number keeps its first copy, and values()
    // returns them in ascending order.
    QMap<qint64, QJsonObject> bySeq;
    for (const MqttMessage &m : subscriber.messages(sensorTopic(sensor, QStringLiteral("values")))) {
        const QJsonObject o = m.json();
        const qint64 seq = qint64(o.value(QLatin1String("seq")).toDouble());
        if (!bySeq.contains(seq))
            bySeq.insert(seq, o);
    }
    return bySeq.values();
}

QList<QJsonObject> valueLines(const QList<QJsonObject> &messages)
{
    QList<QJsonObject> lines;
    for (const QJsonObject &m : messages)
        for (const QJsonValue &v : m.value(QLatin1String("values")).toArray())
            lines << v.toObject();
    return lines;
}

bool sequenceUnbroken(const QList<QJsonObject> &messages)
{
    // Each sequence number must be exactly one more than the one before. An empty or one-message
    // list counts as unbroken.
    for (int i = 1; i < messages.size(); ++i)
        if (messages[i].value(QLatin1String("seq")).toDouble() != messages[i - 1].value(QLatin1String("seq")).toDouble() + 1)
            return false;
    return true;
}

QList<QStringList> recordedLines(const QString &path)
{
    QList<QStringList> lines;
    bool header = true;
    for (const QByteArray &raw : fileContent(path).split('\n')) {
        // Reading as Latin-1 and removing '\r' also handles files with CRLF line ends.
        const QString line = QString::fromLatin1(raw).remove(QLatin1Char('\r'));
        // Every line up to and including the one starting "Date\t" is header. A file without such
        // a line yields no data lines.
        if (header) {
            header = !line.startsWith(QLatin1String("Date\t"));
            continue;
        }
        // Empty lines, such as the one after the final newline, are skipped.
        if (!line.isEmpty())
            lines << line.split(QLatin1Char('\t'));
    }
    return lines;
}

QStringList asRecorded(const QJsonObject &line)
{
    // "t" holds milliseconds since the epoch. It is shown as local date and time in the recording
    // file's formats.
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(qint64(line.value(QLatin1String("t")).toDouble()));
    const auto integer = [&line](const char *key) { return QString::number(line.value(QLatin1String(key)).toInt()); };
    // Reals get six decimals, as in the file, so 50.3 becomes "50.300000".
    const auto real = [&line](const char *key) { return QString::number(line.value(QLatin1String(key)).toDouble(), 'f', 6); };
    return {t.toString(QStringLiteral("MM-dd-yyyy")), t.toString(QStringLiteral("HH:mm:ss")), integer("ch_ref"),
            real("gf"), real("pp"), integer("vector"), integer("temp")};
}

QStringList recordedFields(const QStringList &line)
{
    // A shorter line is returned whole, so a failed comparison shows it instead of indexing past
    // its end.
    if (line.size() < 11)
        return line;
    // This picks columns 0, 1, 2 and 7 to 10, in the order asRecorded builds its fields.
    return {line[0], line[1], line[2], line[7], line[8], line[9], line[10]};
}

} // namespace tavex::test
