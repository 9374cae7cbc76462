#include "HostsPin.h"

#include "CliOutput.h"
#include "hosts/HostsChange.h"
#include "lists/ResultExport.h"

using namespace CliOutput;

int refuseHostsInput(const HostsResult& check)
{
    if (check.status == HostsResult::Status::InvalidAddress) {
        error(QStringLiteral("%1 is not an IP address; the hosts file was not touched").arg(check.detail));
        return ExitCode::BadInput;
    }
    if (check.status == HostsResult::Status::InvalidHost) {
        error(
            QStringLiteral("invalid host name %1: a host name must not be empty or hold white space, \"#\", "
                           "control or invisible format characters, or bytes that are not text; the hosts "
                           "file was not touched")
                .arg(check.detail));
        return ExitCode::BadInput;
    }
    if (check.status == HostsResult::Status::LoopbackHost) {
        error(QStringLiteral(
                  "refused to pin %1: the hosts file maps it to a loopback address (the machine's own "
                  "names are not moved as administrator); the hosts file was not changed")
                  .arg(check.detail));
        return ExitCode::BadInput;
    }
    return ExitCode::Success;
}

int refuseHostNames(const QStringList& hosts)
{
    if (hosts.isEmpty()) {
        error(QStringLiteral("no host name to pin: give them with --hosts (or in the window's settings); the "
                             "hosts file was not touched"));
        return ExitCode::BadInput;
    }
    return refuseHostsInput(check_hosts_input(QStringLiteral("127.0.0.1"), hosts));
}

QString versionNote(const HostsResult& result)
{
    if (result.version <= 0)
        return {};
    return QStringLiteral("; the text before is kept as version %1 ('pinglark-cli hosts undo' puts it back)")
        .arg(result.version);
}

int pinHosts(const QString& ip, const QStringList& hosts, const QString& path, HostsPinRule rule)
{
    if (const int refused = refuseHostNames(hosts))
        return refused;
    if (const int refused = refuseHostsInput(check_hosts_input(ip, hosts)))
        return refused;

    const HostsResult result = pin_hosts(path, ip, hosts, rule);
    if (const int refused = refuseHostsInput(result))
        return refused;
    if (result.ok()) {
        note(QStringLiteral("hosts file %1 %2 [%3 %4]%5")
                 .arg(path,
                      result.write == HostsResult::Write::None ? QStringLiteral("already pins")
                                                               : QStringLiteral("updated"),
                      ip, save_hosts_repr(hosts), versionNote(result)));
        return ExitCode::Success;
    }
    if (result.status == HostsResult::Status::PermissionDenied) {
        error(QStringLiteral("access to the hosts file %1 is denied: %2. Run with administrator (root) "
                             "rights, or add these lines by hand:\n%3")
                  .arg(path, result.detail, hosts_lines(ip, hosts)));
    } else {
        error(QStringLiteral("could not update the hosts file %1 for %2: %3")
                  .arg(path, hosts.join(QStringLiteral(", ")), result.detail));
    }
    return ExitCode::HostsNotWritten;
}
