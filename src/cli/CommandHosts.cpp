/*
 * Implements the hosts commands: pin an address for names (with or without a probe first), unpin
 * names, show the current pins with an optional check, list the kept versions, undo the last
 * change and restore a numbered version. Each run* function resolves the file through pathOf,
 * calls the hosts library and turns its HostsResult into a message and an exit code. The helpers
 * above them phrase the errors and the hints that point to the administrator's history when this
 * user may not write the file. Undo and restore share their failure wording through
 * reportVersionFailure, and printed output is flushed through finishOutput.
 */
#include "Commands.h"

#include "CliOutput.h"
#include "CliText.h"
#include "ElevationGuard.h"
#include "HostsPin.h"
#include "Interrupt.h"
#include "PaceNotice.h"
#include "PinCheckReport.h"
#include "ProbeJson.h"
#include "ProbeSetup.h"
#include "SpeedtestReport.h"
#include "hosts/HostsChange.h"
#include "hosts/HostsChangeDescription.h"
#include "hosts/HostsEdit.h"
#include "hosts/HostsFile.h"
#include "hosts/HostsHistory.h"
#include "hosts/HostsHistoryJson.h"
#include "probe/TimeRepr.h"
#include "util/VisibleText.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <map>

using namespace CliOutput;

namespace {

// The --hosts-file option wins; when it is empty, the system's path from hostsPath is used.
QString pathOf(const CliOptions& options)
{
    return options.hostsFile.isEmpty() ? hostsPath() : options.hostsFile;
}

void printJson(const QJsonObject& root)
{
    write(jsonBytes(root));
}

// Flushes standard output. A failed flush turns Success into NothingAnswered but keeps any other
// failure status, so the first cause stays the one reported.
int finishOutput(int status)
{
    if (!finish()) {
        error(CliText::tr("could not write to standard output"));
        return status == ExitCode::Success ? ExitCode::NothingAnswered : status;
    }
    return status;
}

// `command` as administrator, on the same hosts file, as it is typed in a shell.
QString sudoCommand(const QString& command, const CliOptions& options)
{
    // The path is shell-quoted so that a path with spaces or quotes can be pasted back as one
    // argument.
    QString line = QStringLiteral("sudo pinglark-cli ") + command;
    if (!options.hostsFile.isEmpty())
        line += QStringLiteral(" --hosts-file ") + shellQuoted(options.hostsFile);
    return line;
}

// When this user may not write the file, every change of it was made as administrator,
// and the versions of those changes are in the administrator's history, which this user
// cannot read: say where the undo has to run. Empty when that does not apply.
QString elevatedHint(const QString& path, const QString& command, const CliOptions& options)
{
    // No hint unless an elevated folder exists and the writability check reports PermissionDenied;
    // a writable file or any other status gives an empty string.
    const QString elevated = HostsHistory::elevatedFolder();
    if (elevated.isEmpty() || check_hosts_writable(path).status != HostsResult::Status::PermissionDenied)
        return {};
    return CliText::tr("This user may not write the hosts file, so its changes are made as administrator "
                       "and kept in %1, which only the administrator can read. As administrator:\n  %2")
        .arg(QDir::toNativeSeparators(elevated), sudoCommand(command, options));
}

// Where the versions of changes made as administrator are, when not in this user's folder,
// and how to list them; empty when they are this user's own.
QString administratorHistoryHint(const CliOptions& options)
{
    const HostsHistory::AdministratorHistory where = HostsHistory::administratorHistory();
    const QString folder = QDir::toNativeSeparators(where.folder);
    // Own needs no hint. Helper folders are readable only by the administrator, so the hint is a
    // sudo command. Readable ones point to an administrator console. Each hint starts with a
    // newline because it is appended to the message.
    switch (where.where) {
    case HostsHistory::AdministratorHistory::Where::Own:
        break;
    case HostsHistory::AdministratorHistory::Where::Helper:
        return u'\n' + CliText::tr("Changes made as administrator keep their versions in %1, which only the "
                                   "administrator can read. To list them:\n  %2")
                           .arg(folder, sudoCommand(QStringLiteral("hosts history"), options));
    case HostsHistory::AdministratorHistory::Where::Readable:
        return u'\n' + CliText::tr("Changes made as administrator keep their versions in %1. To list them, "
                                   "run the same command in a console opened as administrator.")
                           .arg(folder);
    }
    // Reached for Own and for any value outside the three cases.
    return {};
}

// A version's change ("pin ADDRESS NAME...", "undo ID") in the user's language.
QString changeText(const QString& change)
{
    // Only the four known kinds are translated; Other falls back to the stored change text as it
    // is.
    const HostsChangeDescription d = describe_hosts_change(change);
    switch (d.kind) {
    case HostsChangeDescription::Kind::Pin:
        return CliText::tr("pin %1 %2").arg(d.address, d.names.join(u' '));
    case HostsChangeDescription::Kind::Remove:
        return CliText::tr("remove %1").arg(d.names.join(u' '));
    case HostsChangeDescription::Kind::Undo:
        return CliText::tr("undo %1").arg(d.version);
    case HostsChangeDescription::Kind::Restore:
        return CliText::tr("restore %1").arg(d.version);
    case HostsChangeDescription::Kind::Other:
        break;
    }
    return change;
}

void errorWithHint(const QString& message, const QString& hint)
{
    // Message and hint go out in one error call, the hint on its own line.
    error(hint.isEmpty() ? message : message + u'\n' + hint);
}

// Reports a failed undo or restore and returns its exit status. `version` is the one
// asked for by restore, 0 for undo.
int reportVersionFailure(const CliOptions& options, const QString& path, qint64 version, const HostsResult& r)
{
    // The administrator's versions have numbers of their own: a restore starts from their list.
    const QString command = version > 0 ? QStringLiteral("hosts history") : QStringLiteral("hosts undo");
    const QString file = QDir::toNativeSeparators(path);
    const QString folder = QDir::toNativeSeparators(HostsHistory::folder());
    // Every status ends in HostsNotWritten; the switch only picks the wording.
    switch (r.status) {
    case HostsResult::Status::Changed: {
        // The next undo's plan names the version whose write the file no longer matches, so its id
        // and change text can be quoted in the message.
        const HostsUndoPlan plan = plan_hosts_undo(path);
        errorWithHint(
            CliText::tr("the hosts file %1 was changed by something else after version %2 (%3) was "
                        "written, and was left as it is. See the versions with 'pinglark-cli hosts "
                        "history' and put one back with 'pinglark-cli hosts restore VERSION --force'")
                .arg(file, QString::number(plan.version.id), plan.version.change),
            elevatedHint(path, command, options));
        break;
    }
    case HostsResult::Status::PermissionDenied:
        error(CliText::tr("access to the hosts file %1 is denied: %2. Run with administrator (root) rights")
                  .arg(path, r.detail));
        break;
    case HostsResult::Status::NothingToUndo:
        // Two arg calls: the first fills %1 with the number alone, then %2 and %3 take the file
        // and the folder.
        errorWithHint(version > 0
                          ? CliText::tr("there is no version %1 of the hosts file %2 in %3")
                                .arg(version)
                                .arg(file, folder)
                          : CliText::tr("no change of the hosts file %1 is kept in %2").arg(file, folder),
                      elevatedHint(path, command, options));
        break;
    // Any other status, such as a failed write, is reported with the library's detail.
    default:
        error(
            version > 0
                ? CliText::tr("could not restore version %1 of the hosts file %2: %3")
                      .arg(version)
                      .arg(path, r.detail)
                : CliText::tr("could not undo the last change of the hosts file %1: %2").arg(path, r.detail));
        break;
    }
    return ExitCode::HostsNotWritten;
}

} // namespace

