/*
 * Downloads a text list over HTTP or HTTPS and turns its body into a set of trimmed lines.
 * read_url checks the URL, then runs a GET in a local event loop guarded by an inactivity timer
 * that each sign of progress restarts. It collects the body under a size cap and hands it to
 * decode_list_body. That function inflates the body with gunzip when the response was gzipped
 * (under the same cap), decodes strict UTF-8 and splits the text at LF. Every failure returns an
 * UrlReadResult with ok false and a short error text.
 */
#include "lists/UrlReader.h"

#include "util/TextCodec.h"

#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <zlib.h>

#include <cmath>

namespace {

// Builds a failed result; ok keeps its default of false, so only the error text is set.
UrlReadResult failure(QString error)
{
    UrlReadResult r;
    r.error = std::move(error);
    return r;
}

} // namespace

std::optional<QByteArray> gunzip(const QByteArray& compressed, qsizetype maxOutput)
{
    QByteArray out;
    // An empty body counts as a successful empty output and never reaches zlib.
    if (compressed.isEmpty())
        return out;

    z_stream zs{};
    // Adding 16 to MAX_WBITS makes zlib expect a gzip header and trailer rather than a zlib or raw
    // deflate stream.
    if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK)
        return std::nullopt;
    // zlib's input pointer is non-const, but inflate only reads through it.
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.constData()));
    zs.avail_in = static_cast<uInt>(compressed.size());

    char chunk[64 * 1024];
    bool ok = false;
    while (true) {
        zs.next_out = reinterpret_cast<Bytef*>(chunk);
        zs.avail_out = sizeof chunk;
        const int rc = inflate(&zs, Z_NO_FLUSH);
        const qsizetype produced = qsizetype(sizeof chunk) - zs.avail_out;
        // The size is checked before appending, so the output never exceeds maxOutput; breaking
        // here leaves ok false.
        if (out.size() + produced > maxOutput)
            break;
        out.append(chunk, produced);
        // Z_OK means inflate may have more output, so the loop runs again with a fresh chunk.
        if (rc == Z_OK)
            continue;
        if (rc != Z_STREAM_END)
            break; // bad data, or a member cut short
        // After a complete member, bytes that start like another member must be one.
        // Anything else is trailing garbage (padding some servers add), which gzip
        // readers ignore; it is never inflated, so it cannot add to the output.
        const bool another =
            zs.avail_in > 0 && zs.next_in[0] == 0x1f && (zs.avail_in < 2 || zs.next_in[1] == 0x8b);
        // A lone 0x1f as the last byte counts as a new member; inflating that member then fails as
        // truncated.
        if (!another) {
            ok = true;
            break;
        }
        // inflateReset starts the next member at the current input position.
        inflateReset(&zs);
    }
    // The zlib state is released on every path taken after a successful init.
    inflateEnd(&zs);
    if (!ok)
        return std::nullopt;
    return out;
}

