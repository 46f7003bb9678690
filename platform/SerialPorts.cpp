#include "platform/SerialPorts.h"

#include "platform/Files.h"
#include "platform/MemoryStream.h"
#include "platform/Runtime.h"

#include <QCoreApplication>
#include <QHash>
#include <QPointer>
#include <QSerialPort>
#include <QSet>

#include <algorithm>

namespace tavex::platform {

namespace {

QHash<int, QPointer<QSerialPort>> g_ports;
QHash<int, QString> g_overrides;
QHash<int, QString> g_failures; // why a port closed by itself

// An open in-memory port.
struct MemoryPort : MemoryStream {
    qint32 baudRate = 0;
};
QSet<int> g_memoryPortNumbers;
QHash<int, MemoryPort> g_memoryPorts;

MemoryPort *memoryPort(int portNumber)
{
    const auto it = g_memoryPorts.find(portNumber);
    return it == g_memoryPorts.end() ? nullptr : &*it;
}

QSerialPort *openPort(int portNumber)
{
    const auto it = g_ports.constFind(portNumber);
    if (it == g_ports.constEnd() || !*it || !(*it)->isOpen())
        return nullptr;
    return *it;
}

// "n = device" lines of the port file; later lines win.
QString deviceFromFile(int portNumber)
{
    QByteArray bytes;
    if (!readWholeFile(stationFilePath(QLatin1String(SerialPortsFileName)), &bytes, nullptr, 1024 * 1024))
        return QString();
    QString device;
    const QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        const int equals = line.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        bool ok = false;
        const int number = line.left(equals).trimmed().toInt(&ok, 10);
        const QString value = line.mid(equals + 1).trimmed();
        if (ok && number == portNumber && !value.isEmpty())
            device = value;
    }
    return device;
}

void discardPort(int portNumber)
{
    g_memoryPorts.remove(portNumber);
    QPointer<QSerialPort> port = g_ports.take(portNumber);
    if (!port)
        return;
    port->disconnect();
    if (port->isOpen())
        port->close();
    port->deleteLater();
}

} // namespace

QString serialDeviceName(int portNumber)
{
    const QString overridden = g_overrides.value(portNumber);
    if (!overridden.isEmpty())
        return overridden;
    const QString fromFile = deviceFromFile(portNumber);
    if (!fromFile.isEmpty())
        return fromFile;
#if defined(Q_OS_WIN)
    return QStringLiteral("COM%1").arg(portNumber);
#else
    return QStringLiteral("/dev/ttyS%1").arg(portNumber - 1);
#endif
}

void setSerialDeviceOverride(int portNumber, const QString &device)
{
    if (device.isEmpty())
        g_overrides.remove(portNumber);
    else
        g_overrides.insert(portNumber, device);
}

void clearSerialDeviceOverrides() { g_overrides.clear(); }

int openSerialPort(int portNumber, qint32 baudRate)
{
    closeSerialPort(portNumber);
    if (portNumber < 1)
        return SerialBadPortNumber;
    if (g_memoryPortNumbers.contains(portNumber)) {
        MemoryPort port;
        port.baudRate = baudRate;
        g_memoryPorts.insert(portNumber, port);
        return SerialOk;
    }

    g_failures.remove(portNumber);
    auto *port = new QSerialPort(serialDeviceName(portNumber), QCoreApplication::instance());
    port->setBaudRate(baudRate);
    port->setDataBits(QSerialPort::Data8);
    port->setParity(QSerialPort::NoParity);
    port->setStopBits(QSerialPort::OneStop);
    port->setFlowControl(QSerialPort::NoFlowControl);
    // What arrives beyond one input queue waits in the device, so a reader
    // never gets more than a receive buffer holds.
    port->setReadBufferSize(SerialQueueSize);

    if (!port->open(QIODevice::ReadWrite)) {
        const QSerialPort::SerialPortError error = port->error();
        delete port;
        switch (error) {
        case QSerialPort::DeviceNotFoundError:
            return SerialNoSuchDevice;
        case QSerialPort::PermissionError:
            return SerialBusy;
        default:
            return SerialOpenFailed;
        }
    }

    // Raise the modem lines as a terminal program does. Devices without
    // them (pseudo-terminals, some adapters) refuse the request with
    // "Inappropriate ioctl for device"; the port works all the same.
    port->setDataTerminalReady(true);
    port->setRequestToSend(true);
    port->clearError();

    QObject::connect(port, &QSerialPort::errorOccurred, port, [port, portNumber](QSerialPort::SerialPortError error) {
        switch (error) {
        case QSerialPort::ResourceError:
        case QSerialPort::ReadError:
        case QSerialPort::WriteError:
            // The device is gone or failing (a hung-up terminal reads
            // end-of-file, an unplugged adapter fails its reads and
            // writes): it would report the same at every event from now
            // on. Close the port once the serial code has returned from the
            // notification that found out; whoever uses it opens it again.
            g_failures.insert(portNumber, port->errorString());
            QMetaObject::invokeMethod(
                port,
                [port, portNumber] {
                    if (g_ports.value(portNumber) == port)
                        discardPort(portNumber);
                },
                Qt::QueuedConnection);
            break;
        case QSerialPort::NoError:
            break;
        default:
            // Unsupported modem-line requests leave the port usable; the
            // error is not kept.
            port->clearError();
            break;
        }
    });
    g_ports.insert(portNumber, port);
    return SerialOk;
}

