#include "util/TextCodec.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <windows.h>

#include <climits>

// The active ANSI code page, through the system's own conversion: Qt's converter for it
// drops bytes that the code page has no character for and writes "?" for characters it
// cannot hold, where a hosts file needs a refusal.

namespace TextCodec {

std::optional<QString> decodeSystem(QByteArrayView bytes, Bom bom)
{
    if (bytes.isEmpty())
        return QString();
    if (GetACP() == CP_UTF8) {
        QStringConverter::Flags flags = QStringConverter::Flag::Stateless;
        if (bom == Bom::Keep)
            flags |= QStringConverter::Flag::ConvertInitialBom;
        QStringDecoder decoder(QStringConverter::Utf8, flags);
        QString text = decoder.decode(bytes);
        if (decoder.hasError())
            return std::nullopt;
        return text;
    }
    if (bytes.size() > INT_MAX)
        return std::nullopt;
    const int inLength = int(bytes.size());
    const int length = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes.data(), inLength, nullptr, 0);
    if (length <= 0)
        return std::nullopt;
    QString text(length, Qt::Uninitialized);
    if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes.data(), inLength,
                            reinterpret_cast<wchar_t*>(text.data()), length) != length)
        return std::nullopt;
    return text;
}

std::optional<QByteArray> encodeSystem(QStringView text)
{
    if (text.isEmpty())
        return QByteArray("");
    if (GetACP() == CP_UTF8) {
        QStringEncoder encoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        QByteArray bytes = encoder.encode(text);
        if (encoder.hasError())
            return std::nullopt;
        return bytes;
    }
    if (text.size() > INT_MAX)
        return std::nullopt;
    const auto* wide = reinterpret_cast<const wchar_t*>(text.utf16());
    const int inLength = int(text.size());
    BOOL usedDefault = FALSE;
    // No best fit: a character the code page cannot hold must not turn into a look-alike.
    const int length =
        WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, inLength, nullptr, 0, nullptr, &usedDefault);
    if (length <= 0 || usedDefault)
        return std::nullopt;
    QByteArray bytes(length, Qt::Uninitialized);
    if (WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, inLength, bytes.data(), length, nullptr,
                            &usedDefault) != length ||
        usedDefault)
        return std::nullopt;
    return bytes;
}

} // namespace TextCodec
