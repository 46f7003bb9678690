// Fuzz target for the password file "pwprt.zip", through the two routines
// the station reads and writes it with (LoadPasswordFile reads the whole
// file and parses it with ParsePasswordFile; SavePasswordFile writes what
// ComposePasswordFile makes).
//
// The input is a file's content. Checked:
//  - whatever the file holds loads without a crash, into a password the
//    panels could have typed (1 to 20 printable ASCII characters, never an
//    empty one) and a state of at most 3 characters;
//  - a save that keeps that password (an empty new password) writes a file
//    that reads back the same password and the state saved;
//  - a file the station writes for a password the panels accept reads back
//    the same password and state, in its 101 CR LF lines with the password
//    on lines 37 and 81. That password and state come from the input too:
//    byte 0 gives the length (1 + value % 20) and the state (value / 20 % 2:
//    ON or OFF), bytes 1 to 4 the filler's seed, the next bytes the
//    characters (32 + value % 95; a byte past the end counts as 0).
#include "tests/fuzz/FuzzTarget.h"

#include "app/PasswordFile.h"

#include <QList>

namespace tavex::fuzz {

namespace {

quint8 byteAt(const std::uint8_t *data, std::size_t size, std::size_t at) { return at < size ? data[at] : 0; }

quint32 seedAt(const std::uint8_t *data, std::size_t size, std::size_t at)
{
    quint32 seed = 0;
    for (std::size_t i = 0; i < 4; ++i)
        seed = seed << 8 | byteAt(data, size, at + i);
    return seed;
}

// Writes the password and state as the station saves them and reads the
// file back.
QByteArray roundTrip(const QByteArray &password, const QByteArray &state, quint32 seed)
{
    const QByteArray file = ComposePasswordFile(password, state, seed);
    const QList<QByteArray> lines = file.split('\n');
    if (lines.size() != PasswordFileLines + 1 || !lines.last().isEmpty())
        return "a written file without 101 lines ended by line feeds";
    for (int n = 0; n < PasswordFileLines; ++n)
        if (!lines[n].endsWith('\r'))
            return "a written line not ended by CR LF";
    if (lines[PasswordLine - 1] != lines[PasswordCopyLine - 1])
        return "the password's two lines differ";
    const StoredProtection back = ParsePasswordFile(file);
    if (back.password != password)
        return "password '" + password + "' reads back as '" + back.password + "'";
    if (back.state != state)
        return "state '" + state + "' reads back as '" + back.state + "'";
    return {};
}

} // namespace

QByteArray SetUpFuzzTarget() { return {}; }

void TearDownFuzzTarget() {}

QByteArray CheckFuzzInput(const std::uint8_t *data, std::size_t size)
{
    // The fuzzer's own buffer, not a copy: a read past its end is still
    // caught by AddressSanitizer.
    const QByteArray content = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const quint8 control = byteAt(data, size, 0);
    const quint32 seed = seedAt(data, size, 1);
    const QByteArray state = control / PasswordMaxLength % 2 == 0 ? StateOn : StateOff;

    const StoredProtection loaded = ParsePasswordFile(content);
    if (!IsStorablePassword(QString::fromLatin1(loaded.password)))
        return "loaded a password that cannot be typed: '" + loaded.password + "'";
    if (loaded.state.size() > StateMaxLength || loaded.state.contains('\0'))
        return "loaded a state that is no text of up to 3 characters";
    QByteArray failure = roundTrip(loaded.password, state, seed);
    if (!failure.isEmpty())
        return "the loaded password saved again: " + failure;

    QByteArray typed(1 + control % PasswordMaxLength, ' ');
    for (int i = 0; i < typed.size(); ++i)
        typed[i] = char(32 + byteAt(data, size, 5 + size_t(i)) % 95);
    failure = roundTrip(typed, state, seed);
    if (!failure.isEmpty())
        return "a typed password saved: " + failure;
    return {};
}

} // namespace tavex::fuzz
