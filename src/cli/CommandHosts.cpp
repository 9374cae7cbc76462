#include "Commands.h"

#include "CliOutput.h"
#include "HostsPin.h"
#include "Interrupt.h"
#include "PkexecGuard.h"
#include "ProbeJson.h"
#include "ProbeSetup.h"
#include "SpeedtestReport.h"
#include "hosts/HostsChange.h"
#include "hosts/HostsEdit.h"
#include "hosts/HostsFile.h"
#include "hosts/HostsHistory.h"
#include "hosts/HostsHistoryJson.h"
#include "probe/TimeRepr.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <map>

using namespace CliOutput;

namespace {

QString pathOf(const CliOptions& options)
{
    return options.hostsFile.isEmpty() ? hostsPath() : options.hostsFile;
}

void printJson(const QJsonObject& root)
{
    write(jsonBytes(root));
}

int finishOutput(int status)
{
    if (!finish()) {
        error(QStringLiteral("could not write to standard output"));
        return status == ExitCode::Success ? ExitCode::NothingAnswered : status;
    }
    return status;
}

// Reports a failed undo or restore and returns its exit status.
int reportVersionFailure(const QString& what, const QString& path, const HostsResult& r)
{
    switch (r.status) {
    case HostsResult::Status::Changed:
        error(r.detail +
              QStringLiteral(". See the versions with 'pinglark-cli hosts history' and put one back "
                             "with 'pinglark-cli hosts restore VERSION --force'"));
        break;
    case HostsResult::Status::PermissionDenied:
        error(
            QStringLiteral("access to the hosts file %1 is denied: %2. Run with administrator (root) rights")
                .arg(path, r.detail));
        break;
    case HostsResult::Status::NothingToUndo:
        error(r.detail);
        break;
    default:
        error(QStringLiteral("could not %1 the hosts file %2: %3").arg(what, path, r.detail));
        break;
    }
    return ExitCode::HostsNotWritten;
}

} // namespace

int runHostsWrite(const CliOptions& options, const StoredSettings& stored)
{
    return pinHosts(options.positionals.value(0), options.hosts.value_or(stored.saveHosts), pathOf(options),
                    underPkexec() ? HostsPinRule::NotOnLoopback : HostsPinRule::AnyName);
}

int runHostsRemove(const CliOptions& options, const StoredSettings& stored)
{
    const QString path = pathOf(options);
    const QStringList hosts = options.hosts.value_or(stored.saveHosts);
    if (const int refused = refuseHostNames(hosts))
        return refused;
    const HostsResult r = unpin_hosts(path, hosts);
    if (!r.ok()) {
        if (r.status == HostsResult::Status::PermissionDenied)
            error(QStringLiteral("access to the hosts file %1 is denied: %2. Run with administrator (root) "
                                 "rights")
                      .arg(path, r.detail));
        else
            error(QStringLiteral("could not unpin %1 in the hosts file %2: %3")
                      .arg(hosts.join(QStringLiteral(", ")), path, r.detail));
        return ExitCode::HostsNotWritten;
    }
    if (r.write == HostsResult::Write::None)
        note(QStringLiteral("no line of the hosts file %1 names %2; nothing changed")
                 .arg(path, hosts.join(QStringLiteral(", "))));
    else
        note(QStringLiteral("hosts file %1: unpinned %2%3")
                 .arg(path, hosts.join(QStringLiteral(", ")), versionNote(r)));
    return ExitCode::Success;
}

