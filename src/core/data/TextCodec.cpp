/*
 * Converts between QString and GBK bytes with Qt's codecs, falling back to the local 8-bit
 * encoding when no GBK codec exists.
 */
#include "core/data/TextCodec.h"

#include <QStringDecoder>
#include <QStringEncoder>

QByteArray ToGbk(const QString& text)
{
    QStringEncoder enc("GBK");
    if (!enc.isValid())
        return text.toLocal8Bit();
    QByteArray out = enc.encode(text);
    return out;
}

QString FromGbk(const QByteArray& bytes)
{
    QStringDecoder dec("GBK");
    if (!dec.isValid())
        return QString::fromLocal8Bit(bytes);
    QString out = dec.decode(bytes);
    return out;
}
