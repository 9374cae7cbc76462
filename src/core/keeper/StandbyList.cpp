/*
 * Keeps the standby list: the fastest addresses from a full speed test, saved as JSON in the
 * keeper's folder. fromResults and fromJson both pass their entries through the same
 * filter-and-rank step, so a list is ranked the same way whether it comes from a test or from a
 * file. save writes toJson's text through KeeperFolder, and load reads the file back through
 * fromJson.
 */
#include "keeper/StandbyList.h"

#include "ip/IpAddress.h"
#include "keeper/KeeperFolder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace {

// fromJson rejects any file whose format is not exactly this value.
constexpr int kFormat = 1;

bool usable(const StandbyAddress& a)
{
    // An entry counts only if its mean is finite and at least zero and its text parses as an IP
    // address. An address read from JSON that is not a string comes through as empty text and is
    // dropped here.
    return std::isfinite(a.mean) && a.mean >= 0 && IpAddress::fromString(a.ip).has_value();
}

// Fastest first, each address once (its fastest time), at most kMax; equal times keep
// their order.
QList<StandbyAddress> fastest(QList<StandbyAddress> addresses)
{
    // Filtering comes before sorting, so the dereference of the parsed address below cannot see an
    // unparsable one.
    addresses.removeIf([](const StandbyAddress& a) { return !usable(a); });
    std::stable_sort(addresses.begin(), addresses.end(),
                     [](const StandbyAddress& a, const StandbyAddress& b) { return a.mean < b.mean; });
    QList<StandbyAddress> out;
    QList<IpAddress> seen;
    // After the sort, the first time an address appears is its fastest one. Duplicates are
    // compared as parsed IpAddress values, not as text. `seen` never holds more than kMax entries,
    // so the linear search stays cheap.
    for (const StandbyAddress& a : std::as_const(addresses)) {
        const IpAddress ip = *IpAddress::fromString(a.ip);
        if (seen.contains(ip))
            continue;
        seen.append(ip);
        out.append(a);
        if (out.size() == StandbyList::kMax)
            break;
    }
    return out;
}

} // namespace

QStringList StandbyList::ips() const
{
    QStringList out;
    for (const StandbyAddress& a : addresses)
        out.append(a.ip);
    return out;
}

StandbyList StandbyList::fromResults(const QString& host, const QList<StandbyAddress>& passed,
                                     const QDateTime& time)
{
    StandbyList list;
    list.host = host;
    // Stored in UTC, so toJson and fromJson agree whatever zone the caller used.
    list.time = time.toUTC();
    list.addresses = fastest(passed);
    return list;
}

QByteArray StandbyList::toJson() const
{
    QJsonArray list;
    for (const StandbyAddress& a : addresses)
        list.append(QJsonObject{{QStringLiteral("address"), a.ip}, {QStringLiteral("mean"), a.mean}});
    const QJsonObject root{{QStringLiteral("format"), kFormat},
                           {QStringLiteral("host"), host},
                           {QStringLiteral("time"), time.toUTC().toString(Qt::ISODateWithMs)},
                           {QStringLiteral("addresses"), list}};
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

std::optional<StandbyList> StandbyList::fromJson(const QByteArray& json)
{
    QJsonParseError e{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &e);
    if (e.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject root = doc.object();
    // The format, a string host and an addresses array must all be present. A missing format reads
    // as 0 and fails this check.
    if (root.value(QLatin1String("format")).toInt() != kFormat ||
        !root.value(QLatin1String("host")).isString() || !root.value(QLatin1String("addresses")).isArray())
        return std::nullopt;
    StandbyList list;
    list.host = root.value(QLatin1String("host")).toString();
    list.time = QDateTime::fromString(root.value(QLatin1String("time")).toString(), Qt::ISODateWithMs);
    if (!list.time.isValid())
        return std::nullopt;
    QList<StandbyAddress> read;
    for (const QJsonValue& v : root.value(QLatin1String("addresses")).toArray()) {
        const QJsonObject o = v.toObject();
        const QJsonValue mean = o.value(QLatin1String("mean"));
        // Entries whose mean is not a number are skipped. The rest are filtered, deduplicated and
        // cut to kMax by fastest.
        if (!mean.isDouble())
            continue;
        read.append({o.value(QLatin1String("address")).toString(), mean.toDouble()});
    }
    list.addresses = fastest(read);
    return list;
}

// A missing or unreadable file gives KeeperFolder's reason. A file that is there but does not
// parse gives its own message naming the path. Both give an empty list.
StandbyList StandbyList::load(const QString& folder, QString* error)
{
    QString why;
    const std::optional<QByteArray> bytes = KeeperFolder::read(folder, fileName(), kMaxFileBytes, &why);
    if (!bytes) {
        if (error)
            *error = why;
        return {};
    }
    std::optional<StandbyList> list = fromJson(*bytes);
    if (!list) {
        if (error)
            *error = QStringLiteral("not a standby list: ") + folder + u'/' + fileName();
        return {};
    }
    return *list;
}

QString StandbyList::save(const QString& folder) const
{
    return KeeperFolder::store(folder, fileName(), toJson());
}
