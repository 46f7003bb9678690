// Whole-file reads and writes, and the one-write line append of the
// recording files. Every file the station reads or writes goes through
// here; nothing above this layer opens files itself.
//
// Failures never throw: each call returns false and says why in *error
// (when given). A failed write never damages what was there before. When
// the reason is a group the user is not in (a directory that the members
// of its group may write in), the error names the group.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace tavex::platform {

// Whether path names an existing regular file (not a directory).
bool fileExists(const QString &path);

// Whether path names an existing directory.
bool directoryExists(const QString &path);

// Whether the directory is shared by the members of its group: it carries
// the set-group-ID bit, so that every file made in it belongs to its group
// (as the installed station's directory does).
bool isGroupSharedDirectory(const QString &directory);

// From now on every file this process makes may be read and written by its
// group as by its owner: the group's bits of the umask are cleared, those
// for others stay. Called at start-up for a station directory shared by
// its group, so that a file one operator makes stays usable to the others.
void shareNewFilesWithGroup();

// Why this process may not write in the directory, when the reason is a
// group it is not a member of (the directory lets its group write, and
// neither its owner nor others); empty otherwise. Names the group.
QString missingGroupNote(const QString &directory);

// Who may read and write a file that replaceFile makes.
enum class FileAccess {
    // As the umask says; a replaced file keeps the permissions it had.
    Default,
    // For a file that holds a password: its owner, and in a directory
    // shared by its group the members of that group; nobody else.
    Confidential,
};

// Reads the whole file. Fails when it is missing or unreadable, or when it
// is larger than maxBytes (nothing is read then).
bool readWholeFile(const QString &path, QByteArray *bytes, QString *error = nullptr,
                   qint64 maxBytes = 16 * 1024 * 1024);

// Reads the file in blocks of at most 64 KiB, handing each to `block`, so
// that a file of any size is read in bounded memory.
bool readFileInBlocks(const QString &path, const std::function<void(const char *data, qsizetype size)> &block,
                      QString *error = nullptr);

// Replaces the file's content with bytes: they are written to a temporary
// file beside the target, flushed to the disk and checked, and only then
// renamed over it (a symbolic link is followed and kept). On failure the
// old file (or its absence) stays as it was. A process killed in the
// middle leaves the old or the new file; killed between naming the
// temporary file ".<name>.saving" and the rename, it also leaves that
// file, which the next save of the same file removes.
bool replaceFile(const QString &path, const QByteArray &bytes, QString *error = nullptr,
                 FileAccess access = FileAccess::Default);

// Creates the file, or empties an existing one, and writes bytes into it.
bool createFile(const QString &path, const QByteArray &bytes, QString *error = nullptr);

// Appends bytes at the end of an existing or new file with a single write,
// then closes it, so a line is either in the file whole or not at all: when
// the write stops short (a full disk, a size limit), the part written is
// cut off again.
bool appendToFile(const QString &path, const QByteArray &bytes, QString *error = nullptr);

// A file that lines are appended to again and again, as appendToFile does
// (open, one write, close for every line), with its name converted for the
// system once instead of at every line.
class AppendFile
{
public:
    AppendFile() = default;
    explicit AppendFile(const QString &path);

    const QString &path() const { return m_path; }
    bool append(const char *data, qsizetype size, QString *error = nullptr) const;
    bool append(const QByteArray &bytes, QString *error = nullptr) const
    {
        return append(bytes.constData(), bytes.size(), error);
    }

private:
    QString m_path;
    QByteArray m_systemPath;
};

} // namespace tavex::platform
