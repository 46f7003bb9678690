#include "platform/TextCodec.h"

#include <QStringDecoder>

namespace tavex::platform {

#ifdef Q_OS_WIN
QString decodeFileText(QByteArrayView bytes) { return QString::fromLocal8Bit(bytes); }
QByteArray encodeFileText(const QString &text) { return text.toLocal8Bit(); }
#else
QString decodeFileText(QByteArrayView bytes)
{
    // A leading U+FEFF inside a value is data, not a byte-order mark.
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString text = utf8(bytes);
    if (!utf8.hasError())
        return text;
    return QString::fromLatin1(bytes);
}
QByteArray encodeFileText(const QString &text) { return text.toUtf8(); }
#endif

} // namespace tavex::platform
