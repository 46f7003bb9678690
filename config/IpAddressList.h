// The list of recently used server addresses, "IPComboBox.ini".
//
// The file is not INI text but a row of fixed records, most recent first:
// each record is the address text, zero bytes up to exactly 100 bytes, and
// CR LF, so 102 bytes per record on every platform. The reader takes the
// number of records as the file size divided by 101, which holds for files
// of up to 100 records of 102 bytes.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class QIODevice;

namespace tavex {

inline constexpr char IpAddressFileName[] = "IPComboBox.ini";
constexpr int IpAddressListCapacity = 10;    // entries kept in the list and the file
constexpr int IpAddressRecordSize = 100;     // bytes of text and zero padding per record
constexpr int IpAddressRecordDivisor = 101;  // file size / this = records to read

// Reads the list. A missing or unreadable file gives an empty list. Empty
// records are left out, at most IpAddressListCapacity entries are taken.
QStringList ReadIpAddressFile(const QString &path);
// The same, from an open device holding the file's bytes: reads at most
// recordCount lines, each cut to its first 100 bytes and its text to the
// first zero byte.
QStringList ReadIpAddressRecords(QIODevice &device, qint64 recordCount);

// Rewrites the whole file with one record per entry (the first
// IpAddressListCapacity entries), through a temporary file so that a failed
// write leaves the old list. Returns false on failure, error (if given)
// says why.
bool WriteIpAddressFile(const QString &path, const QStringList &list, QString *error = nullptr);
// The file's bytes for a list. An entry is cut at a zero character or a
// line feed, either of which would end its record early, and to at most 99
// bytes at a character boundary, so that every record keeps a zero byte.
QByteArray FormatIpAddressRecords(const QStringList &list);

// Records a committed address: an equal entry is removed, the text goes to
// the top, entries beyond the tenth are dropped.
void PutAddressFirst(QStringList &list, const QString &text);

} // namespace tavex
