// TCP/IP client conversations, known by handle.
//
// A conversation is opened with a time-out; while the connect waits the
// user interface keeps running (events are processed), so an unknown host
// or a silent address never freezes the window. The conversation's
// callback is called on the user-interface thread, from event processing,
// when bytes have arrived (DataReady) and when the peer closed the
// conversation or it broke (Disconnect). Handles are never reused, so an
// event or a call with the handle of an old conversation can never reach a
// newer one.
//
// Bytes stay in the conversation until read; a DataReady event comes only
// when more bytes arrive, so a reader that leaves bytes behind collects
// them later by calling tcpRead itself.
#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>

namespace tavex::platform {

// Bytes a conversation holds unread at most; the rest waits in the network.
constexpr qint64 TcpReadBufferSize = 64 * 1024;

// Connected comes only for a conversation opened with startTcpConnect.
enum class TcpEvent { DataReady, Disconnect, Connected };

// handle, event, error code (0, or a negative TcpResult on a break).
using TcpCallback = std::function<void(quint32 handle, TcpEvent event, int error)>;

enum TcpResult : int {
    TcpOk = 0,
    TcpFailed = -1,         // any other failure
    TcpBadPort = -2,        // port outside 1..65535
    TcpHostNotFound = -3,   // empty or unknown host name
    TcpRefused = -4,        // nobody listens there
    TcpTimedOut = -5,       // no connection within the time-out
    TcpInvalidHandle = -6,  // no such conversation (closed, lost or never opened)
};

// Connects to host:port within timeoutMs. On success stores the new
// handle, registers the callback and returns TcpOk; otherwise returns a
// negative TcpResult and leaves *handle alone. A port outside 1..65535 is
// refused before any connection is tried. Leading and trailing blanks of
// the host name are ignored.
int connectToTcpServer(quint32 *handle, const QString &host, qint64 port, TcpCallback callback, int timeoutMs);

// Starts connecting to host:port and returns at once, without processing
// any event: on TcpOk *handle names the conversation from now on, and its
// callback gets Connected once it is open, or Disconnect (with the
// TcpResult as error) when it could not be opened within timeoutMs; the
// handle is gone then. Until Connected, reads find nothing and writes are
// refused. A port outside 1..65535 or an empty host name fails at once,
// without a handle.
int startTcpConnect(quint32 *handle, const QString &host, qint64 port, TcpCallback callback, int timeoutMs);

// Closes the conversation (bytes already written are still sent). Its
// callback is not called again. Unknown handles are ignored.
void disconnectFromTcpServer(quint32 handle);

// Closes every conversation (end of the program, between tests).
void disconnectAllTcpServers();

// Whether the handle names an open conversation.
bool isTcpConversation(quint32 handle);

// Reads up to maxBytes of what has arrived, without waiting. Returns the
// number of bytes read (0 when nothing is waiting) or TcpInvalidHandle.
int tcpRead(quint32 handle, void *buffer, int maxBytes);

// Bytes that have arrived and not been read, or TcpInvalidHandle.
qint64 tcpBytesAvailable(quint32 handle);

// Throws away every byte that has arrived and not been read.
void tcpDiscardInput(quint32 handle);

// Queues bytes for sending and starts sending at once; does not wait.
// Returns the number of bytes accepted or TcpInvalidHandle.
int tcpWrite(quint32 handle, const void *data, int count);

// --- In-memory conversations, for tests and fuzzers --------------------
//
// A connect to a host marked here (any port) opens a conversation at once,
// without a socket and without waiting; its far end is the caller. Every
// operation above acts on it as on a socket's. Bytes handed to
// memoryTcpArrive are what the peer sent: they wait in the conversation
// until read (all of them: there is no TcpReadBufferSize limit), and its
// callback gets the DataReady event before the call returns, as event
// processing would deliver it.
void setMemoryTcpHost(const QString &host, bool inMemory);
void clearMemoryTcpHosts();
void memoryTcpArrive(quint32 handle, const void *data, int count);
// The bytes written to the conversation since the last call.
QByteArray memoryTcpTakeWritten(quint32 handle);
// Bytes that arrived so far, and of those the bytes read or discarded: the
// position in the peer's stream of the next byte a read returns.
qint64 memoryTcpArrived(quint32 handle);
qint64 memoryTcpConsumed(quint32 handle);
// The peer closes the conversation: the Disconnect event, then the handle
// is gone.
void memoryTcpPeerClose(quint32 handle);

} // namespace tavex::platform