UrlReadResult read_url(const QString& urlText, double timeout, QEventLoop::ProcessEventsFlags loopFlags)
{
    const QString trimmed = urlText.trimmed();
    // StrictMode makes malformed URL text invalid instead of silently correcting it.
    const QUrl url(trimmed, QUrl::StrictMode);
    if (trimmed.isEmpty() || !url.isValid())
        return failure(QStringLiteral("invalid URL"));
    const QString scheme = url.scheme();
    if (scheme != u"http" && scheme != u"https")
        return failure(QStringLiteral("unsupported URL scheme"));
    if (url.host().isEmpty())
        return failure(QStringLiteral("URL without host"));

    // The local static runs once per process, so the system proxy setting is applied before the
    // first request only.
    static const bool proxySetUp = [] {
        QNetworkProxyFactory::setUseSystemConfiguration(true);
        return true;
    }();
    Q_UNUSED(proxySetUp);

    QNetworkAccessManager nam;
    QNetworkRequest request(url);
    request.setRawHeader("Accept-Encoding", "gzip");
    // Redirects that would go from https to http are not followed, and at most 30 redirects are
    // allowed.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(30);

    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    // The timeout is rounded up to whole milliseconds with a floor of 1: 3.5 s gives 3500 ms, and
    // 0.0004 s gives 1 ms.
    timer.setInterval(std::max(1, static_cast<int>(std::ceil(timeout * 1000.0))));

    QNetworkReply* reply = nam.get(request);
    QByteArray body;
    bool timedOut = false;
    bool tooLarge = false;

    // Each progress signal restarts the single-shot timer, so the timeout bounds each silent wait
    // rather than the whole transfer.
    const auto restart = [&timer] { timer.start(); };
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        // Aborting makes the reply finish, which ends the loop through the finished connection.
        reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        body += reply->readAll();
        // The size is checked as data arrives, so an oversized download stops early instead of
        // being read in full.
        if (body.size() > kMaxListBytes) {
            tooLarge = true;
            reply->abort();
            return;
        }
        restart();
    });
    QObject::connect(reply, &QNetworkReply::redirected, &loop, [&] {
        // Bytes received before a redirect are dropped, so only the final response's body remains.
        body.clear();
        restart();
    });
    QObject::connect(reply, &QNetworkReply::socketStartedConnecting, &loop, restart);
    QObject::connect(reply, &QNetworkReply::requestSent, &loop, restart);
    QObject::connect(reply, &QNetworkReply::encrypted, &loop, restart);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, restart);
    QObject::connect(reply, &QNetworkReply::downloadProgress, &loop, restart);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);

    timer.start();
    // The loop is skipped when the reply has already finished, since no later finished signal
    // would end it.
    if (!reply->isFinished())
        loop.exec(loopFlags);
    timer.stop();
    // After a timeout or an oversize abort the body is not read further; otherwise any bytes still
    // buffered are collected.
    if (!timedOut && !tooLarge)
        body += reply->readAll();

    // All values needed from the reply are read before it is deleted.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError netError = reply->error();
    const QString netErrorText = reply->errorString();
    const bool gzipped = reply->rawHeader("Content-Encoding") == "gzip";
    delete reply;

    if (timedOut)
        return failure(QStringLiteral("timed out (no data for %1 s)").arg(timeout));
    if (tooLarge)
        return failure(QStringLiteral("response too large"));
    // Timeouts and oversize are checked first because each abort also sets a network error. A
    // non-2xx status is reported before the network error so that the message names the status.
    if (status.isValid() && (status.toInt() < 200 || status.toInt() > 299))
        return failure(QStringLiteral("HTTP status %1").arg(status.toInt()));
    if (netError != QNetworkReply::NoError)
        return failure(netErrorText);
    // A reply without a network error but also without an HTTP status is still rejected.
    if (!status.isValid())
        return failure(QStringLiteral("no HTTP status"));

    return decode_list_body(body, gzipped);
}

UrlReadResult decode_list_body(const QByteArray& body, bool gzipped, qsizetype maxBytes)
{
    // The compressed size is capped too, and the same limit is passed to gunzip for the inflated
    // size.
    if (body.size() > maxBytes)
        return failure(QStringLiteral("response too large"));
    std::optional<QByteArray> plain;
    if (gzipped) {
        plain = gunzip(body, maxBytes);
        if (!plain)
            return failure(QStringLiteral("bad gzip data"));
    }

    const std::optional<QString> text = TextCodec::decode(plain ? *plain : body, TextCodec::Encoding::Utf8);
    if (!text)
        return failure(QStringLiteral("invalid UTF-8"));

    UrlReadResult result;
    result.ok = true;
    // Lines are split at LF and trimmed, so a CR before the LF disappears. Empty parts are kept:
    // "a\r\nb\n" gives {"a", "b", ""}.
    for (QStringView line : QStringView(*text).split(u'\n'))
        result.lines.insert(line.trimmed().toString());
    return result;
}
