// The 8-bit text of the station's own files (configuration files, the list
// of recent addresses) and its conversion to and from Qt text.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace tavex::platform {

// On Windows the system code page both ways. Elsewhere UTF-8, and a text
// that is not valid UTF-8 (an old file from a Western code page) is read
// as Latin-1 so that its accented letters still show.
QString decodeFileText(QByteArrayView bytes);
QByteArray encodeFileText(const QString &text);

} // namespace tavex::platform
