#include "ElevationGuard.h"

#include "CliText.h"
#include "hosts/HostName.h"
#include "hosts/HostsEdit.h"
#include "util/VisibleText.h"

#include <QtGlobal>

namespace {

enum class Who
{
    Helper,
    Scheduled,
};

// The names a write, the schedule or the scheduled run may pin: at most kElevatedMaxHosts
// DNS host names.
QString namesRefusal(const QStringList& hosts, Who who)
{
    if (hosts.size() > kElevatedMaxHosts) {
        if (who == Who::Scheduled)
            return CliText::tr("the scheduled run pins at most %1 host names at once, not %2")
                .arg(kElevatedMaxHosts)
                .arg(hosts.size());
#ifdef Q_OS_WIN
        return CliText::tr("as the administrator helper at most %1 host names are pinned at once, not %2")
#else
        return CliText::tr("under pkexec at most %1 host names are pinned at once, not %2")
#endif
            .arg(kElevatedMaxHosts)
            .arg(hosts.size());
    }
    for (const QString& host : hosts) {
        if (is_dns_host_name(host))
            continue;
        if (who == Who::Scheduled)
            return CliText::tr(
                       "the scheduled run pins only DNS host names (ASCII letters, digits, hyphens and "
                       "dots, labels of 1 to 63 characters that neither start nor end with a hyphen, "
                       "253 in all, not ending in a number), not \"%1\"")
                .arg(visible_text(host.left(300)));
#ifdef Q_OS_WIN
        return CliText::tr("as the administrator helper only DNS host names are pinned (ASCII letters, "
                           "digits, hyphens and dots, labels of 1 to 63 characters that neither start nor "
                           "end with a hyphen, 253 in all, not ending in a number), not \"%1\"")
#else
        return CliText::tr("under pkexec only DNS host names are pinned (ASCII letters, digits, hyphens "
                           "and dots, labels of 1 to 63 characters that neither start nor end with a "
                           "hyphen, 253 in all, not ending in a number), not \"%1\"")
#endif
            .arg(visible_text(host.left(300)));
    }
    return {};
}

} // namespace

QString refusalUnderElevatedHelper(const CliParseResult& parsed)
{
    const CliOptions& o = parsed.options;
    // A command line that does not parse only prints its error.
    if (!parsed.ok())
        return {};
    // The scheduled run holds itself to the helper's rules for names wherever it runs; the
    // parser has already refused every option but --hosts and --json.
    const bool scheduledRun = o.command == CliCommand::Repin && o.scheduled;
    if (!underElevatedHelper())
        return scheduledRun && o.hosts && !o.help ? namesRefusal(*o.hosts, Who::Scheduled) : QString();
    // The version is a positive number (the parser allows nothing else); root's own
    // history decides what it stands for. The schedule's interval is one the parser took.
    const bool allowed =
        (o.command == CliCommand::HostsWrite && o.hosts.has_value()) || o.command == CliCommand::HostsUndo ||
        (o.command == CliCommand::HostsRestore && o.restoreVersion > 0) ||
        (o.command == CliCommand::HostsHistory && o.format == OutputFormat::Json) ||
        o.command == CliCommand::ScheduleOn || o.command == CliCommand::ScheduleOff || scheduledRun;
    if (o.help || o.version || !o.hostsFile.isEmpty() || !allowed)
#ifdef Q_OS_WIN
        return CliText::tr(
            "as the administrator helper only 'hosts write ADDRESS --hosts NAMES', 'hosts undo', 'hosts "
            "restore VERSION [--force]', 'hosts history --json', 'schedule on', 'schedule off' and 'repin "
            "--scheduled' on the system's hosts file are allowed");
#else
        return CliText::tr(
            "under pkexec only 'hosts write ADDRESS --hosts NAMES', 'hosts undo', 'hosts restore VERSION "
            "[--force]', 'hosts history --json', 'schedule on', 'schedule off' and 'repin --scheduled' on "
            "the "
            "system's hosts file are allowed");
#endif
    if (o.command != CliCommand::HostsWrite && o.command != CliCommand::ScheduleOn && !scheduledRun)
        return {};
    return o.hosts ? namesRefusal(*o.hosts, Who::Helper) : QString();
}