int runHostsWrite(const CliOptions& options, const StoredSettings& stored)
{
    // value(0) gives an empty string when no address was given.
    const QString ip = options.positionals.value(0);
    // Names from --hosts, otherwise the list kept in the stored settings.
    const QStringList hosts = options.hosts.value_or(stored.saveHosts);
    // Under the elevated helper the NotOnLoopback rule applies; other runs may pin any name.
    const HostsPinRule rule = underElevatedHelper() ? HostsPinRule::NotOnLoopback : HostsPinRule::AnyName;
    // Without --check the pin is written at once, with no probe.
    if (!options.check)
        return pinHosts(ip, hosts, pathOf(options), rule);

    // Refused input is refused before any probe.
    if (const int refused = refuseHostNames(hosts))
        return refused;
    if (const int refused = refuseHostsInput(check_hosts_input(ip, hosts)))
        return refused;
    // The number of names is passed where runHostsShow passes its worker count.
    const std::optional<ProbeSettings> probe =
        setUpProbes(options, stored, stored.timeout, int(hosts.size()), stored.testRate);
    if (!probe)
        return ExitCode::BadInput;
    // Probes the address for each name; the failures are printed before anything is written.
    const PinCheck check = PinCheck::run(ip, hosts, *probe);
    PinCheckReport::reportFailures(check);
    const QStringList passed = check.passed();
    // Only names that passed are pinned; when none passed, the file is not touched.
    if (passed.isEmpty()) {
        error(CliText::tr("no host name passed its check on %1; the hosts file was not touched").arg(ip));
        return ExitCode::NothingAnswered;
    }
    const int status = pinHosts(ip, passed, pathOf(options), rule);
    // A successful write that left out some names gives NamesLeftOut: with 3 names and 2 passing,
    // both are pinned and the exit is NamesLeftOut. A failed write keeps its own status.
    return status == ExitCode::Success && !check.allPassed() ? ExitCode::NamesLeftOut : status;
}

