// Bringing back sensors that left a run through a fault: a TCP/IP
// conversation that broke, an answer that went missing, a serial device
// that failed or vanished, a sensor that could not be reached at the start.
// Each is tried again every RetryPeriodSeconds for the rest of the run: its
// TCP/IP connection or serial port is opened again, then the connection
// check runs. An attempt is driven by timers and link events only, so it
// never waits inside the monitoring loop and never holds up the other
// sensors. A sensor that answers its check is handed back to the run
// (TakeRecoveredSensor), which puts it in service again at its next safe
// point.
//
// The status line says that the sensor is lost and being retried, and that
// it is back once it answers.
#pragma once

#include "platform/TcpClient.h"

#include <QString>

namespace tavex {

constexpr double RetryPeriodSeconds = 5.0;
// A whole attempt (connect, settle pause, check) fits into one period.
constexpr int RetryConnectTimeoutMs = 1900;

// The run's loop starts: from now on lost sensors are retried.
void StartSensorRecovery();
// The run's loop has ended: every attempt stops, and a conversation that
// an unfinished attempt opened is closed.
void StopSensorRecovery();

// Sensor k has left the run (its in-service flag is 0): `why` ("no
// answer", "disconnected", ...) goes into its status line, and it is
// retried, the first time at once. Ignored outside a run and for a sensor
// already being retried.
void SensorLost(int sensor, const QString &why);

// Whether sensor k is lost and being retried (or answered and waits to be
// taken back).
bool SensorBeingRetried(int sensor);

// True once after sensor k answered its check: it is no longer retried,
// its link is open, and the caller puts it back in service.
bool TakeRecoveredSensor(int sensor);

// TCP events of the conversation a retry of sensor k opened (from the
// sensor's TCP callback).
void RetriedSensorTcpEvent(int sensor, quint32 handle, platform::TcpEvent event);

} // namespace tavex
