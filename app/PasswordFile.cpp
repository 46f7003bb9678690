/*
 * Builds and reads the password file's bytes. Each value is scrambled by a per-position byte
 * shift, placed on its fixed line among seeded random filler lines, and read back by line number.
 * Scrambling and unscrambling share one helper with opposite signs, so each pair is an exact
 * inverse modulo 256.
 */
#include "app/PasswordFile.h"

#include <QList>

#include <random>

namespace tavex {

namespace {

// Character i moves by sign*(step*i+offset) and wraps at 256: with step 3 and offset 7, byte 250
// at i=0 becomes 1.
QByteArray shifted(QByteArray text, int step, int offset, int sign)
{
    for (int i = 0; i < text.size(); ++i)
        text[i] = char(quint8(quint8(text[i]) + sign * (step * i + offset)));
    return text;
}

// A text up to its first NUL, as the file's lines are C strings.
QByteArray uptoNul(const QByteArray &text)
{
    const int nul = text.indexOf('\0');
    return nul < 0 ? text : text.left(nul);
}

// Uniform numbers in [min, max), from a generator seeded once per file.
class FillerRandom
{
public:
    explicit FillerRandom(quint32 seed) : m_engine(seed) {}
    // The engine yields 0 to 2^32-1, so the fraction stays below 1 and the result runs from min to
    // max-1: below(0, 19) gives 0 to 18.
    int below(int min, int max) { return min + int((max - min) * (m_engine() / 4294967296.0)); }

private:
    std::mt19937 m_engine;
};

void appendFillerLines(QByteArray *file, FillerRandom *random, int count)
{
    for (int n = 0; n < count; ++n) {
        const int length = random->below(0, 19);
        for (int c = 0; c < length; ++c)
            file->append(char(random->below(33, 126)));
        file->append("\r\n");
    }
}

// Line n (from 1) without its line end; empty when the file ends before.
QByteArray line(const QList<QByteArray> &lines, int n)
{
    if (n > lines.size())
        return QByteArray();
    QByteArray text = lines.at(n - 1);
    if (text.endsWith('\r'))
        text.chop(1);
    return text;
}

} // namespace

QByteArray ScramblePassword(const QByteArray &plain) { return shifted(plain, 3, 7, +1); }
QByteArray UnscramblePassword(const QByteArray &stored) { return shifted(stored, 3, 7, -1); }
QByteArray ScrambleState(const QByteArray &plain) { return shifted(plain, 13, 22, +1); }
QByteArray UnscrambleState(const QByteArray &stored) { return shifted(stored, 13, 22, -1); }

bool IsStorablePassword(const QString &text)
{
    if (text.isEmpty() || text.size() > PasswordMaxLength)
        return false;
    for (QChar c : text)
        if (c.unicode() < 32 || c.unicode() > 126)
            return false;
    return true;
}

QByteArray ComposePasswordFile(const QByteArray &password, const QByteArray &state, quint32 seed)
{
    const QByteArray storedPassword = ScramblePassword(password);
    FillerRandom random(seed);
    QByteArray file;
    appendFillerLines(&file, &random, PasswordLine - 1);
    file += storedPassword + "\r\n";
    appendFillerLines(&file, &random, StateLine - PasswordLine - 1);
    file += ScrambleState(state) + "\r\n";
    file += storedPassword + "\r\n";
    // 101 - 81 = 20 filler lines close the file after the password copy, which ParsePasswordFile
    // does not read.
    appendFillerLines(&file, &random, PasswordFileLines - PasswordCopyLine);
    return file;
}

StoredProtection ParsePasswordFile(const QByteArray &content)
{
    const QList<QByteArray> lines = content.split('\n');
    StoredProtection stored;
    // The line is cut to 20 bytes before unscrambling and cut at a NUL both before and after,
    // since a shifted byte can become NUL.
    stored.password = uptoNul(UnscramblePassword(uptoNul(line(lines, PasswordLine).left(PasswordMaxLength))));
    stored.state = uptoNul(UnscrambleState(uptoNul(line(lines, StateLine).left(StateMaxLength))));
    // An empty or unprintable result, as from an empty or short file, falls back to the default
    // password; the state gets no such fallback.
    if (!IsStorablePassword(QString::fromLatin1(stored.password)))
        stored.password = DefaultPassword;
    return stored;
}

} // namespace tavex
