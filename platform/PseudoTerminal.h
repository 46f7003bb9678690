// A pseudo-terminal whose slave side looks like a serial port to whoever
// opens it, and whose master side this object reads and writes.
//
// The sensor simulator plays a serial sensor on it, and tests use it to put
// a real serial device in front of the station's serial code.
//
// The slave is put into raw mode (binary-clean, no echo, no line editing)
// when it is created, and this object keeps a slave descriptor of its own
// open for its whole lifetime. Without that the master would read EIO and
// the kernel would throw away pending data whenever nobody has the slave
// open (before the station opens the port, or after it closes it).
//
// Reading is event driven: dataReady() is emitted when bytes have arrived
// from the slave side; readAll() takes them. Writing never blocks: what the
// terminal cannot take yet is kept in a bounded backlog and written as soon
// as the terminal has room.
//
// Only Unix-like systems have pseudo-terminals; elsewhere create() fails
// with a clear message.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QSocketNotifier;

namespace tavex {

class PseudoTerminal : public QObject
{
    Q_OBJECT

public:
    // Largest backlog of bytes not yet taken by the terminal, and largest
    // amount of received data held for readAll(). When the receive side is
    // full, reading pauses (the data waits in the terminal) until readAll().
    static constexpr qint64 BufferLimit = 64 * 1024;

    explicit PseudoTerminal(QObject *parent = nullptr);
    ~PseudoTerminal() override;

    PseudoTerminal(const PseudoTerminal &) = delete;
    PseudoTerminal &operator=(const PseudoTerminal &) = delete;

    // True where pseudo-terminals can be created.
    static bool isSupported();

    // Creates the pseudo-terminal. Returns false and sets errorString() on
    // failure, or if this object already holds an open one.
    bool create();

    bool isOpen() const;

    // Device path of the slave side (for example /dev/pts/7); empty when
    // not open.
    QString slavePath() const;

    // Text of the last failure.
    QString errorString() const;

    // Queues bytes for the slave side. Returns how many were accepted: all
    // of them, or fewer when the backlog limit is reached (the rest is not
    // sent); -1 when not open.
    qint64 write(const QByteArray &data);

    // Bytes accepted by write() that the terminal has not taken yet.
    qint64 bytesToWrite() const;

    // Bytes that reached the terminal but have not been read on the slave
    // side yet; -1 when not open or not known.
    qint64 pendingSlaveInput() const;

    // Everything received from the slave side so far.
    QByteArray readAll();

    // Bytes waiting for readAll().
    qint64 bytesAvailable() const;

    // Closes both sides; the slave path disappears and whoever has it open
    // sees a hang-up. Does nothing when not open.
    void close();

signals:
    // Bytes from the slave side are waiting for readAll().
    void dataReady();

private:
    void onReadable();
    void onWritable();
    void readFromMaster();
    void flushBacklog();
    void fail(const QString &what);

    int m_masterFd = -1;
    int m_slaveFd = -1;
    QString m_slavePath;
    QString m_error;
    QByteArray m_readBuffer;
    QByteArray m_backlog;
    QSocketNotifier *m_readNotifier = nullptr;
    QSocketNotifier *m_writeNotifier = nullptr;
};

} // namespace tavex
