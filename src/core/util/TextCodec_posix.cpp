/*
 * Converts through Qt's converter for the system locale and gives nothing whenever that converter
 * reports an error.
 */
#include "util/TextCodec.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace TextCodec {

std::optional<QString> decodeSystem(QByteArrayView bytes, Bom bom)
{
    QStringConverter::Flags flags = QStringConverter::Flag::Stateless;
    if (bom == Bom::Keep)
        flags |= QStringConverter::Flag::ConvertInitialBom;
    // ConvertInitialBom keeps a leading byte-order mark as U+FEFF instead of dropping it.
    QStringDecoder decoder(QStringConverter::System, flags);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

std::optional<QByteArray> encodeSystem(QStringView text)
{
    QStringEncoder encoder(QStringConverter::System, QStringConverter::Flag::Stateless);
    QByteArray bytes = encoder.encode(text);
    if (encoder.hasError())
        return std::nullopt;
    return bytes;
}

} // namespace TextCodec
