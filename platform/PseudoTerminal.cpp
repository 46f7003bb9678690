/*
 * Implements the pseudo-terminal with POSIX calls. create() opens the master, unlocks and opens
 * the slave, makes the slave raw and switches the master to non-blocking mode, then attaches two
 * socket notifiers to the master. Incoming bytes go from the read notifier through
 * readFromMaster() into a buffer capped at BufferLimit, which readAll() hands out. Outgoing bytes
 * go from write() into a capped backlog that flushBacklog() drains whenever the write notifier
 * reports room. A failure inside create() goes through fail(), which closes whatever was opened
 * and keeps the error text; on other platforms create() fails with a message, so the object never
 * opens.
 */
#include "platform/PseudoTerminal.h"

#include <QSocketNotifier>

#if defined(Q_OS_UNIX)
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#define TAVEX_HAVE_PTY 1
#else
#define TAVEX_HAVE_PTY 0
#endif

namespace tavex {

namespace {

constexpr qint64 ReadChunk = 4096;

#if TAVEX_HAVE_PTY
// Builds "call: reason" from errno, so it must run right after the failing call, before anything
// else can change errno.
QString systemError(const char *call)
{
    return QStringLiteral("%1: %2").arg(QString::fromLatin1(call),
                                        QString::fromLocal8Bit(std::strerror(errno)));
}

// Keeps the other status flags and adds O_NONBLOCK; returns false when either fcntl call fails.
bool setNonBlocking(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    return flags != -1 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != -1;
}

// Descriptors marked close-on-exec are not inherited by programs started with exec; a failure here
// is ignored.
void setCloseOnExec(int fd)
{
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags != -1)
        ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}
#endif

} // namespace

PseudoTerminal::PseudoTerminal(QObject *parent)
    : QObject(parent)
{
}

PseudoTerminal::~PseudoTerminal()
{
    close();
}

bool PseudoTerminal::isSupported()
{
    return TAVEX_HAVE_PTY != 0;
}

bool PseudoTerminal::create()
{
#if TAVEX_HAVE_PTY
    if (isOpen()) {
        m_error = QStringLiteral("pseudo-terminal is already open");
        return false;
    }
    // Each attempt starts with no error text, so errorString() reflects only this attempt.
    m_error.clear();

    // O_NOCTTY keeps the terminal from becoming the process's controlling terminal.
    m_masterFd = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (m_masterFd < 0) {
        // The argument is evaluated before fail() runs close(), so errno still belongs to the
        // failed call.
        fail(systemError("posix_openpt"));
        return false;
    }
    setCloseOnExec(m_masterFd);
    // grantpt() and unlockpt() must both succeed before the slave device can be opened.
    if (::grantpt(m_masterFd) != 0) {
        fail(systemError("grantpt"));
        return false;
    }
    if (::unlockpt(m_masterFd) != 0) {
        fail(systemError("unlockpt"));
        return false;
    }

#if defined(Q_OS_LINUX)
    char name[128] = {};
    // The reentrant ptsname_r() writes the name into a local buffer, whereas ptsname() below
    // returns shared static storage.
    if (::ptsname_r(m_masterFd, name, sizeof name) != 0) {
        fail(systemError("ptsname_r"));
        return false;
    }
    m_slavePath = QString::fromLocal8Bit(name);
#else
    const char *name = ::ptsname(m_masterFd);
    if (!name) {
        fail(systemError("ptsname"));
        return false;
    }
    m_slavePath = QString::fromLocal8Bit(name);
#endif

    // Our own slave descriptor keeps the terminal "in use", so that the
    // master neither reads EIO nor loses queued data while nobody else has
    // the slave open.
    m_slaveFd = ::open(m_slavePath.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    if (m_slaveFd < 0) {
        fail(systemError("open slave"));
        return false;
    }
    setCloseOnExec(m_slaveFd);

    termios tio;
    if (::tcgetattr(m_slaveFd, &tio) != 0) {
        fail(systemError("tcgetattr"));
        return false;
    }
    ::cfmakeraw(&tio);
    // cfmakeraw() gives binary-clean, unechoed input. CLOCAL makes the line ignore modem control
    // lines, and CREAD enables the receiver.
    tio.c_cflag |= CLOCAL | CREAD;
    // With VMIN 1 and VTIME 0, a blocking read on the slave returns as soon as one byte is there.
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    if (::tcsetattr(m_slaveFd, TCSANOW, &tio) != 0) {
        fail(systemError("tcsetattr"));
        return false;
    }

    // A non-blocking master lets reads and writes in the notifier slots return EAGAIN instead of
    // stalling the event loop.
    if (!setNonBlocking(m_masterFd)) {
        fail(systemError("fcntl"));
        return false;
    }

    m_readNotifier = new QSocketNotifier(m_masterFd, QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &PseudoTerminal::onReadable);
    m_writeNotifier = new QSocketNotifier(m_masterFd, QSocketNotifier::Write, this);
    // The write notifier stays off until a write leaves bytes behind; flushBacklog() turns it on
    // and off.
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &PseudoTerminal::onWritable);
    return true;
#else
    m_error = QStringLiteral("pseudo-terminals are not supported on this platform");
    return false;
#endif
}

