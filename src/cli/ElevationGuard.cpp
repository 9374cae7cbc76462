#include "ElevationGuard.h"

#include "CliText.h"
#include "hosts/HostsEdit.h"
#include "util/VisibleText.h"

#include <QtGlobal>

QString refusalUnderElevatedHelper(const CliParseResult& parsed)
{
    if (!underElevatedHelper())
        return {};
    const CliOptions& o = parsed.options;
    // A command line that does not parse only prints its error.
    if (!parsed.ok())
        return {};
    // The version is a positive number (the parser allows nothing else); root's own
    // history decides what it stands for.
    // The window checks the names itself before it asks: the helper probes nothing.
    const bool allowed = (o.command == CliCommand::HostsWrite && o.hosts.has_value() && !o.check) ||
                         o.command == CliCommand::HostsUndo ||
                         (o.command == CliCommand::HostsRestore && o.restoreVersion > 0) ||
                         (o.command == CliCommand::HostsHistory && o.format == OutputFormat::Json);
    if (o.help || o.version || !o.hostsFile.isEmpty() || !allowed)
#ifdef Q_OS_WIN
        return CliText::tr(
            "as the administrator helper only 'hosts write ADDRESS --hosts NAMES', 'hosts undo', 'hosts "
            "restore VERSION [--force]' and 'hosts history --json' on the system's hosts file are allowed");
#else
        return CliText::tr(
            "under pkexec only 'hosts write ADDRESS --hosts NAMES', 'hosts undo', 'hosts restore "
            "VERSION [--force]' and 'hosts history --json' on the system's hosts file are allowed");
#endif
    if (o.command != CliCommand::HostsWrite)
        return {};
    if (o.hosts->size() > kElevatedMaxHosts)
#ifdef Q_OS_WIN
        return CliText::tr("as the administrator helper at most %1 host names are pinned at once, not %2")
#else
        return CliText::tr("under pkexec at most %1 host names are pinned at once, not %2")
#endif
            .arg(kElevatedMaxHosts)
            .arg(o.hosts->size());
    for (const QString& host : *o.hosts) {
        if (!is_dns_host_name(host))
#ifdef Q_OS_WIN
            return CliText::tr(
                       "as the administrator helper only DNS host names are pinned (ASCII letters, "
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
