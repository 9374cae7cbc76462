/*
 * Converts strictly between bytes and text in the locale encoding or UTF-8, and splits and
 * rewrites line ends. A process-wide name set by setLocaleEncodingForTesting stands in for the
 * locale encoding. While it is empty, Locale calls go to decodeSystem and encodeSystem; while it
 * is "US-ASCII", a seven-bit check does the work; any other name asks Qt for a converter. An
 * unknown name or an invalid byte or character gives nothing.
 */
#include "util/TextCodec.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>

namespace TextCodec {
namespace {

QByteArray& localeOverride()
{
    // Starts empty, which means the system's encoding.
    static QByteArray name;
    return name;
}

QStringDecoder makeDecoder(Encoding encoding, QStringConverter::Flags flags)
{
    if (encoding == Encoding::Utf8)
        return QStringDecoder(QStringConverter::Utf8, flags);
    return QStringDecoder(localeOverride().constData(), flags);
}

QStringEncoder makeEncoder(Encoding encoding, QStringConverter::Flags flags)
{
    if (encoding == Encoding::Utf8)
        return QStringEncoder(QStringConverter::Utf8, flags);
    return QStringEncoder(localeOverride().constData(), flags);
}

// Qt without ICU (as built for Windows) has no converter for ASCII, the strict seven-bit
// locale that tests set.
bool isAsciiOverride(Encoding encoding)
{
    return encoding == Encoding::Locale && localeOverride() == "US-ASCII";
}

bool isAscii(QByteArrayView bytes)
{
    // True only when every byte is below 0x80; empty input passes.
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) < 0x80; });
}

} // namespace

std::optional<QString> decode(QByteArrayView bytes, Encoding encoding, Bom bom)
{
    if (encoding == Encoding::Locale && localeOverride().isEmpty())
        return decodeSystem(bytes, bom);
    if (isAsciiOverride(encoding)) {
        if (!isAscii(bytes))
            return std::nullopt;
        // Seven-bit bytes map one to one through Latin-1.
        return QString::fromLatin1(bytes);
    }
    // Each call converts on its own; ConvertInitialBom keeps a leading mark as U+FEFF instead of
    // dropping it.
    QStringConverter::Flags flags = QStringConverter::Flag::Stateless;
    if (bom == Bom::Keep)
        flags |= QStringConverter::Flag::ConvertInitialBom;
    QStringDecoder decoder = makeDecoder(encoding, flags);
    if (!decoder.isValid())
        return std::nullopt;
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QByteArrayView withoutUtf8Bom(QByteArrayView bytes)
{
    return bytes.startsWith("\xEF\xBB\xBF") ? bytes.sliced(3) : bytes;
}

std::optional<QByteArray> encode(QStringView text, Encoding encoding)
{
    if (encoding == Encoding::Locale && localeOverride().isEmpty())
        return encodeSystem(text);
    if (isAsciiOverride(encoding)) {
        if (std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x80; }))
            return std::nullopt;
        return text.toLatin1();
    }
    QStringEncoder encoder = makeEncoder(encoding, QStringConverter::Flag::Stateless);
    if (!encoder.isValid())
        return std::nullopt;
    QByteArray bytes = encoder.encode(text);
    if (encoder.hasError())
        return std::nullopt;
    return bytes;
}

QStringList splitLines(QStringView text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    QString line;
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c != u'\n' && c != u'\r')
            continue;
        line = text.sliced(start, i - start).toString();
        line += u'\n';
        lines.append(line);
        // A CR LF pair counts as one line end: "a\r\nb\rc" gives "a\n", "b\n" and "c".
        if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    // Text that ends in a line end adds no empty last line.
    if (start < n)
        lines.append(text.sliced(start).toString());
    return lines;
}

QStringView nativeLineEnd()
{
#ifdef Q_OS_WIN
    return u"\r\n";
#else
    return u"\n";
#endif
}

QString toNativeLineEnds(const QString& text)
{
#ifdef Q_OS_WIN
    QString out = text;
    out.replace(u'\n', QStringLiteral("\r\n"));
    return out;
#else
    return text;
#endif
}

void setLocaleEncodingForTesting(const QByteArray& name)
{
    localeOverride() = name;
}

} // namespace TextCodec
