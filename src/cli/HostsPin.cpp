/*
 * Turns the results of the hosts-file library (check_hosts_input, pin_hosts) into messages and
 * exit codes for the command line. pinHosts checks the host names first, then the address with the
 * names, and only then writes. It passes pin_hosts' own result through the same refusal texts
 * before it tests for success. The smaller helpers (version note, DNS flush report, shell quoting,
 * lines to add by hand) serve pinHosts and the other hosts commands.
 */
#include "HostsPin.h"

#include "CliOutput.h"
#include "CliText.h"
#include "hosts/HostsChange.h"
#include "lists/ResultExport.h"

#include <QRegularExpression>

using namespace CliOutput;

// Maps the three input refusals to their messages and BadInput. Any other status, including a
// failed write, returns Success here, so callers still test ok() afterwards.
int refuseHostsInput(const HostsResult& check)
{
    if (check.status == HostsResult::Status::InvalidAddress) {
        error(CliText::tr("%1 is not an IP address; the hosts file was not touched").arg(check.detail));
        return ExitCode::BadInput;
    }
    if (check.status == HostsResult::Status::InvalidHost) {
        error(CliText::tr("invalid host name %1: a host name must not be empty or hold white space, \"#\", "
                          "control or invisible format characters, or bytes that are not text; the hosts "
                          "file was not touched")
                  .arg(check.detail));
        return ExitCode::BadInput;
    }
    if (check.status == HostsResult::Status::LoopbackHost) {
        error(
            CliText::tr("refused to pin %1: it is one of the machine's own names (localhost, the machine's "
                        "name, or a name the hosts file maps to a loopback address), which are not moved as "
                        "administrator; the hosts file was not changed")
                .arg(check.detail));
        return ExitCode::BadInput;
    }
    return ExitCode::Success;
}

int refuseHostNames(const QStringList& hosts)
{
    if (hosts.isEmpty()) {
        error(CliText::tr(
            "no host name to pin: give them with --hosts (or in the window's settings); the hosts "
            "file was not touched"));
        return ExitCode::BadInput;
    }
    return refuseHostsInput(check_hosts_input(QStringLiteral("127.0.0.1"), hosts));
}

QString versionNote(const HostsResult& result)
{
    // A version of 0 or less means no version was recorded, and the note is left out.
    if (result.version <= 0)
        return {};
    return CliText::tr("; the text before is kept as version %1 ('pinglark-cli hosts undo' puts it back)")
        .arg(result.version);
}

void reportResolverFlush(const HostsResult& result)
{
    // Nothing is said when nothing was written or the platform needs no flush. A failed flush goes
    // to standard error with the command to run by hand.
    if (result.write == HostsResult::Write::None || !result.flush.needed)
        return;
    if (result.flush.done)
        note(CliText::tr("flushed the system's DNS cache: the change takes effect at once"));
    else
        error(CliText::tr("the hosts file was changed, but the system's DNS cache could not be flushed (%1); "
                          "run 'ipconfig /flushdns' for the change to take effect at once")
                  .arg(result.flush.detail));
}

QString shellQuoted(const QString& word)
{
    // A word made only of these characters is returned as it is. Any other word is put in single
    // quotes, and each ' inside becomes '\'' (close, escaped quote, reopen). For example, it's
    // becomes 'it'\''s', and an empty word fails the + and becomes ''.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./:,=+-]+$"));
    if (plain.match(word).hasMatch())
        return word;
    QString quoted = word;
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + quoted + u'\'';
}

void refuseDeniedWrite(const QString& path, const QString& detail, const QString& ip,
                       const QStringList& hosts)
{
    error(
        CliText::tr("access to the hosts file %1 is denied: %2. Run with administrator (root) rights, or add "
                    "these lines by hand:\n%3")
            .arg(path, detail, hosts_lines(ip, hosts)));
}

int pinHosts(const QString& ip, const QStringList& hosts, const QString& path, HostsPinRule rule)
{
    // The names are checked before the address, so a bad address is reported only once the names
    // have passed.
    if (const int refused = refuseHostNames(hosts))
        return refused;
    if (const int refused = refuseHostsInput(check_hosts_input(ip, hosts)))
        return refused;

    // The write can still come back with an input refusal, such as a name the file itself maps to
    // loopback. That refusal gets the same texts and BadInput, not HostsNotWritten.
    const HostsResult result = pin_hosts(path, ip, hosts, rule);
    if (const int refused = refuseHostsInput(result))
        return refused;
    if (result.ok()) {
        // Write::None means the file already held these lines; both texts carry the version note
        // when a version was kept.
        note((result.write == HostsResult::Write::None ? CliText::tr("hosts file %1 already pins [%2 %3]%4")
                                                       : CliText::tr("hosts file %1 updated [%2 %3]%4"))
                 .arg(path, ip, save_hosts_repr(hosts), versionNote(result)));
        reportResolverFlush(result);
        return ExitCode::Success;
    }
    // A denied write prints the lines to add by hand; any other failure names the hosts and the
    // detail. Both end with HostsNotWritten.
    if (result.status == HostsResult::Status::PermissionDenied) {
        refuseDeniedWrite(path, result.detail, ip, hosts);
    } else {
        error(CliText::tr("could not update the hosts file %1 for %2: %3")
                  .arg(path, hosts.join(QStringLiteral(", ")), result.detail));
    }
    return ExitCode::HostsNotWritten;
}
