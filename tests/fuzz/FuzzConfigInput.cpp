// Fuzz target for the configuration file readers: whatever a file holds,
// the configuration read from it must come back unchanged through a write
// and a second read, and so must the list of recent server addresses read
// from the same bytes.
#include "tests/fuzz/FuzzTarget.h"

#include "config/ConfigFile.h"
#include "config/IpAddressList.h"

#include <QBuffer>

namespace tavex::fuzz {

QByteArray SetUpFuzzTarget() { return {}; }

void TearDownFuzzTarget() {}

QByteArray CheckFuzzInput(const std::uint8_t *data, std::size_t size)
{
    // The fuzzer's own buffer, not a copy: a read past its end is still
    // caught by AddressSanitizer.
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));

    // Whatever the file holds, the configuration read from it must come back
    // unchanged through a write and a second read.
    const Configuration config = ParseConfiguration(bytes);
    const QByteArray written = FormatConfiguration(config);
    if (ParseConfiguration(written) != config)
        return "configuration changed on its way through a file:\n" + written;
    for (qsizetype pos = 0; pos < written.size();) {
        qsizetype end = written.indexOf('\n', pos);
        if (end < 0)
            end = written.size();
        if (end - pos > 1024 + 1)
            return "written line longer than 1024 characters";
        pos = end + 1;
    }

    // The same bytes as an address list file.
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return "buffer did not open";
    const QStringList list = ReadIpAddressRecords(buffer, bytes.size() / IpAddressRecordDivisor);
    if (list.size() > IpAddressListCapacity)
        return "more than ten addresses taken";
    for (const QString &address : list) {
        if (address.isEmpty())
            return "empty address taken";
    }
    const QByteArray records = FormatIpAddressRecords(list);
    if (records.size() != list.size() * (IpAddressRecordSize + 2))
        return "address records of the wrong size";
    QBuffer again;
    again.setData(records);
    if (!again.open(QIODevice::ReadOnly))
        return "buffer did not open";
    const QStringList reread = ReadIpAddressRecords(again, records.size() / IpAddressRecordDivisor);
    if (FormatIpAddressRecords(reread) != records)
        return "address list changed on its way through a file";
    return {};
}

} // namespace tavex::fuzz
