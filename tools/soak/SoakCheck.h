// The soak's check: every recording file against the simulator's frame log
// and the soak's own log.
//
// - Every line of every file is well formed, after the header expected.
// - A line whose nine values are those of a frame the sensor sent
//   ("identified") is a frame of this run, and the identified lines of a
//   file follow the frames' counters upwards: none twice, none out of
//   order. Any other line (garbage, or the bytes of a short frame and the
//   next one taken together) must come from a faulty frame: one that its
//   sensor sent short, as garbage, cut off, in pieces, with extra bytes or
//   onto a terminal with unread bytes, or a check reply it held back in a
//   late phase, at most 5 s before the line's second ended.
// - In record mode 2 every frame the station can and must record was
//   recorded. Such a frame ("required") went out whole (36 bytes, header
//   first; extra bytes after it do no harm) while the run's loop ran, at
//   least 1 s before Stop was pressed, with its sensor in the run (in
//   service, or silent but not lost) from 1 s before its first byte to 1 s
//   after its last, or after the end of the pause it came in (a link lost
//   meanwhile takes what waits on it along). Its link was in step: no
//   short, garbage or cut frame since the connection or terminal began, or
//   since the last frame the station recorded from it (a short frame is
//   taken together with the next one; a slip of a TCP/IP stream costs the
//   frames until the station finds a header again); the station must be
//   back in step within 3 frames. Besides:
//   - TCP/IP: it was not sent in a pause that ended with Stop (Stop closes
//     the connection with what waits on it).
//   - Serial: it was not sent during a pause or in the 0.5 s after it (the
//     station takes the oldest frame that piled up and throws away the
//     rest), and the terminal held nothing unread when its first byte went
//     out (a frame behind unread bytes is taken together with them). A
//     required frame missing right after a recorded one is counted as
//     thrown away with it, not lost: the station had read the earlier frame
//     and this one came before it took it.
// - Every Stop answered within 0.5 s; no hang; the resident memory at the
//   end within 5 MB of its value after the first minute (only shown when
//   the soak says that memory is not judged: under AddressSanitizer, whose
//   quarantine holds freed memory).
#pragma once

#include <QString>
#include <QStringList>

#include <array>

namespace tavexsoak {

struct ModeFigures
{
    int runs = 0;
    double loopSeconds = 0;
    qint64 framesSent = 0;      // whole data frames sent while its runs looped
    qint64 lines = 0;           // lines in the recording files
    qint64 identified = 0;      // lines that are frames sent
    qint64 unidentified = 0;    // lines of faulty frames
    qint64 required = 0;        // mode 2: frames that must be recorded
    qint64 requiredRecorded = 0;
    qint64 thrownAway = 0;      // serial, mode 2: taken together with the frame before
    qint64 outOfStep = 0;       // TCP/IP, mode 2: after a slip of the stream
    qint64 lost = 0;            // required and not recorded
    qint64 longestTickGapMs = -1; // the driver's 20 ms timer left waiting
    int stops = 0;
    qint64 worstStopMs = -1;
    int pauses = 0;
    int sensorsLost = 0;        // a sensor of the run went out of service
    int sensorsRejoined = 0;    // and came back
};

struct SoakCheckResult
{
    std::array<ModeFigures, 3> modes;
    qint64 rssAfterFirstMinuteKb = -1;
    qint64 rssAtEndKb = -1;
    QStringList failures;
    QStringList notes;

    bool passed() const { return failures.isEmpty(); }
    // The figures as a table, then notes and failures.
    QString report() const;
};

SoakCheckResult checkSoak(const QString &directory);

} // namespace tavexsoak
