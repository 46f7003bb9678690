// The writer: a document's sections and items, in their order, as the
// lines of a .cfg file.

#include "config/IniWriter.h"

#include "platform/Files.h"

namespace tavex {

namespace {

void appendItem(QByteArray &out, const IniItem &item)
{
    if (item.value.size() <= IniDocument::MaxPieceLength) {
        out += item.key;
        out += " = ";
        if (item.quoted)
            out += '"';
        out += item.value;
        if (item.quoted)
            out += '"';
        out += "\r\n";
        return;
    }
    // A long value goes out as numbered pieces, each quoted so that blanks
    // and quotes at a piece's edges survive the reader.
    int number = 1;
    for (qsizetype pos = 0; pos < item.value.size(); pos += IniDocument::MaxPieceLength, ++number) {
        out += item.key;
        out += " Line";
        out += QByteArray::number(number).rightJustified(4, '0');
        out += " = \"";
        out += item.value.mid(pos, IniDocument::MaxPieceLength);
        out += "\"\r\n";
    }
}

} // namespace

QByteArray formatIni(const IniDocument &document)
{
    QByteArray out;
    for (int section = 0; section < document.sectionCount(); ++section) {
        out += '[';
        out += document.sectionName(section);
        out += "]\r\n";
        for (const IniItem &item : document.items(section))
            appendItem(out, item);
        out += "\r\n";
    }
    return out;
}

bool writeIniFile(const QString &path, const IniDocument &document, QString *error)
{
    return platform::replaceFile(path, formatIni(document), error);
}

} // namespace tavex