int runHostsRemove(const CliOptions& options, const StoredSettings& stored)
{
    const QString path = pathOf(options);
    const QStringList hosts = options.hosts.value_or(stored.saveHosts);
    if (const int refused = refuseHostNames(hosts))
        return refused;
    // unpin_hosts is called with the whole list at once, so a single result covers all the names.
    const HostsResult r = unpin_hosts(path, hosts);
    if (!r.ok()) {
        if (r.status == HostsResult::Status::PermissionDenied)
            error(
                CliText::tr("access to the hosts file %1 is denied: %2. Run with administrator (root) rights")
                    .arg(path, r.detail));
        else
            error(CliText::tr("could not unpin %1 in the hosts file %2: %3")
                      .arg(hosts.join(QStringLiteral(", ")), path, r.detail));
        return ExitCode::HostsNotWritten;
    }
    // Write::None means no line named any of the names; that still counts as success.
    if (r.write == HostsResult::Write::None)
        note(CliText::tr("no line of the hosts file %1 names %2; nothing changed")
                 .arg(path, hosts.join(QStringLiteral(", "))));
    else
        note(CliText::tr("hosts file %1: unpinned %2%3")
                 .arg(path, hosts.join(QStringLiteral(", ")), versionNote(r)));
    reportResolverFlush(r);
    return ExitCode::Success;
}

int runHostsShow(const CliOptions& options, const StoredSettings& stored)
{
    const QString path = pathOf(options);
    const QStringList hosts = options.hosts.value_or(stored.saveHosts);
    if (const int refused = refuseHostNames(hosts))
        return refused;
    // A file that cannot be read exits with HostsNotWritten, the same code as a failed write.
    const HostsFileContent content = read_hosts_file(path);
    if (!content.result.ok()) {
        error(CliText::tr("cannot read the hosts file %1: %2").arg(path, content.result.detail));
        return ExitCode::HostsNotWritten;
    }
    // pins is parallel to hosts by index. addresses holds each pinned address once, so two names
    // on one address cause a single probe of it.
    QList<std::optional<HostsPinLine>> pins;
    QStringList addresses;
    for (const QString& host : hosts) {
        pins.append(find_hosts_pin(content.text, host));
        if (pins.last() && !addresses.contains(pins.last()->address))
            addresses.append(pins.last()->address);
    }

    std::map<QString, TestedAddress> checked;
    // Probes run only with --check and at least one pinned address.
    if (options.check && !addresses.isEmpty()) {
        const int workers = options.workers.value_or(stored.numWorkers);
        const std::optional<ProbeSettings> probe =
            setUpProbes(options, stored, stored.timeout, workers, stored.testRate);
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
        reportPace(report.pace, CliText::tr("the check"));
        // Passed and failed results alike are indexed by address, for lookup through each name's
        // pin below.
        for (const TestedAddress& a : report.passed + report.failed)
            checked[a.ip] = a;
    }

    bool allGood = true;
    QJsonArray entries;
    // The width of the longest name; leftJustified pads the shorter ones so that the columns line
    // up.
    qsizetype width = 0;
    for (const QString& host : hosts)
        width = std::max(width, host.size());
    for (qsizetype i = 0; i < hosts.size(); ++i) {
        const std::optional<HostsPinLine>& pin = pins[i];
        QJsonObject entry{{QStringLiteral("host"), hosts[i]}};
        QString line = hosts[i].leftJustified(width);
        // An unpinned name makes the exit NothingAnswered, and its JSON entry has null address and
        // line.
        if (!pin) {
            allGood = false;
            entry.insert(QStringLiteral("address"), QJsonValue::Null);
            entry.insert(QStringLiteral("line"), QJsonValue::Null);
            line += QStringLiteral("  ") + CliText::tr("not pinned");
        } else {
            entry.insert(QStringLiteral("address"), pin->address);
            // The line number is stored from zero, so 1 is added to count it from 1 as a reader
            // does.
            entry.insert(QStringLiteral("line"), double(pin->line + 1));
            // The address field is whatever the file holds there, control characters included.
            line += QStringLiteral("  %1  ").arg(visible_text(pin->address)) +
                    CliText::tr("line %1").arg(pin->line + 1);
            const auto it = checked.find(pin->address);
            // Without --check, checked is empty and no entry gets a "check" object.
            if (it != checked.end()) {
                const TestedAddress& a = it->second;
                QJsonObject check{{QStringLiteral("passed"), a.mean.has_value()}};
                if (a.mean) {
                    check.insert(QStringLiteral("mean"), *a.mean);
                    line += QStringLiteral("  ") + CliText::tr("passed %1").arg(time_repr(*a.mean));
                } else {
                    allGood = false;
                    // The kind and message come from the last probe when it was a ProbeFailure;
                    // otherwise both are empty.
                    const auto* failure =
                        a.probes.isEmpty() ? nullptr : std::get_if<ProbeFailure>(&a.probes.last());
                    const QString kind = failure ? failure->kind : QString();
                    check.insert(QStringLiteral("kind"), kind);
                    check.insert(QStringLiteral("message"), failure ? failure->message : QString());
                    line += QStringLiteral("  ") + CliText::tr("failed %1").arg(kind);
                }
                entry.insert(QStringLiteral("check"), check);
            }
        }
        entries.append(entry);
        // Plain lines are written as each name is done, while JSON is collected and printed once
        // at the end.
        if (options.format != OutputFormat::Json)
            writeLine(line);
    }
    if (options.format == OutputFormat::Json)
        printJson({{QStringLiteral("hosts_file"), path}, {QStringLiteral("hosts"), entries}});
    // Success only when every name is pinned and every checked address passed.
    return finishOutput(allGood ? ExitCode::Success : ExitCode::NothingAnswered);
}

