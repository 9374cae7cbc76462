/*
 * Reads a local list file as raw bytes and drops a UTF-8 byte-order mark. It then decodes the text
 * in the locale encoding, with UTF-8 as a fallback for the import path only, and splits it into
 * lines. Each failure is reported as a status together with a message. dropped_file_path turns a
 * drop's text into the path that read_dropped_file is then given.
 */
#include "lists/ListFile.h"

#include "util/TextCodec.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace {

// `error` is written without a null check, so callers must pass a valid pointer.
std::optional<QByteArray> readWholeFile(const QString& path, QString* error)
{
    // A folder gets its own message here, before any attempt to open it.
    if (QFileInfo(path).isDir()) {
        *error = QStringLiteral("Is a directory");
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return std::nullopt;
    }
    QByteArray bytes = file.readAll();
    // A read that fails partway is reported as unreadable instead of returning partial bytes.
    if (file.error() != QFileDevice::NoError) {
        *error = file.errorString();
        return std::nullopt;
    }
    return bytes;
}

ListFileResult readList(const QString& path, bool utf8Fallback)
{
    ListFileResult result;
    const std::optional<QByteArray> bytes = readWholeFile(path, &result.error);
    if (!bytes) {
        result.status = ListFileResult::Status::Unreadable;
        return result;
    }
    // The mark is removed before either decode, so the locale attempt never sees it either.
    const QByteArrayView body = TextCodec::withoutUtf8Bom(*bytes);
    std::optional<QString> text = TextCodec::decode(body, TextCodec::Encoding::Locale);
    if (!text && utf8Fallback)
        text = TextCodec::decode(body, TextCodec::Encoding::Utf8);
    if (!text) {
        result.status = ListFileResult::Status::BadEncoding;
        result.error = utf8Fallback ? QStringLiteral("not valid in the locale encoding nor in UTF-8")
                                    : QStringLiteral("not valid in the locale encoding");
        return result;
    }
    result.lines = TextCodec::splitLines(*text);
    return result;
}

} // namespace

ListFileResult read_import_file(const QString& path)
{
    return readList(path, true);
}

ListFileResult read_dropped_file(const QString& path)
{
    return readList(path, false);
}

std::optional<QString> dropped_file_path(const QString& dropText)
{
    const QString text = dropText.trimmed();
    // A line break in the text means several URLs or plain text, so it is turned away before
    // parsing.
    if (text.isEmpty() || text.contains(u'\n') || text.contains(u'\r'))
        return std::nullopt;
    const QUrl url(text);
    if (!url.isValid() || !url.isLocalFile())
        return std::nullopt;
    QString path = url.toLocalFile();
    if (path.isEmpty())
        return std::nullopt;
    return path;
}
