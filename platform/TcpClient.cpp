#include "platform/TcpClient.h"

#include "platform/MemoryStream.h"
#include "platform/Runtime.h"

#include <QCoreApplication>
#include <QHash>
#include <QPointer>
#include <QTcpSocket>
#include <QSet>
#include <QTimer>

#include <memory>
#include <utility>

namespace tavex::platform {

namespace {

struct Conversation {
    QPointer<QTcpSocket> socket;
    // Context of every connection made for the conversation; deleting it
    // cuts them all, so a closed conversation calls nobody back.
    QPointer<QObject> events;
    TcpCallback callback;
    std::shared_ptr<MemoryStream> memory{}; // instead of the socket, in memory
    bool open = true; // false while startTcpConnect is still connecting
};

QHash<quint32, Conversation> g_conversations;
quint32 g_lastHandle = 0;
QSet<QString> g_memoryHosts;

// The socket or in-memory stream of an open conversation; nullptr for an
// unknown handle and while the conversation is still connecting.
QTcpSocket *socketOf(quint32 handle)
{
    const auto it = g_conversations.constFind(handle);
    return it == g_conversations.constEnd() || !it->open ? nullptr : it->socket.data();
}

MemoryStream *memoryOf(quint32 handle)
{
    const auto it = g_conversations.constFind(handle);
    return it == g_conversations.constEnd() || !it->open ? nullptr : it->memory.get();
}

void deliver(quint32 handle, TcpEvent event, int error)
{
    const auto it = g_conversations.constFind(handle);
    if (it == g_conversations.constEnd() || !it->callback)
        return;
    // A copy: the callback may close the conversation it is called for.
    const TcpCallback callback = it->callback;
    callback(handle, event, error);
}

// Ends a conversation on our side. The socket goes once it has sent what
// was written before (or at once when nothing is left to send).
void release(quint32 handle)
{
    Conversation c = g_conversations.take(handle);
    delete c.events.data();
    QTcpSocket *socket = c.socket.data();
    if (!socket)
        return;
    socket->disconnectFromHost();
    if (socket->state() == QAbstractSocket::UnconnectedState) {
        socket->deleteLater();
        return;
    }
    QObject::connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(3000, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
}

// The peer closed the conversation or it broke: one Disconnect event, then
// the handle is gone.
void lost(quint32 handle, int error)
{
    if (!g_conversations.contains(handle))
        return;
    deliver(handle, TcpEvent::Disconnect, error);
    release(handle);
}

// An open socket's settings, and its events turned into the conversation's
// callbacks.
void watchOpenSocket(quint32 h, QTcpSocket *socket, QObject *events)
{
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // A sensor that sends far more than is read fills this much and is then
    // held back by TCP itself, instead of growing the station's memory.
    socket->setReadBufferSize(TcpReadBufferSize);
    QObject::connect(socket, &QIODevice::readyRead, events, [h] { deliver(h, TcpEvent::DataReady, 0); });
    QObject::connect(socket, &QAbstractSocket::disconnected, events, [h] { lost(h, 0); });
    QObject::connect(socket, &QAbstractSocket::errorOccurred, events, [h, socket](QAbstractSocket::SocketError) {
        if (socket->state() == QAbstractSocket::UnconnectedState)
            lost(h, TcpFailed);
    });
}

int connectFailure(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::HostNotFoundError:
        return TcpHostNotFound;
    case QAbstractSocket::ConnectionRefusedError:
        return TcpRefused;
    case QAbstractSocket::SocketTimeoutError:
        return TcpTimedOut;
    default:
        return TcpFailed;
    }
}

} // namespace

int connectToTcpServer(quint32 *handle, const QString &host, qint64 port, TcpCallback callback, int timeoutMs)
{
    if (port < 1 || port > 65535)
        return TcpBadPort;
    const QString name = host.trimmed();
    if (name.isEmpty())
        return TcpHostNotFound;
    if (g_memoryHosts.contains(name)) {
        Conversation c;
        c.callback = std::move(callback);
        c.memory = std::make_shared<MemoryStream>();
        const quint32 h = ++g_lastHandle;
        g_conversations.insert(h, c);
        *handle = h;
        return TcpOk;
    }

    QPointer<QTcpSocket> socket = new QTcpSocket(QCoreApplication::instance());
    socket->connectToHost(name, quint16(port));
    // The host lookup and the connect run in the background; the window
    // stays alive meanwhile.
    waitUntil(
        [&] {
            return !socket || socket->state() == QAbstractSocket::ConnectedState
                || socket->state() == QAbstractSocket::UnconnectedState;
        },
        timeoutMs / 1000.0);
    if (!socket)
        return TcpFailed;
    if (socket->state() != QAbstractSocket::ConnectedState) {
        const int result = socket->state() == QAbstractSocket::UnconnectedState ? connectFailure(socket->error())
                                                                                 : TcpTimedOut;
        socket->abort();
        delete socket.data();
        return result;
    }

    const quint32 h = ++g_lastHandle;
    auto *events = new QObject(socket);
    watchOpenSocket(h, socket, events);
    g_conversations.insert(h, Conversation{socket, events, std::move(callback)});
    *handle = h;
    return TcpOk;
}

int startTcpConnect(quint32 *handle, const QString &host, qint64 port, TcpCallback callback, int timeoutMs)
{
    if (port < 1 || port > 65535)
        return TcpBadPort;
    const QString name = host.trimmed();
    if (name.isEmpty())
        return TcpHostNotFound;
    const quint32 h = ++g_lastHandle;
    QObject *app = QCoreApplication::instance();
    // Every outcome reaches the callback from the event loop, never from
    // inside this call, so the caller has the handle before it hears of it.
    if (g_memoryHosts.contains(name)) {
        Conversation c;
        c.callback = std::move(callback);
        c.memory = std::make_shared<MemoryStream>();
        c.open = false;
        g_conversations.insert(h, c);
        QMetaObject::invokeMethod(
            app,
            [h] {
                const auto it = g_conversations.find(h);
                if (it == g_conversations.end())
                    return;
                it->open = true;
                deliver(h, TcpEvent::Connected, 0);
            },
            Qt::QueuedConnection);
        *handle = h;
        return TcpOk;
    }

    auto *socket = new QTcpSocket(app);
    auto *events = new QObject(socket);
    Conversation c{socket, events, std::move(callback)};
    c.open = false;
    g_conversations.insert(h, c);
    const auto fail = [h](int result) {
        const auto it = g_conversations.constFind(h);
        if (it == g_conversations.constEnd() || it->open)
            return;
        deliver(h, TcpEvent::Disconnect, result);
        release(h);
    };
    QObject::connect(socket, &QAbstractSocket::connected, events, [h, socket, events] {
        const auto it = g_conversations.find(h);
        if (it == g_conversations.end() || it->open)
            return;
        it->open = true;
        watchOpenSocket(h, socket, events);
        deliver(h, TcpEvent::Connected, 0);
    });
    QObject::connect(socket, &QAbstractSocket::errorOccurred, events, [fail, app](QAbstractSocket::SocketError error) {
        QMetaObject::invokeMethod(app, [fail, error] { fail(connectFailure(error)); }, Qt::QueuedConnection);
    });
    QTimer::singleShot(timeoutMs, events, [fail] { fail(TcpTimedOut); });
    socket->connectToHost(name, quint16(port));
    *handle = h;
    return TcpOk;
}

void disconnectFromTcpServer(quint32 handle) { release(handle); }

void disconnectAllTcpServers()
{
    const QList<quint32> handles = g_conversations.keys();
    for (quint32 h : handles)
        release(h);
}

bool isTcpConversation(quint32 handle) { return socketOf(handle) != nullptr || memoryOf(handle) != nullptr; }

int tcpRead(quint32 handle, void *buffer, int maxBytes)
{
    if (MemoryStream *m = memoryOf(handle))
        return maxBytes <= 0 ? 0 : m->take(buffer, maxBytes);
    QTcpSocket *socket = socketOf(handle);
    if (!socket)
        return TcpInvalidHandle;
    if (maxBytes <= 0)
        return 0;
    const qint64 got = socket->read(static_cast<char *>(buffer), maxBytes);
    return got < 0 ? TcpFailed : int(got);
}

qint64 tcpBytesAvailable(quint32 handle)
{
    if (MemoryStream *m = memoryOf(handle))
        return m->unread.size();
    QTcpSocket *socket = socketOf(handle);
    return socket ? socket->bytesAvailable() : qint64(TcpInvalidHandle);
}

void tcpDiscardInput(quint32 handle)
{
    if (MemoryStream *m = memoryOf(handle)) {
        m->take(nullptr, -1);
        return;
    }
    if (QTcpSocket *socket = socketOf(handle))
        socket->skip(socket->bytesAvailable());
}

int tcpWrite(quint32 handle, const void *data, int count)
{
    if (MemoryStream *m = memoryOf(handle))
        return m->write(data, count);
    QTcpSocket *socket = socketOf(handle);
    if (!socket)
        return TcpInvalidHandle;
    if (count <= 0)
        return 0;
    const qint64 accepted = socket->write(static_cast<const char *>(data), count);
    if (accepted < 0)
        return TcpFailed;
    socket->flush();
    return int(accepted);
}

void setMemoryTcpHost(const QString &host, bool inMemory)
{
    if (inMemory)
        g_memoryHosts.insert(host.trimmed());
    else
        g_memoryHosts.remove(host.trimmed());
}

void clearMemoryTcpHosts() { g_memoryHosts.clear(); }

void memoryTcpArrive(quint32 handle, const void *data, int count)
{
    MemoryStream *m = memoryOf(handle);
    if (!m || count <= 0)
        return;
    m->arrive(data, count);
    deliver(handle, TcpEvent::DataReady, 0);
}

QByteArray memoryTcpTakeWritten(quint32 handle)
{
    MemoryStream *m = memoryOf(handle);
    return m ? m->takeWritten() : QByteArray();
}

qint64 memoryTcpArrived(quint32 handle)
{
    const MemoryStream *m = memoryOf(handle);
    return m ? m->arrived : qint64(TcpInvalidHandle);
}

qint64 memoryTcpConsumed(quint32 handle)
{
    const MemoryStream *m = memoryOf(handle);
    return m ? m->consumed : qint64(TcpInvalidHandle);
}

void memoryTcpPeerClose(quint32 handle)
{
    if (memoryOf(handle))
        lost(handle, 0);
}

} // namespace tavex::platform
