/*
 * Implements the 'schedule on', 'schedule off' and 'schedule status' commands. 'on' checks the
 * host names (count, DNS form, repeats) before RepinSchedule::turnOn. Both 'on' and 'off' turn any
 * failed result into a message through reportFailure, which exits with HostsNotWritten. 'status'
 * gathers a KeeperStatus and prints it either as JSON or as text lines: the schedule's state, the
 * record folder, the standbys and one summary line per recorded run. The helpers in the unnamed
 * namespace only format values for those lines.
 */
#include "Commands.h"

#include "CliOutput.h"
#include "CliText.h"
#include "ProbeJson.h"
#include "hosts/HostName.h"
#include "keeper/KeeperStatus.h"
#include "keeper/RepinSchedule.h"
#include "probe/TimeRepr.h"
#include "util/VisibleText.h"

#include <QDir>
#include <QFileInfo>

using namespace CliOutput;

namespace {

// A fixed 24-hour year-month-day layout in local time, so the times in the status lines line up
// and sort as text.
QString localTime(const QDateTime& t)
{
    return t.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// An empty list means the schedule falls back to the names in the administrator's settings, so
// that is said instead of printing nothing.
QString hostsText(const QStringList& hosts)
{
    return hosts.isEmpty() ? CliText::tr("those of the administrator's settings")
                           : hosts.join(QStringLiteral(", "));
}

// Refuses names the schedule does not take, as the administrator helper refuses them.
int refuseScheduleHosts(const QStringList& hosts)
{
    // The count is checked before any name, so an overlong list is refused once, and later steps
    // loop over at most kElevatedMaxHosts names.
    if (hosts.size() > kElevatedMaxHosts) {
        error(CliText::tr("the schedule pins at most %1 host names, not %2")
                  .arg(kElevatedMaxHosts)
                  .arg(hosts.size()));
        return ExitCode::BadInput;
    }
    for (qsizetype i = 0; i < hosts.size(); ++i) {
        // Only the first bad name is reported; the echoed text is cut to 300 characters and passed
        // through visible_text.
        if (!is_dns_host_name(hosts[i])) {
            error(
                CliText::tr("the schedule pins only DNS host names (ASCII letters, digits, hyphens and dots, "
                            "labels of 1 to 63 characters that neither start nor end with a hyphen, 253 in "
                            "all, not ending in a number), not \"%1\"")
                    .arg(visible_text(hosts[i].left(300))));
            return ExitCode::BadInput;
        }
        // Each name is compared with every earlier one, so for names [x, y, x] the error comes at
        // i = 2, j = 0 and quotes the later spelling.
        for (qsizetype j = 0; j < i; ++j) {
            if (same_host_name(hosts[i], hosts[j])) {
                error(CliText::tr("the host name %1 is given twice").arg(hosts[i]));
                return ExitCode::BadInput;
            }
        }
    }
    // runScheduleOn treats any nonzero return as a refusal, so this path relies on Success being
    // zero.
    return ExitCode::Success;
}

void needsAdministrator(const QString& subcommand)
{
#ifdef Q_OS_WIN
    error(CliText::tr("'schedule %1' needs an administrator: run it in a console opened with \"Run as "
                      "administrator\", or from Pinglark's settings")
              .arg(subcommand));
#else
    // On this branch the subcommand fills both %1 markers, since QString::arg replaces every
    // occurrence of the lowest-numbered marker.
    error(CliText::tr("'schedule %1' needs root: run 'sudo pinglark-cli schedule %1', or turn it on from "
                      "Pinglark's settings")
              .arg(subcommand));
#endif
}

// Done is the only status that yields Success; every other status prints its message and returns
// HostsNotWritten. everyHours and hosts are used only for the crontab line that 'on' suggests.
int reportFailure(const RepinScheduleResult& r, const QString& subcommand, int everyHours,
                  const QStringList& hosts)
{
    switch (r.status) {
    case RepinScheduleResult::Status::Done:
        return ExitCode::Success;
    case RepinScheduleResult::Status::NeedsAdministrator:
        needsAdministrator(subcommand);
        break;
    case RepinScheduleResult::Status::NoScheduler:
        // The explanation goes to standard error, but the crontab line goes to standard output, so
        // it can be copied or redirected on its own; the program path is resolved with
        // canonicalFilePath.
        if (subcommand == u"on") {
            error(
                CliText::tr("systemd is not running this system, so nothing was changed. To re-pin every %1 "
                            "hours, add this line to root's crontab ('sudo crontab -e'):")
                    .arg(everyHours));
            writeLine(RepinSchedule::crontabLine(everyHours, hosts,
                                                 QFileInfo(RepinSchedule::program()).canonicalFilePath()));
            // The result of finish is ignored, since the exit status is HostsNotWritten either
            // way.
            finish();
        } else {
            error(CliText::tr("systemd is not running this system, so nothing was changed; remove the "
                              "pinglark-cli line from root's crontab ('sudo crontab -e') if there is one"));
        }
        break;
    case RepinScheduleResult::Status::UnsafeProgram:
        error(CliText::tr("refused: %1. The schedule runs the program as the administrator with nobody "
                          "watching, so it must be the installed copy that only the administrator can change")
                  .arg(r.detail));
        break;
    case RepinScheduleResult::Status::NotInstalled:
        error(CliText::tr("the schedule cannot be turned on: %1").arg(r.detail));
        break;
    case RepinScheduleResult::Status::Refused:
    // Both statuses share one message, distinguished only by r.detail.
    case RepinScheduleResult::Status::Failed:
        error(CliText::tr("the schedule could not be changed: %1").arg(r.detail));
        break;
    }
    return ExitCode::HostsNotWritten;
}

QString probeText(const KeeperProbe& p)
{
    // A probe with a mean passed and shows its time; without one it failed and shows its kind.
    return p.mean ? CliText::tr("%1 passed in %2").arg(p.address, time_repr(*p.mean))
                  : CliText::tr("%1 failed (%2)").arg(p.address, visible_text(p.kind));
}

// What one run found and did, and why, in a line.
QString runText(const KeeperRun& run)
{
    QStringList parts;
    // Noticed codes other than these three add nothing to the line.
    for (const QString& n : run.noticed) {
        if (n == u"pin-removed")
            parts.append(CliText::tr("the pin the last run left was gone"));
        else if (n == u"pin-replaced")
            parts.append(CliText::tr("another address had been pinned since the last run"));
        else if (n == u"file-reset")
            parts.append(CliText::tr("the hosts file had been reset to its text from before the last write"));
    }
    // A probe of the address pinned before is described when present; without one, only the
    // PinMissing reason adds a part.
    if (run.before)
        parts.append(probeText(*run.before));
    else if (run.reason == KeeperRun::Reason::PinMissing)
        parts.append(CliText::tr("nothing was pinned"));
    // The address, followed by its time when the run measured one.
    const QString pinned = run.address + (run.mean ? u' ' + time_repr(*run.mean) : QString());
    switch (run.outcome) {
    case KeeperRun::Outcome::Kept:
        parts.append(CliText::tr("kept"));
        break;
    case KeeperRun::Outcome::Switched:
        parts.append(CliText::tr("pinned the standby address %1 (%2 of %3 standbys passed)")
                         .arg(pinned)
                         .arg(run.standbysPassed)
                         .arg(run.standbysTested));
        break;
    case KeeperRun::Outcome::Pinned:
        parts.append(CliText::tr("pinned %1, the fastest of %2 passed (%3 tested)")
                         .arg(pinned)
                         .arg(run.candidatesPassed)
                         .arg(run.candidatesTested));
        break;
    case KeeperRun::Outcome::AlreadyPinned:
        parts.append(CliText::tr("the fastest of the full test is the pinned %1").arg(pinned));
        break;
    case KeeperRun::Outcome::NonePassed:
        parts.append(
            CliText::tr("nothing passed (%1 standbys, %2 candidates tested); the file was left as it is")
                .arg(run.standbysTested)
                .arg(run.candidatesTested));
        break;
    case KeeperRun::Outcome::WriteFailed:
        parts.append(CliText::tr("could not write the hosts file: %1").arg(visible_text(run.detail)));
        break;
    case KeeperRun::Outcome::WriteReverted:
        parts.append(CliText::tr("wrote the hosts file, but it did not keep the change: %1")
                         .arg(visible_text(run.detail)));
        break;
    case KeeperRun::Outcome::Failed:
        parts.append(CliText::tr("could not run: %1").arg(visible_text(run.detail)));
        break;
    case KeeperRun::Outcome::Interrupted:
        parts.append(CliText::tr("interrupted"));
        break;
    // WouldPin adds no outcome part, so its line holds only the noticed parts, the earlier probe
    // and the duration.
    case KeeperRun::Outcome::WouldPin:
        break;
    }
    // Milliseconds are shown as seconds with one decimal: a durationMs of 12340 gives " (12.3 s)".
    return parts.join(QStringLiteral("; ")) +
           CliText::tr(" (%1 s)").arg(double(run.durationMs) / 1000.0, 0, 'f', 1);
}

QString scheduleText(const RepinScheduleState& s)
{
    switch (s.status) {
    case RepinScheduleState::Status::On:
        // An everyHours of zero or less means the interval is unknown, so the line defers to the
        // place the schedule is set up.
        return s.everyHours > 0 ? CliText::tr("on, every %1 hours (%2)").arg(s.everyHours).arg(s.where)
                                : CliText::tr("on, as %1 says").arg(s.where);
    case RepinScheduleState::Status::Off:
        return CliText::tr("off");
    case RepinScheduleState::Status::NoScheduler:
        return CliText::tr("not available: %1").arg(s.detail);
    case RepinScheduleState::Status::Unknown:
        break;
    }
    // Unknown breaks out of the switch to reach this line, as does any value outside the
    // enumeration.
    return CliText::tr("unknown: %1").arg(s.detail);
}

} // namespace

int runScheduleOn(const CliOptions& options)
{
    const QStringList hosts = options.hosts.value_or(QStringList());
    // A missing --hosts gives an empty list, meaning the settings' names; an explicit but empty
    // --hosts is refused, so turnOn sees an empty list only when the option was absent.
    if (options.hosts && hosts.isEmpty()) {
        error(CliText::tr("--hosts needs at least one host name"));
        return ExitCode::BadInput;
    }
    if (const int refused = refuseScheduleHosts(hosts))
        return refused;
    const int every = options.every.value_or(RepinSchedule::kDefaultHours);
    const RepinScheduleResult r = RepinSchedule::turnOn(every, hosts);
    if (!r.ok())
        return reportFailure(r, QStringLiteral("on"), every, hosts);
    // Printed only after turnOn succeeded; if standard output cannot be written, finish makes the
    // exit status NothingAnswered even though the schedule is already on.
    writeLine(CliText::tr("the schedule is on: 'pinglark-cli repin --scheduled' runs every %1 hours as the "
                          "administrator, for %2")
                  .arg(every)
                  .arg(hostsText(hosts)));
#ifdef Q_OS_WIN
    writeLine(
        CliText::tr("it is the task \\Pinglark\\Re-pin of the Task Scheduler; it also runs at logon and "
                    "after the network changes"));
#else
    writeLine(CliText::tr("'systemctl list-timers pinglark-repin.timer' shows when it runs next"));
#endif
    return finish() ? ExitCode::Success : ExitCode::NothingAnswered;
}

int runScheduleOff(const CliOptions&)
{
    const RepinScheduleResult r = RepinSchedule::turnOff();
    // The default hours and empty hosts are placeholders here, since reportFailure reads them only
    // for 'on'.
    if (!r.ok())
        return reportFailure(r, QStringLiteral("off"), RepinSchedule::kDefaultHours, {});
    writeLine(CliText::tr("the schedule is off; the record of its runs stays"));
    return finish() ? ExitCode::Success : ExitCode::NothingAnswered;
}

int runScheduleStatus(const CliOptions& options)
{
    const KeeperStatus status = KeeperStatus::gather();
    // The JSON path writes the whole status and skips both the text lines and the separate message
    // about an unreadable record.
    if (options.format == OutputFormat::Json) {
        write(jsonBytes(status.toJson()));
        return finish() ? ExitCode::Success : ExitCode::NothingAnswered;
    }
    const RepinScheduleState& s = status.schedule;
    QStringList lines;
    lines.append(CliText::tr("schedule:   %1").arg(scheduleText(s)));
    // Host names and the next run are listed only while the schedule is on.
    if (s.on()) {
        lines.append(CliText::tr("host names: %1").arg(hostsText(s.hosts)));
        lines.append(
            CliText::tr("next run:   %1").arg(s.nextRun ? localTime(*s.nextRun) : CliText::tr("not known")));
    }
    lines.append(CliText::tr("record:     %1").arg(QDir::toNativeSeparators(status.folder)));
    if (!status.standbys.isEmpty())
        lines.append(
            CliText::tr("standbys:   %1 (tested %2)")
                .arg(status.standbys.ips().join(QStringLiteral(", ")), localTime(status.standbys.time)));
    // A failure to read the record goes to standard error, but the lines gathered from the rest of
    // the status are still printed.
    if (!status.error.isEmpty())
        error(CliText::tr("the record could not be read: %1").arg(status.error));
    if (status.runs.isEmpty()) {
        lines.append(CliText::tr("no run is recorded yet"));
    } else {
        lines.append(QString());
        lines.append(CliText::tr("Last runs, newest first:"));
        // Runs are listed in the order status.runs holds them, each as local time, outcome name
        // and the runText summary.
        for (const KeeperRun& run : status.runs)
            lines.append(QStringLiteral("%1  %2  %3")
                             .arg(localTime(run.time), KeeperRun::outcomeName(run.outcome), runText(run)));
    }
    // Lines are collected first and written together, so the error above appears on standard error
    // before them.
    for (const QString& line : std::as_const(lines))
        writeLine(line);
    return finish() ? ExitCode::Success : ExitCode::NothingAnswered;
}