bool PseudoTerminal::isOpen() const
{
    return m_masterFd >= 0;
}

QString PseudoTerminal::slavePath() const
{
    return m_slavePath;
}

QString PseudoTerminal::errorString() const
{
    return m_error;
}

qint64 PseudoTerminal::write(const QByteArray &data)
{
    if (!isOpen())
        return -1;
    // Example: with 60000 bytes pending, room is 5536, so a 10000-byte write is accepted only in
    // part and returns 5536. A full backlog returns 0.
    const qint64 room = BufferLimit - m_backlog.size();
    const qint64 accepted = qMin<qint64>(room, data.size());
    if (accepted <= 0)
        return 0;
    m_backlog.append(data.constData(), accepted);
    // Hands the bytes over at once where possible; whatever the terminal cannot take waits for the
    // write notifier.
    flushBacklog();
    return accepted;
}

qint64 PseudoTerminal::bytesToWrite() const
{
    return m_backlog.size();
}

qint64 PseudoTerminal::pendingSlaveInput() const
{
#if TAVEX_HAVE_PTY && defined(FIONREAD)
    if (m_slaveFd < 0)
        return -1;
    int count = 0;
    // FIONREAD on the slave descriptor counts bytes queued for reading on the slave side, not on
    // the master.
    if (::ioctl(m_slaveFd, FIONREAD, &count) != 0)
        return -1;
    return count;
#else
    return -1;
#endif
}

QByteArray PseudoTerminal::readAll()
{
    // Take what the terminal holds right now as well, so that a caller that
    // polls without waiting for dataReady() still sees everything.
    readFromMaster();
    QByteArray data;
    data.swap(m_readBuffer);
    // Taking the data empties the buffer, so reading that paused at the limit resumes.
    if (m_readNotifier && isOpen())
        m_readNotifier->setEnabled(true);
    return data;
}

qint64 PseudoTerminal::bytesAvailable() const
{
    return m_readBuffer.size();
}

void PseudoTerminal::close()
{
    // The notifiers are removed before the descriptors they watch are closed. The read buffer and
    // the error text are kept, so readAll() after close() still returns what was received.
    delete m_readNotifier;
    m_readNotifier = nullptr;
    delete m_writeNotifier;
    m_writeNotifier = nullptr;
#if TAVEX_HAVE_PTY
    if (m_slaveFd >= 0)
        ::close(m_slaveFd);
    if (m_masterFd >= 0)
        ::close(m_masterFd);
#endif
    m_slaveFd = -1;
    m_masterFd = -1;
    m_slavePath.clear();
    m_backlog.clear();
}

void PseudoTerminal::onReadable()
{
    const qint64 before = m_readBuffer.size();
    readFromMaster();
    // dataReady() is emitted only when this pass added bytes.
    if (m_readBuffer.size() > before)
        emit dataReady();
}

void PseudoTerminal::onWritable()
{
    flushBacklog();
}

void PseudoTerminal::readFromMaster()
{
#if TAVEX_HAVE_PTY
    while (isOpen() && m_readBuffer.size() < BufferLimit) {
        const qint64 want = qMin(ReadChunk, BufferLimit - m_readBuffer.size());
        const qint64 oldSize = m_readBuffer.size();
        // The buffer grows by one chunk for read() to fill, then is cut back to the bytes actually
        // read, or by none on error or end of file.
        m_readBuffer.resize(oldSize + want);
        const ssize_t got = ::read(m_masterFd, m_readBuffer.data() + oldSize, size_t(want));
        m_readBuffer.resize(oldSize + qMax<qint64>(got, 0));
        if (got > 0)
            continue;
        // An interrupted read is retried.
        if (got < 0 && errno == EINTR)
            continue;
        // Nothing more to read for now: the notifier stays on and fires again when data arrives.
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        // End of file or a hard error (hang-up): stop watching, or the
        // notifier would fire for ever.
        m_error = got == 0 ? QStringLiteral("pseudo-terminal hung up") : systemError("read");
        if (m_readNotifier)
            m_readNotifier->setEnabled(false);
        return;
    }
    // Holding the limit: leave further data in the terminal until readAll().
    if (m_readNotifier && m_readBuffer.size() >= BufferLimit)
        m_readNotifier->setEnabled(false);
#endif
}

void PseudoTerminal::flushBacklog()
{
#if TAVEX_HAVE_PTY
    while (isOpen() && !m_backlog.isEmpty()) {
        // A partial write removes only the bytes taken, and the loop tries the rest.
        const ssize_t done = ::write(m_masterFd, m_backlog.constData(), size_t(m_backlog.size()));
        if (done > 0) {
            m_backlog.remove(0, qsizetype(done));
            continue;
        }
        if (done < 0 && errno == EINTR)
            continue;
        if (done < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        // On a hard error the pending bytes are dropped and the reason is kept for errorString().
        m_error = systemError("write");
        m_backlog.clear();
        break;
    }
    // The write notifier is enabled only while bytes remain, so it does not fire when there is
    // nothing to write.
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(!m_backlog.isEmpty());
#endif
}

void PseudoTerminal::fail(const QString &what)
{
    // close() runs first because it leaves m_error alone; the text set afterwards is the one
    // errorString() returns.
    close();
    m_error = what;
}

} // namespace tavex
