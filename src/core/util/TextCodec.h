#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

// Strict text decoding and encoding for the files the program reads and writes: the
// system's locale encoding (on Windows the active ANSI code page) and UTF-8.
namespace TextCodec {

enum class Encoding
{
    Locale,
    Utf8
};

enum class Bom
{
    Keep, // a byte-order mark at the start becomes U+FEFF
    Skip
};

// Nothing when the bytes are not valid in the encoding.
std::optional<QString> decode(QByteArrayView bytes, Encoding encoding, Bom bom = Bom::Keep);

// `bytes` without a UTF-8 byte-order mark at the start, if they have one. Address lists
// drop it before decoding, whatever the locale encoding: kept, it would stick to the
// first address.
QByteArrayView withoutUtf8Bom(QByteArrayView bytes);

// Nothing when some character has no form in the encoding. Never writes a byte-order mark
// of its own (a leading U+FEFF in the text is written like any other character).
std::optional<QByteArray> encode(QStringView text, Encoding encoding);

// Splits at CR LF, LF and lone CR. Each line ends with a single LF, except a last line
// that had no line end. An empty text gives no lines.
QStringList splitLines(QStringView text);

// The platform's text line end: "\r\n" on Windows, "\n" elsewhere.
QStringView nativeLineEnd();

// Every LF of the text becomes the platform's text line end.
QString toNativeLineEnds(const QString& text);

// Tests stand in another locale encoding (for example "US-ASCII", which rejects the bytes
// of UTF-8) by its name; an empty name restores the system's.
void setLocaleEncodingForTesting(const QByteArray& name);

// The system's locale encoding, strictly (TextCodec_posix.cpp, TextCodec_win.cpp): nothing
// for bytes that are not valid in it, or for text that has no form in it.
std::optional<QString> decodeSystem(QByteArrayView bytes, Bom bom);
std::optional<QByteArray> encodeSystem(QStringView text);

} // namespace TextCodec
