#include "platform/Files.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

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
    QFile file(path);
    // Unbuffered: the bytes go to the system in one write call, not in
    // pieces of an internal buffer.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        setError(error, file.errorString());
        return false;
    }
    const qint64 before = file.size();
    const qint64 written = file.write(bytes);
    if (written == bytes.size())
        return true;
    setError(error, file.errorString());
    // Take back what a short write left, so the file never ends in half a
    // line.
    if (written > 0 || file.size() > before)
        file.resize(before);
    return false;
}

} // namespace tavex::platform
