/*
 * Maps keeper runs to and from JSON objects, one per record line. The two tables pair each enum
 * value with its name, and the four name functions search them linearly in either direction.
 * toJson writes every field; fromJson rejects a line only when its time, outcome or reason cannot
 * be read, and fills empty or zero values for anything else that is missing or of the wrong type.
 */
#include "keeper/KeeperRun.h"

#include <QJsonArray>

#include <array>
#include <cmath>
#include <utility>

namespace {

// Names must be unique: outcomeFromName returns the first entry whose name matches.
constexpr std::array<std::pair<KeeperRun::Outcome, QLatin1String>, 10> kOutcomes{{
    {KeeperRun::Outcome::Kept, QLatin1String("kept")},
    {KeeperRun::Outcome::Switched, QLatin1String("switched")},
    {KeeperRun::Outcome::Pinned, QLatin1String("pinned")},
    {KeeperRun::Outcome::AlreadyPinned, QLatin1String("already-pinned")},
    {KeeperRun::Outcome::NonePassed, QLatin1String("none-passed")},
    {KeeperRun::Outcome::WriteFailed, QLatin1String("write-failed")},
    {KeeperRun::Outcome::WriteReverted, QLatin1String("write-reverted")},
    {KeeperRun::Outcome::Failed, QLatin1String("failed")},
    {KeeperRun::Outcome::Interrupted, QLatin1String("interrupted")},
    {KeeperRun::Outcome::WouldPin, QLatin1String("would-pin")},
}};

// None maps to the empty name, so a record with no "reason" key, which reads as an empty string,
// gets Reason::None.
constexpr std::array<std::pair<KeeperRun::Reason, QLatin1String>, 4> kReasons{{
    {KeeperRun::Reason::None, QLatin1String("")},
    {KeeperRun::Reason::PinFailed, QLatin1String("pin-failed")},
    {KeeperRun::Reason::PinSlow, QLatin1String("pin-slow")},
    {KeeperRun::Reason::PinMissing, QLatin1String("pin-missing")},
}};

QJsonValue seconds(const std::optional<double>& mean)
{
    return mean ? QJsonValue(*mean) : QJsonValue(QJsonValue::Null);
}

std::optional<double> secondsFrom(const QJsonValue& v)
{
    // A mean must be a finite number of zero or more; a string, null, a negative or an infinite
    // value reads as no mean, which for the before probe means it did not pass.
    if (!v.isDouble() || !std::isfinite(v.toDouble()) || v.toDouble() < 0)
        return std::nullopt;
    return v.toDouble();
}

QJsonObject counts(int tested, int passed)
{
    return {{QStringLiteral("tested"), tested}, {QStringLiteral("passed"), passed}};
}

} // namespace

QLatin1String KeeperRun::outcomeName(Outcome outcome)
{
    for (const auto& [o, name] : kOutcomes) {
        if (o == outcome)
            return name;
    }
    // A value missing from the table is named "failed".
    return QLatin1String("failed");
}

std::optional<KeeperRun::Outcome> KeeperRun::outcomeFromName(QStringView name)
{
    for (const auto& [o, n] : kOutcomes) {
        if (name == n)
            return o;
    }
    return std::nullopt;
}

QLatin1String KeeperRun::reasonName(Reason reason)
{
    for (const auto& [r, name] : kReasons) {
        if (r == reason)
            return name;
    }
    return QLatin1String("");
}

std::optional<KeeperRun::Reason> KeeperRun::reasonFromName(QStringView name)
{
    for (const auto& [r, n] : kReasons) {
        if (name == n)
            return r;
    }
    return std::nullopt;
}

bool KeeperRun::healthy() const
{
    return outcome == Outcome::Kept || outcome == Outcome::Switched || outcome == Outcome::Pinned ||
           outcome == Outcome::AlreadyPinned;
}

