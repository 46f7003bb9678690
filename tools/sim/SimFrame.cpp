/*
 * Converts between words and wire bytes and reassembles incoming frames. encodeFrame and
 * decodeFrame map word i to byte 2i (high) and byte 2i+1 (low), so 0x0055 becomes 00 55. textFrame
 * builds a fixed-size reply. FrameCollector buffers appended bytes, realigns on the header and
 * returns each whole 36-byte frame through decodeFrame.
 */
#include "SimFrame.h"

namespace tavexsim {

QByteArray encodeFrame(const Words &words)
{
    QByteArray frame(FrameBytes, '\0');
    for (int i = 0; i < FrameWords; ++i) {
        frame[2 * i] = char(words[i] >> 8);
        frame[2 * i + 1] = char(words[i] & 0xFF);
    }
    return frame;
}

Words decodeFrame(const QByteArray &frame)
{
    Words words{};
    for (int i = 0; i < FrameWords; ++i) {
        const int hi = 2 * i;
        const int lo = hi + 1;
        const quint16 high = hi < frame.size() ? quint8(frame[hi]) : 0;
        const quint16 low = lo < frame.size() ? quint8(frame[lo]) : 0;
        words[i] = quint16((high << 8) | low);
    }
    return words;
}

QByteArray textFrame(const QByteArray &text)
{
    // Longer text is cut at 36 bytes; an empty text gives 36 zero bytes.
    QByteArray frame = text.left(FrameBytes);
    frame.append(QByteArray(FrameBytes - frame.size(), '\0'));
    return frame;
}

void FrameCollector::append(const QByteArray &bytes)
{
    m_pending.append(bytes);
}

bool FrameCollector::takeFrame(Words *words)
{
    for (;;) {
        // Only a frame that has not started looks for a header; once begun, the following bytes
        // complete it whatever they hold.
        if (m_frame.isEmpty()) {
            resynchronise();
            // Fewer than two bytes after resynchronise means no header was found, and at most the
            // one byte it kept remains.
            if (m_pending.size() < 2)
                return false;
            // m_pending now starts with a header.
        }
        // With 50 pending bytes starting at a header, 36 go into the frame and 14 wait for the
        // next call.
        const qsizetype want = FrameBytes - m_frame.size();
        const qsizetype take = qMin(want, m_pending.size());
        m_frame.append(m_pending.constData(), take);
        m_pending.remove(0, take);
        if (m_frame.size() < FrameBytes)
            return false;
        *words = decodeFrame(m_frame);
        m_frame.clear();
        return true;
    }
}

void FrameCollector::clear()
{
    m_pending.clear();
    m_frame.clear();
}

void FrameCollector::resynchronise()
{
    static const char header[2] = {char(FrameHeader >> 8), char(FrameHeader & 0xFF)};
    const qsizetype at = m_pending.indexOf(QByteArray(header, 2));
    if (at == 0)
        return;
    if (at > 0) {
        m_discarded += at;
        m_pending.remove(0, at);
        return;
    }
    // No header yet: keep a last byte that may be the first half of one.
    const bool keepLast = !m_pending.isEmpty() && m_pending.back() == header[0];
    const qsizetype drop = m_pending.size() - (keepLast ? 1 : 0);
    m_discarded += drop;
    m_pending.remove(0, drop);
}

} // namespace tavexsim
