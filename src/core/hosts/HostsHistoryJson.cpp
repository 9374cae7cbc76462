/*
 * Turns versions into the JSON objects printed by the history command, and parses that whole
 * document back into a Listing. parse() is all or nothing: one malformed version makes it return
 * nullopt. Each parsed version takes its path from the top-level "hosts_file", since the version
 * objects carry none.
 */
#include "hosts/HostsHistoryJson.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace HostsHistoryJson {

QString timeText(const QDateTime& time)
{
    // Whole seconds only: the milliseconds kept in version files are dropped, so a round trip
    // through parse() loses them.
    return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
}

QJsonObject versionObject(const HostsVersion& v)
{
    return {
        // A JSON integer, exact for every 64-bit number (a double is exact to 2^53 only).
        {QStringLiteral("version"), v.id},
        {QStringLiteral("time"), timeText(v.time)},
        {QStringLiteral("change"), v.change},
        {QStringLiteral("size"), double(v.before.size())},
        {QStringLiteral("after_size"), double(v.afterSize)},
        {QStringLiteral("after_sha256"), QString::fromLatin1(v.afterSha256.toHex())},
        {QStringLiteral("text_base64"), QString::fromLatin1(v.before.toBase64())},
    };
}

std::optional<Listing> parse(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject root = doc.object();
    if (!root.value(QLatin1String("versions")).isArray())
        return std::nullopt;
    Listing out;
    out.hostsFile = root.value(QLatin1String("hosts_file")).toString();
    for (const QJsonValue& value : root.value(QLatin1String("versions")).toArray()) {
        const QJsonObject o = value.toObject();
        HostsVersion v;
        v.id = o.value(QLatin1String("version")).toInteger();
        // Qt::ISODate reads the "Z" form that timeText() writes.
        v.time = QDateTime::fromString(o.value(QLatin1String("time")).toString(), Qt::ISODate);
        v.change = o.value(QLatin1String("change")).toString();
        v.path = out.hostsFile;
        // AbortOnBase64DecodingErrors makes invalid characters fail the result instead of being
        // skipped, which the !text check below catches.
        const QByteArray::FromBase64Result text =
            QByteArray::fromBase64Encoding(o.value(QLatin1String("text_base64")).toString().toLatin1(),
                                           QByteArray::AbortOnBase64DecodingErrors);
        v.afterSize = qint64(o.value(QLatin1String("after_size")).toDouble(-1));
        v.afterSha256 = QByteArray::fromHex(o.value(QLatin1String("after_sha256")).toString().toLatin1());
        // Nothing here hashes the before text, so the size comparison is the only check that it
        // came through whole. For example, "size": 10 with base64 decoding to 9 bytes rejects the
        // document.
        if (v.id <= 0 || !v.time.isValid() || !text || v.afterSize < 0 || v.afterSha256.size() != 32 ||
            qint64(o.value(QLatin1String("size")).toDouble(-1)) != text.decoded.size())
            return std::nullopt;
        v.before = text.decoded;
        out.versions.append(std::move(v));
    }
    return out;
}

} // namespace HostsHistoryJson
