// The stored form of a .cfg file: its sections and their items in file
// order, each found by its name. IniReader.h fills a document from file
// text, IniWriter.h turns it back into file text, IniValues.h holds the
// value formats that the typed getters and puts below use.
#pragma once

#include "config/IniValues.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <vector>

namespace tavex {

// One "key = value" item. The value stands as in the file: escaped text or
// a number, without the surrounding quotes, long values already joined.
struct IniItem {
    QByteArray key;
    QByteArray value;
    bool quoted = false; // written between double quotation marks
};

class IniDocument
{
public:
    // A file line is cut after this many bytes when read; no written line
    // is longer.
    static constexpr int MaxLineLength = 1024;
    // Escaped text values longer than this are written as numbered pieces
    // of this length.
    static constexpr int MaxPieceLength = 80;
    // Longest section name or key the puts accept, so that every written
    // line stays well inside MaxLineLength.
    static constexpr int MaxNameLength = 256;

    // Section names and keys are matched without regard to ASCII letter
    // case and surrounding blanks: this is the form they are matched in.
    static QByteArray foldName(QByteArray name);

    // --- Sections ---------------------------------------------------------
    // Sections are numbered from 0 in file order; a number stays valid for
    // the document's lifetime. sectionName() and items() give them as they
    // stand in the file, for the writer.
    int sectionCount() const { return int(m_sections.size()); }
    QByteArray sectionName(int section) const { return m_sections[size_t(section)].name; }
    const std::vector<IniItem> &items(int section) const { return m_sections[size_t(section)].items; }
    QStringList sectionNames() const;
    bool hasSection(const QString &section) const { return sectionIndex(section) >= 0; }
    // The section's number, or -1 when there is none.
    int sectionIndex(const QString &section) const;
    // The section's number, after adding it (without items) at the end when
    // it is new; -1 when the name is one the puts refuse.
    int addSection(const QString &section);

    // --- Typed reading ----------------------------------------------------
    // By section number (-1 finds nothing) or by section name.
    // Text items, unescaped and cut at the first zero byte. An item whose
    // value is empty between quotes ("") is Found with an empty text.
    IniRead getString(int section, const QString &key, QString *out) const;
    IniRead getBytes(int section, const QString &key, QByteArray *out) const;
    // Numbers. An empty value counts as Missing; anything that is not a
    // whole number of the type is Invalid and leaves *out unchanged.
    IniRead getInt(int section, const QString &key, qint32 *out) const;
    IniRead getDouble(int section, const QString &key, double *out) const;
    IniRead getString(const QString &section, const QString &key, QString *out) const;
    IniRead getBytes(const QString &section, const QString &key, QByteArray *out) const;
    IniRead getInt(const QString &section, const QString &key, qint32 *out) const;
    IniRead getDouble(const QString &section, const QString &key, double *out) const;

    // --- Typed writing ----------------------------------------------------
    // Each put adds the item at the end of its section (the section is
    // created at the end when it is new) or, when the key is already there,
    // replaces its spelling and value in place. They return false and
    // change nothing when the section number is not one of this document,
    // or when the section name or key could not be read back from a file:
    // empty, longer than MaxNameLength, with surrounding blanks, with a
    // line break or zero byte, or (keys only) with an equals sign or a
    // leading '[' or ';'.
    bool putString(int section, const QString &key, const QString &text);
    bool putBytes(int section, const QString &key, const QByteArray &text); // 8-bit text as is
    bool putInt(int section, const QString &key, qint32 value);
    bool putUInt16(int section, const QString &key, quint16 value);
    bool putDouble(int section, const QString &key, double value);
    bool putString(const QString &section, const QString &key, const QString &text);
    bool putBytes(const QString &section, const QString &key, const QByteArray &text);
    bool putInt(const QString &section, const QString &key, qint32 value);
    bool putUInt16(const QString &section, const QString &key, quint16 value);
    bool putDouble(const QString &section, const QString &key, double value);

    // --- Adding what a file holds, for the reader -------------------------
    // Adds a section at the end unless one of that name is there; returns
    // its number, or -1 when it was there.
    int insertSection(QByteArrayView name);
    // Adds an item at the end of the section unless its key is there;
    // returns its position in items(section), or -1 when the key was there.
    int insertItem(int section, const IniItem &item);
    IniItem &item(int section, int position) { return m_sections[size_t(section)].items[size_t(position)]; }

private:
    struct Section {
        QByteArray name;
        std::vector<IniItem> items;
        QHash<QByteArray, int> itemIndex; // folded key -> position in items
    };

    const IniItem *findItem(int section, const QString &key) const;
    // A put, once the value is in file form.
    bool put(int section, const QString &key, const QByteArray &value, bool quoted);

    std::vector<Section> m_sections;
    QHash<QByteArray, int> m_sectionIndex; // folded name -> position in m_sections
};

} // namespace tavex
