// The far end of an in-memory serial port or TCP/IP conversation, which
// tests and fuzzers play instead of a device or a socket: the bytes that
// arrived and are not yet read, the bytes the station wrote and the test
// has not yet taken, and how far the incoming stream has come.
#pragma once

#include <QByteArray>

#include <algorithm>
#include <cstring>
#include <utility>

namespace tavex::platform {

struct MemoryStream {
    QByteArray unread;  // arrived and not yet read or thrown away
    QByteArray written; // written and not yet taken
    qint64 arrived = 0;
    qint64 consumed = 0; // of the arrived bytes, those read or thrown away

    void arrive(const void *data, int count)
    {
        if (count <= 0)
            return;
        unread.append(static_cast<const char *>(data), count);
        arrived += count;
    }

    // Takes up to maxBytes of what waits into buffer (all of it for a
    // negative count; none is copied without a buffer); returns how many.
    int take(void *buffer, qsizetype maxBytes)
    {
        const qsizetype n = maxBytes < 0 ? unread.size() : std::min(maxBytes, unread.size());
        if (buffer && n > 0)
            std::memcpy(buffer, unread.constData(), size_t(n));
        unread.remove(0, n);
        consumed += n;
        return int(n);
    }

    int write(const void *data, int count)
    {
        if (count <= 0)
            return 0;
        written.append(static_cast<const char *>(data), count);
        return count;
    }

    QByteArray takeWritten() { return std::exchange(written, QByteArray()); }
};

} // namespace tavex::platform
