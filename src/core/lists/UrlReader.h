#pragma once

#include <QByteArray>
#include <QEventLoop>
#include <QSet>
#include <QString>

#include <optional>

// Upper bound of a list body, compressed or not (the largest lists are about 1 MB).
inline constexpr qsizetype kMaxListBytes = 64 * 1024 * 1024;

// Outcome of read_url: the distinct lines of the downloaded text, or why it failed.
// Callers treat every failure alike; `error` is for tests and diagnostics.
struct UrlReadResult
{
    bool ok = false;
    QSet<QString> lines;
    QString error;
};

// Blocking download of a plain-text list, one entry per line.
//
// GET with "Accept-Encoding: gzip" as the only added header; redirects followed (never
// from https to http); the system's proxy settings; certificate verification. `timeout`
// (seconds) bounds connecting and each wait for data, not the whole transfer. A final
// status outside 2xx fails. The body is gunzipped only when "Content-Encoding" is
// exactly "gzip", split at LF, decoded as strict UTF-8 (one bad sequence fails the
// call) and each line stripped of white space at both ends. Only http and https URLs are
// fetched; white space around the URL is ignored.
//
// It runs a local event loop on the calling thread until the transfer ends. `loopFlags`
// chooses what that loop handles: by default the GUI keeps painting but takes no user
// input meanwhile.
UrlReadResult read_url(const QString& url, double timeout,
                       QEventLoop::ProcessEventsFlags loopFlags = QEventLoop::ExcludeUserInputEvents);

// The body of a finished download turned into its lines, as read_url does: gunzipped when
// `gzipped` (the response said "Content-Encoding: gzip"), strict UTF-8, split at LF, each
// line stripped. A body, or its inflated form, larger than `maxBytes` fails.
UrlReadResult decode_list_body(const QByteArray& body, bool gzipped, qsizetype maxBytes = kMaxListBytes);

// Inflates a complete gzip body (several members in a row are allowed; bytes after a member
// that do not start like another one are ignored). Nothing on bad or truncated data, or
// when the output would exceed `maxOutput` bytes.
std::optional<QByteArray> gunzip(const QByteArray& compressed, qsizetype maxOutput);
