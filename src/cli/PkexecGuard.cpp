#include "PkexecGuard.h"

#include <QtGlobal>

QString refusalUnderPkexec(const CliParseResult& parsed)
{
    if (!qEnvironmentVariableIsSet("PKEXEC_UID"))
        return {};
    const CliOptions& o = parsed.options;
    // A command line that does not parse only prints its error.
    if (!parsed.ok())
        return {};
    if (!o.help && !o.version && o.hostsFile.isEmpty() &&
        ((o.command == CliCommand::HostsWrite && o.hosts.has_value()) || o.command == CliCommand::HostsUndo))
        return {};
    return QStringLiteral("under pkexec only 'hosts write ADDRESS --hosts NAMES' and 'hosts undo' on the "
                          "system's hosts file are allowed");
}