QJsonObject KeeperRun::toJson() const
{
    QJsonObject o;
    // Stored in UTC with milliseconds, the same format fromJson parses back.
    o.insert(QStringLiteral("time"), time.toUTC().toString(Qt::ISODateWithMs));
    o.insert(QStringLiteral("duration_ms"), double(durationMs));
    o.insert(QStringLiteral("hosts_file"), hostsFile);
    o.insert(QStringLiteral("hosts"), QJsonArray::fromStringList(hosts));
    o.insert(QStringLiteral("outcome"), outcomeName(outcome));
    o.insert(QStringLiteral("reason"), reasonName(reason));
    if (before) {
        QJsonObject b{{QStringLiteral("address"), before->address},
                      {QStringLiteral("passed"), before->passed()},
                      {QStringLiteral("mean"), seconds(before->mean)}};
        if (!before->kind.isEmpty())
            b.insert(QStringLiteral("kind"), before->kind);
        o.insert(QStringLiteral("before"), b);
    } else {
        o.insert(QStringLiteral("before"), QJsonValue::Null);
    }
    // An empty address is written as null, and null reads back as an empty string.
    o.insert(QStringLiteral("address"),
             address.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(address));
    o.insert(QStringLiteral("mean"), seconds(mean));
    o.insert(QStringLiteral("noticed"), QJsonArray::fromStringList(noticed));
    o.insert(QStringLiteral("standbys"), counts(standbysTested, standbysPassed));
    o.insert(QStringLiteral("candidates"), counts(candidatesTested, candidatesPassed));
    // qint64 fields go through double, which holds integers exactly only up to 2^53.
    o.insert(QStringLiteral("version"), double(version));
    o.insert(QStringLiteral("detail"), detail);
    o.insert(QStringLiteral("file_sha256"), QString::fromLatin1(fileSha256));
    o.insert(QStringLiteral("replaced_sha256"), QString::fromLatin1(replacedSha256));
    return o;
}

std::optional<KeeperRun> KeeperRun::fromJson(const QJsonObject& o)
{
    KeeperRun run;
    run.time = QDateTime::fromString(o.value(QLatin1String("time")).toString(), Qt::ISODateWithMs);
    const std::optional<Outcome> outcome = outcomeFromName(o.value(QLatin1String("outcome")).toString());
    const std::optional<Reason> reason = reasonFromName(o.value(QLatin1String("reason")).toString());
    // These three alone decide whether a line is a record; every other field falls back to an
    // empty or zero value.
    if (!run.time.isValid() || !outcome || !reason)
        return std::nullopt;
    run.outcome = *outcome;
    run.reason = *reason;
    // A negative or non-numeric duration becomes 0.
    run.durationMs = qint64(std::max(0.0, o.value(QLatin1String("duration_ms")).toDouble()));
    run.hostsFile = o.value(QLatin1String("hosts_file")).toString();
    for (const QJsonValue& h : o.value(QLatin1String("hosts")).toArray())
        run.hosts.append(h.toString());
    // before stays absent unless the value is an object, so null or any other type reads as no
    // pinned address.
    if (const QJsonValue b = o.value(QLatin1String("before")); b.isObject()) {
        const QJsonObject bo = b.toObject();
        KeeperProbe probe;
        probe.address = bo.value(QLatin1String("address")).toString();
        probe.mean = secondsFrom(bo.value(QLatin1String("mean")));
        probe.kind = bo.value(QLatin1String("kind")).toString();
        run.before = probe;
    }
    run.address = o.value(QLatin1String("address")).toString();
    run.mean = secondsFrom(o.value(QLatin1String("mean")));
    for (const QJsonValue& n : o.value(QLatin1String("noticed")).toArray())
        run.noticed.append(n.toString());
    const QJsonObject standbys = o.value(QLatin1String("standbys")).toObject();
    // Missing or non-integer counts read as 0.
    run.standbysTested = standbys.value(QLatin1String("tested")).toInt();
    run.standbysPassed = standbys.value(QLatin1String("passed")).toInt();
    const QJsonObject candidates = o.value(QLatin1String("candidates")).toObject();
    run.candidatesTested = candidates.value(QLatin1String("tested")).toInt();
    run.candidatesPassed = candidates.value(QLatin1String("passed")).toInt();
    run.version = qint64(o.value(QLatin1String("version")).toDouble());
    run.detail = o.value(QLatin1String("detail")).toString();
    // Hashes are held as the Latin-1 bytes of their hex text, the reverse of toJson's fromLatin1.
    run.fileSha256 = o.value(QLatin1String("file_sha256")).toString().toLatin1();
    run.replacedSha256 = o.value(QLatin1String("replaced_sha256")).toString().toLatin1();
    return run;
}
