#include "PkexecGuard.h"

#include "CliText.h"

#include <QtGlobal>

QString refusalUnderPkexec(const CliParseResult& parsed)
{
    if (!qEnvironmentVariableIsSet("PKEXEC_UID"))
        return {};
    const CliOptions& o = parsed.options;
    // A command line that does not parse only prints its error.
    if (!parsed.ok())
        return {};
    // The version is a positive number (the parser allows nothing else); root's own
    // history decides what it stands for.
    const bool allowed = (o.command == CliCommand::HostsWrite && o.hosts.has_value()) ||
                         o.command == CliCommand::HostsUndo ||
                         (o.command == CliCommand::HostsRestore && o.restoreVersion > 0) ||
                         (o.command == CliCommand::HostsHistory && o.format == OutputFormat::Json);
    if (!o.help && !o.version && o.hostsFile.isEmpty() && allowed)
        return {};
    return CliText::tr(
        "under pkexec only 'hosts write ADDRESS --hosts NAMES', 'hosts undo', 'hosts restore "
        "VERSION [--force]' and 'hosts history --json' on the system's hosts file are allowed");
}
