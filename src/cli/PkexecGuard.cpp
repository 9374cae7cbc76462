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
    if (o.command == CliCommand::HostsWrite && !o.help && !o.version && o.hostsFile.isEmpty() &&
        o.hosts.has_value())
        return {};
    return QStringLiteral("under pkexec only 'hosts write ADDRESS --hosts NAMES' on the system's hosts "
                          "file is allowed");
}
