/*
 * Keeps the process-wide test overrides, checks whether an elevated run can be offered, and builds
 * the helper's own argument vectors, which the platform files wrap and pass to run(). Each start
 * method sets the flags its run reads and then calls run(), which clears m_done and sets
 * m_started; finish() then emits finished at most once per run.
 */
#include "hosts/ElevatedHostsWrite.h"

#include "hosts/HostsEdit.h"

#include <QFileInfo>

namespace {

QString& programSlot()
{
    static QString path;
    return path;
}

QString& cliSlot()
{
    static QString path;
    return path;
}

bool isExecutableFile(const QString& path)
{
    const QFileInfo info(path);
    // A relative name such as "pinglark-cli" fails here even when such a file exists in the
    // working folder.
    return !path.isEmpty() && info.isAbsolute() && info.isFile() && info.isExecutable();
}

} // namespace

QString ElevatedHostsWrite::programOverride()
{
    return programSlot();
}

QString ElevatedHostsWrite::cliOverride()
{
    return cliSlot();
}

bool ElevatedHostsWrite::available(const QStringList& hosts)
{
    // The helper pins DNS host names only (no comma among them), and few at once: no
    // password is asked for a write it would refuse.
    if (hosts.size() > kElevatedMaxHosts)
        return false;
    for (const QString& host : hosts) {
        if (!is_dns_host_name(host))
            return false;
    }
    // The host checks come first, so a refused list is rejected without touching the file system.
    return isExecutableFile(program()) && isExecutableFile(cliPath());
}

QStringList ElevatedHostsWrite::helperArguments(const QString& ip, const QStringList& hosts)
{
    // "--hosts=" keeps a host list that starts with "-" a value, and "--" ends the
    // options before the address.
    return {QStringLiteral("hosts"), QStringLiteral("write"), QStringLiteral("--hosts=") + hosts.join(u','),
            QStringLiteral("--"), ip};
}

QStringList ElevatedHostsWrite::helperUndoArguments()
{
    return {QStringLiteral("hosts"), QStringLiteral("undo")};
}

QStringList ElevatedHostsWrite::helperHistoryArguments()
{
    return {QStringLiteral("hosts"), QStringLiteral("history"), QStringLiteral("--json")};
}

QStringList ElevatedHostsWrite::helperRestoreArguments(qint64 id, bool force)
{
    // The flag goes before the id: id 7 with force gives hosts restore --force 7.
    QStringList args{QStringLiteral("hosts"), QStringLiteral("restore")};
    if (force)
        args.append(QStringLiteral("--force"));
    args.append(QString::number(id));
    return args;
}

QStringList ElevatedHostsWrite::helperScheduleArguments(bool on, int everyHours, const QStringList& hosts)
{
    // Off ignores everyHours and hosts; on with 6 hours and hosts a,b gives schedule on --every=6h
    // --hosts=a,b.
    if (!on)
        return {QStringLiteral("schedule"), QStringLiteral("off")};
    return {QStringLiteral("schedule"), QStringLiteral("on"), QStringLiteral("--every=%1h").arg(everyHours),
            QStringLiteral("--hosts=") + hosts.join(u',')};
}

QStringList ElevatedHostsWrite::helperRepinArguments(const QStringList& hosts)
{
    return {QStringLiteral("repin"), QStringLiteral("--scheduled"),
            QStringLiteral("--hosts=") + hosts.join(u',')};
}

void ElevatedHostsWrite::setElevationProgramForTesting(const QString& path)
{
    programSlot() = path;
}

void ElevatedHostsWrite::setCliPathForTesting(const QString& path)
{
    cliSlot() = path;
}

ElevatedHostsWrite::ElevatedHostsWrite(QObject* parent) : QObject(parent) {}

ElevatedHostsWrite::~ElevatedHostsWrite() = default;

void ElevatedHostsWrite::start(const QString& ip, const QStringList& hosts)
{
    run(arguments(ip, hosts));
}

void ElevatedHostsWrite::startUndo()
{
    run(undoArguments());
}

void ElevatedHostsWrite::startHistory()
{
    // True keeps the helper's standard output, which carries the listing as JSON.
    run(historyArguments(), true);
}

void ElevatedHostsWrite::startRestore(qint64 id, bool force)
{
    run(restoreArguments(id, force));
}

void ElevatedHostsWrite::startSchedule(bool on, int everyHours, const QStringList& hosts)
{
    // Set before run(), because the run's outcome is worded from it when the run ends.
    m_schedule = true;
    run(scheduleArguments(on, everyHours, hosts));
}

void ElevatedHostsWrite::startRepin(const QStringList& hosts)
{
    // Set before run(), where the platform's run reads it to choose how long to wait for the
    // helper.
    m_repin = true;
    run(repinArguments(hosts));
}

bool ElevatedHostsWrite::isRunning() const
{
    return m_started && !m_done;
}

void ElevatedHostsWrite::finish(const Outcome& outcome)
{
    // Later calls for the same run are ignored, so finished is emitted once until run() clears
    // m_done again.
    if (m_done)
        return;
    m_done = true;
    emit finished(outcome);
}
