// The sensor's side of the frame protocol: 36-byte frames of eighteen
// big-endian 16-bit words, in both directions.
//
// The simulator keeps its own small copy of the frame rules on purpose: it
// plays the far end of the link and must not share code (or mistakes) with
// the station it is meant to test.
#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <array>

namespace tavexsim {

constexpr int FrameWords = 18;
constexpr int FrameBytes = 2 * FrameWords;
constexpr quint16 FrameHeader = 0x0055;

// Commands the station sends in word 1.
constexpr quint16 CmdRequestData = 5;
constexpr quint16 CmdCheckLine = 7;
constexpr quint16 CmdAutoSend = 50;

// Word positions of a data frame.
enum DataWord : int {
    WordHeader = 0,
    WordCounter = 1,
    WordChRef = 2,
    WordChDir = 3,
    WordChDif = 4,
    WordNorm = 5,
    WordInt = 6,
    WordGf = 7, // GF * 10
    WordVector = 8,
    WordTemp = 9,
    WordPp = 11, // PP * 10
};

using Words = std::array<quint16, FrameWords>;

// 36 bytes, every word high byte first.
QByteArray encodeFrame(const Words &words);

// The first 36 bytes of frame as words; missing bytes count as zero.
Words decodeFrame(const QByteArray &frame);

// A text reply: the text's bytes, cut to 36 and padded with zero bytes.
QByteArray textFrame(const QByteArray &text);

// Collects a byte stream that arrives in arbitrary pieces into whole frames.
//
// A frame starts with the header bytes 00 55; from there the next 36 bytes
// are taken as one frame as they are. Bytes in front of a header (noise, the
// tail of a broken frame) are dropped up to the next 00 55 pair, so the
// collector falls back into step at the next frame the station sends. Taking
// frames after every append keeps the buffer at one started frame plus the
// bytes of the last append.
class FrameCollector
{
public:
    void append(const QByteArray &bytes);

    // Takes the next whole frame, if one is complete.
    bool takeFrame(Words *words);

    // Bytes thrown away while looking for a header.
    qint64 discardedBytes() const { return m_discarded; }

    void clear();

private:
    void resynchronise();

    QByteArray m_pending; // not yet looked at
    QByteArray m_frame;   // started frame, header first, < 36 bytes
    qint64 m_discarded = 0;
};

} // namespace tavexsim
