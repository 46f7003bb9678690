#include "platform/Files.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#if defined(Q_OS_UNIX)
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace tavex::platform {

namespace {

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

} // namespace

bool fileExists(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}

bool readWholeFile(const QString &path, QByteArray *bytes, QString *error, qint64 maxBytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, file.errorString());
        return false;
    }
    if (file.size() > maxBytes) {
        setError(error, QStringLiteral("the file is larger than %1 bytes").arg(maxBytes));
        return false;
    }
    // Read to the end rather than by the size: some files (devices, files
    // that grow) report a size that is not what they hold.
    QByteArray content;
    QByteArray block(64 * 1024, Qt::Uninitialized);
    for (;;) {
        const qint64 n = file.read(block.data(), block.size());
        if (n < 0) {
            setError(error, file.errorString());
            return false;
        }
        if (n == 0)
            break;
        if (content.size() + n > maxBytes) {
            setError(error, QStringLiteral("the file is larger than %1 bytes").arg(maxBytes));
            return false;
        }
        content.append(block.constData(), n);
    }
    *bytes = content;
    return true;
}

bool readFileInBlocks(const QString &path, const std::function<void(const char *, qsizetype)> &block,
                      QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, file.errorString());
        return false;
    }
    QByteArray buffer(64 * 1024, Qt::Uninitialized);
    for (;;) {
        const qint64 n = file.read(buffer.data(), buffer.size());
        if (n < 0) {
            setError(error, file.errorString());
            return false;
        }
        if (n == 0)
            return true;
        block(buffer.constData(), qsizetype(n));
    }
}

bool replaceFile(const QString &path, const QByteArray &bytes, QString *error)
{
    QSaveFile file(path);
    // QSaveFile::commit() does not report a failure of its final flush (a
    // full disk, a file size limit) and would put a cut-off file in place,
    // so the flush is done and checked here first.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush()
        || !file.commit()) {
        setError(error, file.errorString());
        file.cancelWriting();
        return false;
    }
    return true;
}

#if defined(Q_OS_UNIX)

bool replacePrivateFile(const QString &path, const QByteArray &bytes, QString *error)
{
    // mkostemp creates the temporary file with mode 0600, so the secret is
    // never readable by others, not even for a moment.
    const QByteArray target = QFile::encodeName(path);
    QByteArray temporary = target + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        setError(error, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    qsizetype done = 0;
    int reason = 0;
    while (done < bytes.size() && reason == 0) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0)
            done += n;
        else if (n < 0 && errno != EINTR)
            reason = errno;
        else if (n == 0)
            reason = ENOSPC;
    }
    if (reason == 0 && ::fsync(fd) != 0)
        reason = errno;
    if (::close(fd) != 0 && reason == 0)
        reason = errno;
    if (reason == 0 && ::rename(temporary.constData(), target.constData()) != 0)
        reason = errno;
    if (reason != 0) {
        ::unlink(temporary.constData());
        setError(error, QString::fromLocal8Bit(std::strerror(reason)));
        return false;
    }
    return true;
}

#else

bool replacePrivateFile(const QString &path, const QByteArray &bytes, QString *error)
{
    // Elsewhere the file's access follows its directory.
    return replaceFile(path, bytes, error);
}

#endif

bool createFile(const QString &path, const QByteArray &bytes, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        setError(error, file.errorString());
        return false;
    }
    if (file.write(bytes) != bytes.size()) {
        setError(error, file.errorString());
        return false;
    }
    return true;
}

bool appendToFile(const QString &path, const QByteArray &bytes, QString *error)
{
    return AppendFile(path).append(bytes, error);
}

AppendFile::AppendFile(const QString &path) : m_path(path), m_systemPath(QFile::encodeName(path)) {}

#if defined(Q_OS_UNIX)

bool AppendFile::append(const char *data, qsizetype size, QString *error) const
{
    // O_APPEND puts the line at the end even when another program appends
    // to the same file; one write call carries the whole line.
    const int fd = ::open(m_systemPath.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        setError(error, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // A write stops short only when the disk is (nearly) full or a size
    // limit is reached; the rest is tried once more to learn why.
    qsizetype done = 0;
    int reason = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size_t(size - done));
        if (n > 0) {
            done += n;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            reason = n < 0 ? errno : ENOSPC;
            break;
        }
    }
    bool ok = done == size;
    if (!ok) {
        // Take back what was written of the line, so the file never ends
        // in half a line.
        if (done > 0) {
            const off_t end = ::lseek(fd, 0, SEEK_CUR);
            if (end >= done)
                (void)::ftruncate(fd, end - done);
        }
        setError(error, QString::fromLocal8Bit(std::strerror(reason)));
    }
    if (::close(fd) != 0 && ok) {
        setError(error, QString::fromLocal8Bit(std::strerror(errno)));
        ok = false;
    }
    return ok;
}

#else

bool AppendFile::append(const char *data, qsizetype size, QString *error) const
{
    QFile file(m_path);
    // Unbuffered: the bytes go to the system in one write call, not in
    // pieces of an internal buffer.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        setError(error, file.errorString());
        return false;
    }
    const qint64 before = file.size();
    const qint64 written = file.write(data, size);
    if (written == size)
        return true;
    setError(error, file.errorString());
    if (written > 0 || file.size() > before)
        file.resize(before);
    return false;
}

#endif

} // namespace tavex::platform