int runHostsHistory(const CliOptions& options)
{
    const QString path = pathOf(options);
    const HostsHistory::Listing history = HostsHistory::list(path);
    // A listing error exits with HostsNotWritten.
    if (!history.error.isEmpty()) {
        error(history.error);
        return ExitCode::HostsNotWritten;
    }
    // The plan tells which version an undo would take. Its id goes into the JSON "undo" field,
    // which is null unless the plan is Ready.
    const HostsUndoPlan plan = plan_hosts_undo(path);
    const QString folder = QDir::toNativeSeparators(HostsHistory::folder());
    const auto timeText = [](const HostsVersion& v) { return HostsHistoryJson::timeText(v.time); };

    // JSON is printed even with no versions, as an empty array.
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
        // Said also to a pipe: an empty answer would read as "no history at all", while
        // the administrator's changes may well be kept elsewhere.
        error(CliText::tr("no version of the hosts file %1 is kept for this user (in %2)").arg(path, folder) +
              administratorHistoryHint(options));
        // An empty history is still a success.
        return finishOutput(ExitCode::Success);
    }
    // Ids are right-aligned to the digit count of the first version's id.
    const qsizetype idWidth = QString::number(history.versions.first().id).size();
    qsizetype sizeWidth = 0;
    // The size column is as wide as the largest byte count of the text kept from before each
    // change.
    for (const HostsVersion& v : history.versions)
        sizeWidth = std::max(sizeWidth, QString::number(v.before.size()).size());
    for (const HostsVersion& v : history.versions) {
        writeLine(QStringLiteral("%1  %2  %3  %4")
                      .arg(v.id, int(idWidth))
                      .arg(timeText(v))
                      .arg(CliText::tr("%1 bytes").arg(v.before.size(), int(sizeWidth)))
                      .arg(visible_text(changeText(v.change))));
    }
    return finishOutput(ExitCode::Success);
}

int runHostsUndo(const CliOptions& options)
{
    const QString path = pathOf(options);
    qint64 undone = 0;
    // On success undo_hosts fills `undone` with the id of the version it undid.
    const HostsResult r = undo_hosts(path, &undone);
    if (!r.ok())
        return reportVersionFailure(options, path, 0, r);
    // One pass, so that a "%" in the path cannot take a value meant for the text.
    note(CliText::tr("hosts file %1: the text from before version %2 is back%3")
             .arg(path, QString::number(undone), versionNote(r)));
    // As after every successful change here, the resolver flush is reported after the note.
    reportResolverFlush(r);
    return ExitCode::Success;
}

int runHostsRestore(const CliOptions& options)
{
    const QString path = pathOf(options);
    // options.force goes through unchanged; a Changed error suggests --force for restore.
    const HostsResult r = restore_hosts(path, options.restoreVersion, options.force);
    if (!r.ok())
        return reportVersionFailure(options, path, options.restoreVersion, r);
    // Write::None means the file already holds that version's text.
    if (r.write == HostsResult::Write::None)
        note(CliText::tr("hosts file %1 already holds the text of version %2; nothing changed")
                 .arg(path, QString::number(options.restoreVersion)));
    else
        note(CliText::tr("hosts file %1: the text of version %2 is back%3")
                 .arg(path, QString::number(options.restoreVersion), versionNote(r)));
    reportResolverFlush(r);
    return ExitCode::Success;
}
