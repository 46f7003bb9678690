// The password file "pwprt.zip": a plain text file of 101 CR LF lines
// that holds the operator password and the protection state, both
// scrambled, between lines of random filler. Only the format lives here;
// reading and writing the file is the caller's.
#pragma once

#include <QByteArray>
#include <QString>

namespace tavex {

inline constexpr char PasswordFileName[] = "pwprt.zip";
inline constexpr char DefaultPassword[] = "5724906183";
inline constexpr int PasswordMaxLength = 20;
inline constexpr int StateMaxLength = 3;
inline constexpr char StateOn[] = "ON";
inline constexpr char StateOff[] = "OFF";

// Line numbers (from 1) and the length of the file.
inline constexpr int PasswordLine = 37;
inline constexpr int StateLine = 80;
inline constexpr int PasswordCopyLine = 81;
inline constexpr int PasswordFileLines = 101;

// Scrambling of character i (from 0), on 8-bit characters modulo 256:
// password + 3*i + 7, state + 13*i + 22. "abc" is stored as "hlp".
QByteArray ScramblePassword(const QByteArray &plain);
QByteArray UnscramblePassword(const QByteArray &stored);
QByteArray ScrambleState(const QByteArray &plain);
QByteArray UnscrambleState(const QByteArray &stored);

// Whether a text can be a password: 1 to 20 printable ASCII characters
// (32 to 126). Their stored form lies between 39 and 190 and so never holds
// a line end or a NUL.
bool IsStorablePassword(const QString &text);

// The whole file for a storable password and a state text: 36 filler
// lines, the scrambled password, 42 filler lines, the scrambled state, the
// scrambled password again and 20 filler lines, each ended by CR LF.
// Filler lines of 0 to 18 characters '!' to '}' come from a generator
// started with `seed`: the same seed gives the same file.
QByteArray ComposePasswordFile(const QByteArray &password, const QByteArray &state, quint32 seed);

struct StoredProtection {
    QByteArray password; // plain, 1 to 20 printable ASCII characters
    QByteArray state;    // plain, up to 3 characters; anything but "OFF" is on
};

// Reads the password from line 37 (cut to 20 characters) and the state
// from line 80 (cut to 3), each up to a NUL, and unscrambles them. A line
// the file does not reach reads as empty: a missing state means protection
// on. A password the panels could not have stored (none, or one with
// characters that cannot be typed) gives the default password, so that a
// damaged file never unlocks with an empty entry.
StoredProtection ParsePasswordFile(const QByteArray &content);

} // namespace tavex
