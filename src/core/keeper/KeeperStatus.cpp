/*
 * Gathers what the status view shows: readRecord loads the newest runs of a keeper folder's record
 * and its standby list, gather adds the scheduler's answer, and toJson turns the whole into one
 * object with schedule, folder, error, runs and standbys.
 */
#include "keeper/KeeperStatus.h"

#include "keeper/KeeperFolder.h"
#include "keeper/KeeperLog.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

QJsonValue timeValue(const std::optional<QDateTime>& t)
{
    // Schedule times are written without milliseconds, unlike the run times KeeperRun writes.
    return t ? QJsonValue(t->toUTC().toString(Qt::ISODate)) : QJsonValue(QJsonValue::Null);
}

} // namespace

const KeeperRun* KeeperStatus::lastCheck() const
{
    for (const KeeperRun& run : runs) {
        // Runs that neither probed a pin, wrote, nor reached one of these verdicts are passed
        // over: newest first, a Failed and an Interrupted run without before, then a Kept run with
        // before, give the Kept run.
        if (run.before || run.wrote() || run.outcome == KeeperRun::Outcome::AlreadyPinned ||
            run.outcome == KeeperRun::Outcome::NonePassed || run.outcome == KeeperRun::Outcome::WriteFailed ||
            run.outcome == KeeperRun::Outcome::WriteReverted)
            return &run;
    }
    return nullptr;
}

KeeperStatus KeeperStatus::readRecord(int maxRuns, const QString& folder)
{
    KeeperStatus status;
    status.folder = folder.isEmpty() ? KeeperFolder::scheduled() : folder;
    KeeperLog::Loaded loaded = KeeperLog::load(status.folder);
    status.error = loaded.error;
    // A negative maxRuns gives no runs; one above the count gives them all, since mid stops at the
    // end.
    status.runs = loaded.runs.mid(0, qMax(0, maxRuns));
    // The record's error and the standby list's error are kept apart, so one failing does not hide
    // the other.
    status.standbys = StandbyList::load(status.folder, &status.standbyError);
    return status;
}

KeeperStatus KeeperStatus::gather(int maxRuns, const QString& folder)
{
    KeeperStatus status = readRecord(maxRuns, folder);
    status.schedule = RepinSchedule::query();
    return status;
}

QLatin1String KeeperStatus::scheduleStatusName(RepinScheduleState::Status status)
{
    switch (status) {
    case RepinScheduleState::Status::Off:
        return QLatin1String("off");
    case RepinScheduleState::Status::On:
        return QLatin1String("on");
    case RepinScheduleState::Status::NoScheduler:
        return QLatin1String("no-scheduler");
    case RepinScheduleState::Status::Unknown:
        break;
    }
    // Unknown, and any value outside the enum, both read as "unknown".
    return QLatin1String("unknown");
}

QJsonObject KeeperStatus::toJson() const
{
    const QJsonObject sched{{QStringLiteral("status"), scheduleStatusName(schedule.status)},
                            {QStringLiteral("every_hours"), schedule.everyHours},
                            {QStringLiteral("hosts"), QJsonArray::fromStringList(schedule.hosts)},
                            {QStringLiteral("next_run"), timeValue(schedule.nextRun)},
                            {QStringLiteral("last_run"), timeValue(schedule.lastRun)},
                            {QStringLiteral("where"), schedule.where},
                            {QStringLiteral("detail"), schedule.detail}};
    QJsonArray list;
    for (const KeeperRun& run : runs)
        list.append(run.toJson());
    QJsonArray addresses;
    for (const StandbyAddress& a : standbys.addresses)
        addresses.append(QJsonObject{{QStringLiteral("address"), a.ip}, {QStringLiteral("mean"), a.mean}});
    const QJsonObject standby{
        {QStringLiteral("host"), standbys.host},
        {QStringLiteral("time"), standbys.time.isValid()
                                     ? QJsonValue(standbys.time.toUTC().toString(Qt::ISODate))
                                     : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("addresses"), addresses}};
    return {{QStringLiteral("schedule"), sched},
            {QStringLiteral("folder"), folder},
            {QStringLiteral("error"), error.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(error)},
            {QStringLiteral("runs"), list},
            {QStringLiteral("standbys"), standby}};
}
