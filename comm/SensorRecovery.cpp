#include "comm/SensorRecovery.h"

#include "comm/Links.h"
#include "comm/com232.h"
#include "panels/Panels.h"
#include "platform/Runtime.h"
#include "platform/SerialPorts.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cmath>

namespace tavex {

namespace {

// How often a check in progress looks for the answer.
constexpr int CheckPollMs = 50;

enum class Step {
    Idle,       // in service, or no run
    Waiting,    // for the next attempt
    Connecting, // TCP/IP: the connect is under way
    Settling,   // the stop frame is out: the pause before the check
    Checking,   // the check frame is out: the answer is awaited
    Recovered,  // answered; waits to be taken back by the run
};

struct Retry {
    Step step = Step::Idle;
    QPointer<QTimer> timer;
    QString why;
    int tries = 0;
    double attemptStartedAt = -RetryPeriodSeconds;
    double checkDeadline = 0.0;
};

bool g_active = false;
std::array<Retry, SensorCount> g_retries;

bool isSensor(int sensor) { return sensor >= 1 && sensor <= SensorCount; }

Retry &retryOf(int sensor) { return g_retries[size_t(sensor - 1)]; }

void onTimer(int sensor);

QTimer &timerOf(int sensor)
{
    Retry &r = retryOf(sensor);
    if (!r.timer) {
        r.timer = new QTimer(QCoreApplication::instance());
        r.timer->setSingleShot(true);
        QObject::connect(r.timer, &QTimer::timeout, r.timer, [sensor] { onTimer(sensor); });
    }
    return *r.timer;
}

void startTimer(int sensor, double seconds)
{
    timerOf(sensor).start(int(std::ceil(std::max(0.0, seconds) * 1000.0)));
}

void showLost(int sensor)
{
    const Retry &r = retryOf(sensor);
    QString text = QStringLiteral("Sensor lost: %1. Retrying every %2 s").arg(r.why).arg(RetryPeriodSeconds);
    text += r.tries == 0 ? QStringLiteral(".") : QStringLiteral(", %1 tries so far.").arg(r.tries);
    SetSensorStatus(sensor, text);
}

// Closes the conversation of an attempt, open or still connecting.
void closeAttemptConversation(int sensor)
{
    SensorLinkRecord &l = SensorLink[sensor];
    if (l.tcpConnected == 1)
        CloseTcpLink(sensor);
    else if (l.tcpHandle != 0)
        platform::disconnectFromTcpServer(l.tcpHandle); // unknown handles are ignored
}

void waitForNextAttempt(int sensor)
{
    Retry &r = retryOf(sensor);
    r.step = Step::Waiting;
    startTimer(sensor, r.attemptStartedAt + RetryPeriodSeconds - platform::secondsNow());
}

void failAttempt(int sensor)
{
    if (SensorLink[sensor].protocol == ProtocolTcpIp)
        closeAttemptConversation(sensor);
    showLost(sensor);
    waitForNextAttempt(sensor);
}

// The first frame of a check: automatic sending off, then the settle pause.
void sendStopFrame(int sensor)
{
    FillTxBuf(CmdAutoSend, 0);
    SendTxBufToRetriedSensor(sensor);
    retryOf(sensor).step = Step::Settling;
    startTimer(sensor, SettlePauseSeconds);
}

void sendCheckFrame(int sensor)
{
    Retry &r = retryOf(sensor);
    FillTxBuf(CmdCheckLine, 0);
    // Over TCP/IP the sensor's callback collects the reply into RxBuf[k];
    // unread bytes are thrown away before the frame goes out.
    SensorLink[sensor].outstandingBytes = FrameBytes;
    SendTxBufToRetriedSensor(sensor);
    r.checkDeadline = platform::secondsNow() + ReplyTimeoutSeconds;
    r.step = Step::Checking;
    startTimer(sensor, CheckPollMs / 1000.0);
}

void beginAttempt(int sensor)
{
    Retry &r = retryOf(sensor);
    SensorLinkRecord &l = SensorLink[sensor];
    r.attemptStartedAt = platform::secondsNow();
    ++r.tries;
    if (l.protocol == ProtocolTcpIp) {
        closeAttemptConversation(sensor);
        quint32 handle = 0;
        if (platform::startTcpConnect(&handle, l.serverName, l.tcpPort, TcpCallbackOf(sensor), RetryConnectTimeoutMs)
            != platform::TcpOk) {
            failAttempt(sensor);
            return;
        }
        l.tcpHandle = handle;
        l.tcpConnected = 0;
        r.step = Step::Connecting; // the sensor's TCP callback reports how it went
        return;
    }
    if (l.protocol == ProtocolRs232) {
        InitRS232(sensor); // opens the port again, on the device that is there now
        if (!platform::isSerialPortOpen(l.comPort)) {
            failAttempt(sensor);
            return;
        }
        sendStopFrame(sensor);
        return;
    }
    failAttempt(sensor); // a protocol code without a link
}

// 1: the check was answered (ReplyText holds the answer), 0: not yet,
// -1: it failed. The rule is the connection check's: exactly one frame.
int checkOutcome(int sensor)
{
    SensorLinkRecord &l = SensorLink[sensor];
    if (l.protocol == ProtocolRs232) {
        const int waiting = SensorInQueueLength(sensor);
        if (waiting < 0)
            return -1; // the port closed again
        if (waiting < FrameBytes)
            return 0;
        ReadSensorSerial(sensor, waiting);
        if (waiting != FrameBytes)
            return -1; // a sensor that keeps talking is no reply
        SetReplyText(RxBuf[0]);
        return 1;
    }
    if (l.tcpConnected != 1)
        return -1;
    if (l.outstandingBytes != 0)
        return 0;
    SetReplyText(RxBuf[sensor]);
    return 1;
}

void onTimer(int sensor)
{
    Retry &r = retryOf(sensor);
    switch (r.step) {
    case Step::Waiting:
        beginAttempt(sensor);
        break;
    case Step::Settling:
        sendCheckFrame(sensor);
        break;
    case Step::Checking: {
        const int outcome = checkOutcome(sensor);
        if (outcome > 0) {
            r.step = Step::Recovered;
            SetSensorStatus(sensor, QStringLiteral("Sensor is back: ") + QString::fromLatin1(ReplyText));
        } else if (outcome < 0 || platform::secondsNow() >= r.checkDeadline) {
            failAttempt(sensor);
        } else {
            startTimer(sensor, CheckPollMs / 1000.0);
        }
        break;
    }
    case Step::Idle:
    case Step::Connecting:
    case Step::Recovered:
        break;
    }
}

} // namespace

void StartSensorRecovery()
{
    StopSensorRecovery();
    g_active = true;
}

void StopSensorRecovery()
{
    g_active = false;
    for (int k = 1; k <= SensorCount; ++k) {
        Retry &r = retryOf(k);
        if (r.timer)
            r.timer->stop();
        // A sensor that was not taken back does not keep the conversation
        // its attempt opened.
        if (r.step != Step::Idle && r.step != Step::Waiting && SensorLink[k].protocol == ProtocolTcpIp)
            closeAttemptConversation(k);
        r.step = Step::Idle;
        r.tries = 0;
        // The first attempt of a run comes at once; later ones keep the
        // period, also when a sensor that came back is lost again.
        r.attemptStartedAt = -RetryPeriodSeconds;
    }
}

void SensorLost(int sensor, const QString &why)
{
    if (!g_active || !isSensor(sensor) || retryOf(sensor).step != Step::Idle)
        return;
    Retry &r = retryOf(sensor);
    r.why = why;
    r.tries = 0;
    showLost(sensor);
    // Started from the event loop: the caller may be inside a monitoring
    // pass, where nothing but bookkeeping may happen.
    waitForNextAttempt(sensor);
}

bool SensorBeingRetried(int sensor) { return isSensor(sensor) && retryOf(sensor).step != Step::Idle; }

bool TakeRecoveredSensor(int sensor)
{
    if (!isSensor(sensor) || retryOf(sensor).step != Step::Recovered)
        return false;
    Retry &r = retryOf(sensor);
    r.step = Step::Idle;
    r.tries = 0;
    return true;
}

void RetriedSensorTcpEvent(int sensor, quint32 handle, platform::TcpEvent event)
{
    if (!isSensor(sensor) || handle != SensorLink[sensor].tcpHandle)
        return;
    Retry &r = retryOf(sensor);
    switch (event) {
    case platform::TcpEvent::Connected:
        if (r.step == Step::Connecting)
            sendStopFrame(sensor);
        break;
    case platform::TcpEvent::Disconnect:
        if (r.step != Step::Idle && r.step != Step::Waiting)
            failAttempt(sensor);
        break;
    case platform::TcpEvent::DataReady:
        break;
    }
}

} // namespace tavex