int runHostsShow(const CliOptions& options, const StoredSettings& stored)
{
    const QString path = pathOf(options);
    const QStringList hosts = options.hosts.value_or(stored.saveHosts);
    if (const int refused = refuseHostNames(hosts))
        return refused;
    const HostsFileContent content = read_hosts_file(path);
    if (!content.result.ok()) {
        error(QStringLiteral("cannot read the hosts file %1: %2").arg(path, content.result.detail));
        return ExitCode::HostsNotWritten;
    }
    QList<std::optional<HostsPinLine>> pins;
    QStringList addresses;
    for (const QString& host : hosts) {
        pins.append(find_hosts_pin(content.text, host));
        if (pins.last() && !addresses.contains(pins.last()->address))
            addresses.append(pins.last()->address);
    }

    std::map<QString, TestedAddress> checked;
    if (options.check && !addresses.isEmpty()) {
        const int workers = options.workers.value_or(stored.numWorkers);
        const std::optional<ProbeSettings> probe = setUpProbes(options, stored, stored.timeout, workers);
        if (!probe)
            return ExitCode::BadInput;
        SpeedtestParams params;
        params.probe = *probe;
        params.ips = addresses;
        params.repeat = options.repeat.value_or(1);
        // The pause after a success only spaces the probes of one address.
        params.success_pause = params.repeat > 1 ? 1.0 : 0.0;
        params.num_workers = workers;
        const SpeedtestReport report = runSpeedtestReport(params, double(addresses.size()));
        for (const TestedAddress& a : report.passed + report.failed)
            checked[a.ip] = a;
    }

    bool allGood = true;
    QJsonArray entries;
    qsizetype width = 0;
    for (const QString& host : hosts)
        width = std::max(width, host.size());
    for (qsizetype i = 0; i < hosts.size(); ++i) {
        const std::optional<HostsPinLine>& pin = pins[i];
        QJsonObject entry{{QStringLiteral("host"), hosts[i]}};
        QString line = hosts[i].leftJustified(width);
        if (!pin) {
            allGood = false;
            entry.insert(QStringLiteral("address"), QJsonValue::Null);
            entry.insert(QStringLiteral("line"), QJsonValue::Null);
            line += QStringLiteral("  not pinned");
        } else {
            entry.insert(QStringLiteral("address"), pin->address);
            entry.insert(QStringLiteral("line"), double(pin->line + 1));
            line += QStringLiteral("  %1  line %2").arg(pin->address).arg(pin->line + 1);
            const auto it = checked.find(pin->address);
            if (it != checked.end()) {
                const TestedAddress& a = it->second;
                QJsonObject check{{QStringLiteral("passed"), a.mean.has_value()}};
                if (a.mean) {
                    check.insert(QStringLiteral("mean"), *a.mean);
                    line += QStringLiteral("  passed ") + time_repr(*a.mean);
                } else {
                    allGood = false;
                    const auto* failure =
                        a.probes.isEmpty() ? nullptr : std::get_if<ProbeFailure>(&a.probes.last());
                    const QString kind = failure ? failure->kind : QString();
                    check.insert(QStringLiteral("kind"), kind);
                    check.insert(QStringLiteral("message"), failure ? failure->message : QString());
                    line += QStringLiteral("  failed ") + kind;
                }
                entry.insert(QStringLiteral("check"), check);
            }
        }
        entries.append(entry);
        if (options.format != OutputFormat::Json)
            writeLine(line);
    }
    if (options.format == OutputFormat::Json)
        printJson({{QStringLiteral("hosts_file"), path}, {QStringLiteral("hosts"), entries}});
    return finishOutput(allGood ? ExitCode::Success : ExitCode::NothingAnswered);
}

int runHostsHistory(const CliOptions& options)
{
    const QString path = pathOf(options);
    const HostsHistory::Listing history = HostsHistory::list(path);
    if (!history.error.isEmpty()) {
        error(history.error);
        return ExitCode::HostsNotWritten;
    }
    const HostsUndoPlan plan = plan_hosts_undo(path);
    const QString folder = QDir::toNativeSeparators(HostsHistory::folder());
    const auto timeText = [](const HostsVersion& v) { return HostsHistoryJson::timeText(v.time); };

    if (options.format == OutputFormat::Json) {
        QJsonArray versions;
        for (const HostsVersion& v : history.versions)
            versions.append(HostsHistoryJson::versionObject(v));
        printJson({
            {QStringLiteral("folder"), folder},
            {QStringLiteral("hosts_file"), HostsHistory::hostsKey(path)},
            {QStringLiteral("undo"), plan.status == HostsUndoPlan::Status::Ready
                                         ? QJsonValue(plan.version.id)
                                         : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("versions"), versions},
        });
        return finishOutput(ExitCode::Success);
    }
    if (history.versions.isEmpty()) {
        note(QStringLiteral("no version of the hosts file %1 is kept in %2").arg(path, folder));
        return finishOutput(ExitCode::Success);
    }
    const qsizetype idWidth = QString::number(history.versions.first().id).size();
    qsizetype sizeWidth = 0;
    for (const HostsVersion& v : history.versions)
        sizeWidth = std::max(sizeWidth, QString::number(v.before.size()).size());
    for (const HostsVersion& v : history.versions) {
        writeLine(QStringLiteral("%1  %2  %3 bytes  %4")
                      .arg(v.id, int(idWidth))
                      .arg(timeText(v))
                      .arg(v.before.size(), int(sizeWidth))
                      .arg(v.change));
    }
    return finishOutput(ExitCode::Success);
}

int runHostsUndo(const CliOptions& options)
{
    const QString path = pathOf(options);
    qint64 undone = 0;
    const HostsResult r = undo_hosts(path, &undone);
    if (!r.ok())
        return reportVersionFailure(QStringLiteral("undo the last change of"), path, r);
    note(QStringLiteral("hosts file %1: the text from before version %2 is back%3")
             .arg(path)
             .arg(undone)
             .arg(versionNote(r)));
    return ExitCode::Success;
}

int runHostsRestore(const CliOptions& options)
{
    const QString path = pathOf(options);
    const HostsResult r = restore_hosts(path, options.restoreVersion, options.force);
    if (!r.ok())
        return reportVersionFailure(QStringLiteral("restore version %1 of").arg(options.restoreVersion), path,
                                    r);
    if (r.write == HostsResult::Write::None)
        note(QStringLiteral("hosts file %1 already holds the text of version %2; nothing changed")
                 .arg(path)
                 .arg(options.restoreVersion));
    else
        note(QStringLiteral("hosts file %1: the text of version %2 is back%3")
                 .arg(path)
                 .arg(options.restoreVersion)
                 .arg(versionNote(r)));
    return ExitCode::Success;
}