void closeSerialPort(int portNumber) { discardPort(portNumber); }

void closeAllSerialPorts()
{
    g_memoryPorts.clear();
    const QList<int> numbers = g_ports.keys();
    for (int n : numbers)
        discardPort(n);
}

bool isSerialPortOpen(int portNumber) { return openPort(portNumber) != nullptr || memoryPort(portNumber) != nullptr; }

qint32 serialBaudRate(int portNumber)
{
    if (const MemoryPort *m = memoryPort(portNumber))
        return m->baudRate;
    QSerialPort *port = openPort(portNumber);
    return port ? port->baudRate() : 0;
}

int serialInputQueueLength(int portNumber)
{
    if (const MemoryPort *m = memoryPort(portNumber))
        return int(std::min<qint64>(m->unread.size(), SerialQueueSize));
    QSerialPort *port = openPort(portNumber);
    if (!port)
        return SerialNotOpen;
    return int(std::min<qint64>(port->bytesAvailable(), SerialQueueSize));
}

int readSerial(int portNumber, void *buffer, int count)
{
    if (MemoryPort *m = memoryPort(portNumber))
        return m->take(buffer, std::clamp(count, 0, SerialQueueSize));
    QPointer<QSerialPort> port = openPort(portNumber);
    if (!port)
        return SerialNotOpen;
    count = std::clamp(count, 0, SerialQueueSize);
    if (count == 0)
        return 0;
    if (port->bytesAvailable() < count)
        waitUntil([&] { return !port || !port->isOpen() || port->bytesAvailable() >= count; },
                  SerialTimeoutSeconds);
    if (!port || !port->isOpen())
        return SerialIoError;
    const qint64 got = port->read(static_cast<char *>(buffer), count);
    // Reading from a full queue does not restart reading from the device;
    // setting the queue size again does.
    port->setReadBufferSize(SerialQueueSize);
    return got < 0 ? SerialIoError : int(got);
}

QString serialPortFailure(int portNumber) { return g_failures.value(portNumber); }

int writeSerial(int portNumber, const void *data, int count, bool waitForDevice)
{
    if (MemoryPort *m = memoryPort(portNumber))
        return m->write(data, count);
    QPointer<QSerialPort> port = openPort(portNumber);
    if (!port)
        return SerialNotOpen;
    if (count <= 0)
        return 0;
    const qint64 accepted = port->write(static_cast<const char *>(data), count);
    if (accepted < 0)
        return SerialIoError;
    port->flush();
    if (waitForDevice && port && port->isOpen() && port->bytesToWrite() > 0) {
        waitUntil([&] { return !port || !port->isOpen() || port->bytesToWrite() == 0; }, SerialTimeoutSeconds);
        if (port && port->isOpen() && port->bytesToWrite() > 0)
            port->clear(QSerialPort::Output);
    }
    return int(accepted);
}

void flushSerialInput(int portNumber)
{
    if (MemoryPort *m = memoryPort(portNumber)) {
        m->take(nullptr, -1);
        return;
    }
    QSerialPort *port = openPort(portNumber);
    if (!port)
        return;
    port->clear(QSerialPort::Input);
    // A full input queue had stopped reading from the device, and clearing
    // does not start it again; setting the queue size does.
    port->setReadBufferSize(SerialQueueSize);
}

void flushSerialOutput(int portNumber)
{
    // An in-memory port has sent everything at once.
    if (QSerialPort *port = openPort(portNumber))
        port->clear(QSerialPort::Output);
}

void setMemorySerialPort(int portNumber, bool inMemory)
{
    if (inMemory)
        g_memoryPortNumbers.insert(portNumber);
    else
        g_memoryPortNumbers.remove(portNumber);
}

void clearMemorySerialPorts() { g_memoryPortNumbers.clear(); }

void memorySerialArrive(int portNumber, const void *data, int count)
{
    if (MemoryPort *m = memoryPort(portNumber))
        m->arrive(data, count);
}

QByteArray memorySerialTakeWritten(int portNumber)
{
    MemoryPort *m = memoryPort(portNumber);
    return m ? m->takeWritten() : QByteArray();
}

qint64 memorySerialArrived(int portNumber)
{
    const MemoryPort *m = memoryPort(portNumber);
    return m ? m->arrived : qint64(SerialNotOpen);
}

qint64 memorySerialConsumed(int portNumber)
{
    const MemoryPort *m = memoryPort(portNumber);
    return m ? m->consumed : qint64(SerialNotOpen);
}

} // namespace tavex::platform
