#include "HostsPin.h"

#include "CliOutput.h"
#include "HostsFile.h"
#include "ResultExport.h"

using namespace CliOutput;

int pinHosts(const QString& ip, const QStringList& hosts, const QString& path)
{
    const HostsResult check = check_hosts_input(ip, hosts);
    if (check.status == HostsResult::Status::InvalidAddress) {
        error(QStringLiteral("%1 is not an IP address; the hosts file was not touched").arg(check.detail));
        return ExitCode::BadInput;
    }
    if (check.status == HostsResult::Status::InvalidHost) {
        error(QStringLiteral("invalid host name %1: a host name must not be empty or hold white space, \"#\" "
                             "or control characters; the hosts file was not touched")
                  .arg(check.detail));
        return ExitCode::BadInput;
    }

    QStringList written;
    for (const QString& host : hosts) {
        const HostsResult result = update_hosts(path, ip, host);
        if (result.ok()) {
            written.append(host);
            continue;
        }
        const QString done =
            written.isEmpty()
                ? QString()
                : QStringLiteral(" (already pinned: %1)").arg(written.join(QStringLiteral(", ")));
        if (result.status == HostsResult::Status::PermissionDenied) {
            error(QStringLiteral("access to the hosts file %1 is denied: %2%3. Run with administrator (root) "
                                 "rights, or add these lines by hand:\n%4")
                      .arg(path, result.detail, done, hosts_lines(ip, hosts.mid(written.size()))));
        } else {
            error(QStringLiteral("could not update the hosts file %1 for %2: %3%4")
                      .arg(path, host, result.detail, done));
        }
        return ExitCode::HostsNotWritten;
    }
    note(QStringLiteral("hosts file %1 updated [%2 %3]").arg(path, ip, save_hosts_repr(hosts)));
    return ExitCode::Success;
}
