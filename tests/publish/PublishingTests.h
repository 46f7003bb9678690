// What the publishing tests share: the station publishing to a test
// broker from a fresh outbox, the values messages a subscriber got, and the
// recording files they are checked against.
#pragma once

#include "config/Configuration.h"
#include "publish/PublishingSettings.h"
#include "tests/support/MqttBroker.h"
#include "tests/support/MqttSubscriber.h"
#include "tests/support/Simulator.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace tavex::test {

inline const QString TestPrefix = QStringLiteral("test/station");

// A private broker and, once it runs, a subscriber to everything on it
// that keeps its session. With `keepsSessions` the broker keeps them over
// its own stop and start (persistence).
class WatchedBroker
{
public:
    explicit WatchedBroker(bool keepsSessions = false);
    bool start(QString *error);
    MqttBroker broker;
    MqttSubscriber &subscriber() { return *m_subscriber; }

private:
    std::unique_ptr<MqttSubscriber> m_subscriber;
};

// The simulator's sensors 1 and 2 sending on their own at these rates,
// CH_REF counting their frames.
QStringList countingSensors(int firstRate, int secondRate);
// Sensors 1 and 2 of the simulator recorded in record mode 2 into
// `directory`.
Configuration autoSendConfig(const Simulator &sim, const QString &directory);

// Publishing on, to 127.0.0.1:port, with the tests' topic prefix and
// client id.
PublishingSettings testPublishing(quint16 port);
// Writes Publishing.ini into the station directory and starts publishing
// from it with an empty outbox, as a save on the panel does.
void publishWith(const PublishingSettings &settings);
// Publishing stopped, Publishing.ini and the outbox gone.
void endPublishing();
// Waits until the status bar says publishing is connected.
bool waitUntilConnected(int timeoutMs = 15000);

QString topic(const QString &leaf);
QString sensorTopic(int sensor, const QString &leaf);

// The values messages of sensor k, each sequence number once (the first
// copy that came) in the order of the numbers.
QList<QJsonObject> valuesMessages(const MqttSubscriber &subscriber, int sensor);
// The lines of those messages, in order.
QList<QJsonObject> valueLines(const QList<QJsonObject> &messages);
// Whether the messages' sequence numbers follow each other without a gap.
bool sequenceUnbroken(const QList<QJsonObject> &messages);

// The data lines of a recording file, each split at its tabs.
QList<QStringList> recordedLines(const QString &path);
// A published line as its recording file holds it (all columns recorded):
// date, time, CH_REF, GF, PP, VECTOR, TEMP (the other channels left out).
QStringList asRecorded(const QJsonObject &line);
// The same fields of a recording file's line.
QStringList recordedFields(const QStringList &line);

} // namespace tavex::test
