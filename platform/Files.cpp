#include "platform/Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#if defined(Q_OS_UNIX)
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#endif

namespace tavex::platform {

namespace {

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

// The reason a write of the file failed, with the group the user would
// have to be in when that is what keeps it out.
void setWriteError(QString *error, const QString &text, const QString &path)
{
    if (!error)
        return;
    const QString note = missingGroupNote(QFileInfo(path).absolutePath());
    *error = note.isEmpty() ? text : text + QLatin1Char('\n') + note;
}

#if defined(Q_OS_UNIX)
bool processInGroup(gid_t id)
{
    if (::getegid() == id)
        return true;
    const int count = ::getgroups(0, nullptr);
    if (count <= 0)
        return false;
    std::vector<gid_t> groups(size_t(count), 0);
    const int got = ::getgroups(count, groups.data());
    return got > 0 && std::find(groups.begin(), groups.begin() + got, id) != groups.begin() + got;
}

QString groupName(gid_t id)
{
    group entry{};
    group *found = nullptr;
    std::vector<char> buffer(16384);
    if (::getgrgid_r(id, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return QString::fromLocal8Bit(found->gr_name);
    return QString::number(id);
}
#endif

#if !defined(Q_OS_UNIX)
QFileDevice::Permissions confidentialPermissions(const QString &path)
{
    QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (isGroupSharedDirectory(QFileInfo(path).absolutePath()))
        permissions |= QFileDevice::ReadGroup | QFileDevice::WriteGroup;
    return permissions;
}
#endif

} // namespace

bool fileExists(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}

bool directoryExists(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

#if defined(Q_OS_UNIX)

bool isGroupSharedDirectory(const QString &directory)
{
    struct stat info {};
    return ::stat(QFile::encodeName(directory).constData(), &info) == 0 && S_ISDIR(info.st_mode)
           && (info.st_mode & S_ISGID);
}

void shareNewFilesWithGroup()
{
    const mode_t mask = ::umask(0);
    ::umask(mask & ~mode_t(S_IRWXG));
}

QString missingGroupNote(const QString &directory)
{
    struct stat info {};
    if (::stat(QFile::encodeName(directory).constData(), &info) != 0)
        return QString();
    const bool onlyGroupWrites = (info.st_mode & S_IWGRP) && !(info.st_mode & S_IWOTH);
    const uid_t user = ::geteuid();
    if (!onlyGroupWrites || user == 0 || user == info.st_uid || processInGroup(info.st_gid))
        return QString();
    return QStringLiteral("Only members of the group \"%1\" may save files in %2: "
                          "ask for this user to be added to that group.")
        .arg(groupName(info.st_gid), QDir::toNativeSeparators(directory));
}

#else

bool isGroupSharedDirectory(const QString &) { return false; }
void shareNewFilesWithGroup() {}
QString missingGroupNote(const QString &) { return QString(); }

#endif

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

#if defined(Q_OS_UNIX)

namespace {

// The name a replacement is given just before it is renamed over the
// target. A save killed between the two steps leaves it behind; the next
// save of the same file removes it, so at most one ever lies beside a file.
QString savingName(const QString &target)
{
    const QFileInfo info(target);
    return info.dir().filePath(QLatin1Char('.') + info.fileName() + QStringLiteral(".saving"));
}

// The file a path names, through any symbolic links: a save replaces the
// file a link points to and keeps the link.
QString resolvedTarget(const QString &path)
{
    QString target = path;
    for (int depth = 0; depth < 16 && QFileInfo(target).isSymLink(); ++depth)
        target = QFileInfo(target).symLinkTarget();
    return target;
}

QString systemError(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

bool writeAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0)
            done += n;
        else if (n < 0 && errno == EINTR)
            continue;
        else {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
    }
    return true;
}

} // namespace

bool replaceFile(const QString &path, const QByteArray &bytes, QString *error, FileAccess access)
{
    const QString target = resolvedTarget(path);
    const QByteArray targetName = QFile::encodeName(target);
    const QByteArray saving = QFile::encodeName(savingName(target));
    struct stat existing {};
    const bool exists = ::stat(targetName.constData(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode)) {
        setWriteError(error, systemError(EISDIR), target);
        return false;
    }
    if (exists && ::access(targetName.constData(), W_OK) != 0) {
        setWriteError(error, QStringLiteral("Existing file %1 is not writable").arg(target), target);
        return false;
    }

    // The new content is written into a file without a name in the target's
    // directory, so that a save cut short leaves nothing behind; where the
    // file system cannot do that, into the saving file itself.
    bool named = false;
    int fd = -1;
#if defined(O_TMPFILE)
    fd = ::open(QFile::encodeName(QFileInfo(target).absolutePath()).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC,
                0666);
    if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        setWriteError(error, systemError(errno), target);
        return false;
    }
#endif
    if (fd < 0) {
        named = true;
        fd = ::open(saving.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0) {
            setWriteError(error, systemError(errno), target);
            return false;
        }
    }
    // Gives up: the file is closed if it still is open, and a named
    // replacement removed, so that nothing is left beside the target.
    const auto fail = [&](int code) {
        if (fd >= 0)
            ::close(fd);
        if (named)
            ::unlink(saving.constData());
        setWriteError(error, systemError(code), target);
        return false;
    };
    // Permissions are set before the file holds a byte: a confidential
    // file is never readable by others, not even for a moment; a replaced
    // file keeps the permissions it had.
    if (access == FileAccess::Confidential)
        (void)::fchmod(fd, isGroupSharedDirectory(QFileInfo(target).absolutePath()) ? 0660 : 0600);
    else if (exists)
        (void)::fchmod(fd, existing.st_mode & 07777);
    // On the disk before the name changes: a power cut after the rename
    // finds the new content, not an empty file.
    if (!writeAll(fd, bytes) || ::fdatasync(fd) != 0)
        return fail(errno);
    if (!named) {
        // A name from an earlier save cut short is in the way of linkat.
        ::unlink(saving.constData());
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
        if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, saving.constData(), AT_SYMLINK_FOLLOW) != 0)
            return fail(errno);
        named = true;
    }
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0 || ::rename(saving.constData(), targetName.constData()) != 0)
        return fail(errno);
    return true;
}

#else

bool replaceFile(const QString &path, const QByteArray &bytes, QString *error, FileAccess access)
{
    QSaveFile file(path);
    // A confidential file's permissions are set on the temporary file
    // before it holds a byte. QSaveFile::commit() does not report a
    // failure of its final flush (a full disk, a file size limit) and would
    // put a cut-off file in place, so the flush is done and checked here
    // first.
    if (!file.open(QIODevice::WriteOnly)
        || (access == FileAccess::Confidential && !file.setPermissions(confidentialPermissions(path)))
        || file.write(bytes) != bytes.size() || !file.flush() || !file.commit()) {
        setWriteError(error, file.errorString(), path);
        file.cancelWriting();
        return false;
    }
    return true;
}

#endif

bool createFile(const QString &path, const QByteArray &bytes, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        setWriteError(error, file.errorString(), path);
        return false;
    }
    if (file.write(bytes) != bytes.size()) {
        setWriteError(error, file.errorString(), path);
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
        setWriteError(error, QString::fromLocal8Bit(std::strerror(errno)), m_path);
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
        setWriteError(error, file.errorString(), m_path);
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
