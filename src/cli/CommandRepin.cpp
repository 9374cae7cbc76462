#include "Commands.h"

#include "CliOutput.h"
#include "CliText.h"
#include "HostsPin.h"
#include "Interrupt.h"
#include "LocalProxyWarning.h"
#include "PaceNotice.h"
#include "PinCheckReport.h"
#include "ProbeJson.h"
#include "ProbeSetup.h"
#include "RangeList.h"
#include "SpeedtestReport.h"
#include "hosts/HostsChange.h"
#include "hosts/HostsEdit.h"
#include "hosts/HostsFile.h"
#include "ip/IpGenerator.h"
#include "lists/ListFile.h"
#include "lists/ListFill.h"
#include "probe/LocalProxyTally.h"
#include "probe/PinChoice.h"
#include "probe/TimeRepr.h"
#include "settings/constants.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>

using namespace CliOutput;

namespace {

constexpr int kDefaultMaxMs = 300;

// What the run found and did, for the JSON report.
struct Outcome
{
    QJsonObject root;
    QStringList lines; // the plain report
};

QJsonObject failureJson(const TestedAddress& a)
{
    QJsonObject o{{QStringLiteral("address"), a.ip}, {QStringLiteral("passed"), a.mean.has_value()}};
    if (a.mean) {
        o.insert(QStringLiteral("mean"), *a.mean);
    } else if (!a.probes.isEmpty()) {
        if (const auto* f = std::get_if<ProbeFailure>(&a.probes.last())) {
            o.insert(QStringLiteral("kind"), f->kind);
            o.insert(QStringLiteral("message"), f->message);
        }
    }
    return o;
}

QString failureKind(const TestedAddress& a)
{
    if (!a.probes.isEmpty()) {
        if (const auto* f = std::get_if<ProbeFailure>(&a.probes.last()))
            return f->kind;
    }
    return CliText::tr("no answer");
}

// Prints the outcome, then the local-proxy warning when the run's probes call for it.
int report(const CliOptions& options, Outcome& out, const QString& action, int status,
           const LocalProxyTally& proxy)
{
    out.root.insert(QStringLiteral("action"), action);
    if (options.format == OutputFormat::Json) {
        write(jsonBytes(out.root));
    } else {
        for (const QString& line : std::as_const(out.lines))
            writeLine(line);
    }
    const bool written = finish();
    warnIfLocalProxy(proxy);
    if (!written) {
        error(CliText::tr("could not write to standard output"));
        if (status == ExitCode::Success)
            return ExitCode::NothingAnswered;
    }
    return status;
}

// The candidates a scan finds, or nothing after Ctrl-C.
std::optional<QStringList> scanCandidates(const CliOptions& options, const StoredSettings& stored,
                                          const QList<IpNetwork>& networks, ProbeSettings probe,
                                          LocalProxyTally& proxy)
{
    probe.timeout = options.timeout.value_or(kScanDefaultTimeout);
    probe.rate = options.rate.value_or(stored.scanRate);
    ScanParams params;
    params.probe = probe;
    params.max_ips = options.limit.value_or(kScanDefaultLimit);
    params.num_workers = options.workers.value_or(kScanDefaultWorkers);
    params.stop = &Interrupt::requested();
    QStringList found;
    ScanSink sink;
    sink.foundAvailable = [&found](const QString& ip, double) { found.append(ip); };
    sink.progressUpdate = [](int) {};
    sink.probeDone = [&proxy](const QString&, const ProbeRecord& r) { proxy.add(r); };
    IpGenerator addresses = ip_generator(networks, options.random);
    std::atomic<bool> running{true};
    Interrupt::setScanRunningFlag(&running);
    const ScanStats stats = run_scan([&addresses] { return addresses.next(); }, params, running, sink);
    Interrupt::setScanRunningFlag(nullptr);
    reportPace(stats.pace, CliText::tr("the scan"));
    if (Interrupt::wasRequested())
        return std::nullopt;
    return found;
}

} // namespace

int runRepin(const CliOptions& options, const StoredSettings& stored)
{
    const QString path = options.hostsFile.isEmpty() ? hostsPath() : options.hostsFile;
    const QStringList hosts = options.hosts.value_or(stored.saveHosts);
    if (const int refused = refuseHostNames(hosts))
        return refused;
    const int maxMs = options.maxMs.value_or(kDefaultMaxMs);
    const int workers = options.workers.value_or(stored.numWorkers);
    const std::optional<ProbeSettings> probe =
        setUpProbes(options, stored, stored.timeout, workers, stored.testRate);
    if (!probe)
        return ExitCode::BadInput;

    // Every input is checked before the first probe.
    QStringList fromFile;
    if (!options.from.isEmpty()) {
        const ListFileResult file = read_import_file(options.from);
        if (file.status == ListFileResult::Status::Unreadable) {
            error(CliText::tr("cannot read %1: %2").arg(options.from, file.error));
            return ExitCode::BadInput;
        }
        if (file.status == ListFileResult::Status::BadEncoding) {
            error(CliText::tr("%1 is not valid text in the locale encoding or UTF-8").arg(options.from));
            return ExitCode::BadInput;
        }
        fromFile = replace_ips(file.lines);
    }
    std::optional<QList<IpNetwork>> networks;
    if (options.scan) {
        networks = options.positionals.isEmpty() ? readStoredRanges(stored) : readRanges(options.positionals);
        if (!networks)
            return ExitCode::BadInput;
    }
    const HostsFileContent content = read_hosts_file(path);
    if (!content.result.ok()) {
        error(CliText::tr("cannot read the hosts file %1: %2").arg(path, content.result.detail));
        return ExitCode::HostsNotWritten;
    }
    // A pin that could not be written is refused now, not after minutes of probing.
    if (!options.dryRun) {
        const HostsResult writable = check_hosts_writable(path);
        if (writable.status == HostsResult::Status::PermissionDenied) {
            refuseDeniedWrite(path, writable.detail, QStringLiteral("ADDRESS"), hosts);
            error(CliText::tr(
                "ADDRESS is the first address that 'pinglark-cli test' prints; nothing was probed"));
            return ExitCode::HostsNotWritten;
        }
        if (!writable.ok()) {
            error(CliText::tr("could not update the hosts file %1: %2; nothing was probed")
                      .arg(path, writable.detail));
            return ExitCode::HostsNotWritten;
        }
    }

    Outcome out;
    out.root.insert(QStringLiteral("hosts_file"), path);
    out.root.insert(QStringLiteral("hosts"), QJsonArray::fromStringList(hosts));
    out.root.insert(QStringLiteral("pinned"), QJsonValue::Null);
    const QString& first = hosts.first();
    // Every probe of the run, the pinned address's, the scan's and the candidates'.
    LocalProxyTally proxy;
    const auto speedtest = [&](const QStringList& ips) {
        SpeedtestParams params;
        params.probe = *probe;
        params.ips = ips;
        params.repeat = options.repeat.value_or(stored.repeat);
        params.num_workers = workers;
        params.stop = &Interrupt::requested();
        SpeedtestReport r = runSpeedtestReport(std::move(params), double(ips.size()));
        proxy.add(r.proxy);
        reportPace(r.pace, CliText::tr("the test"));
        return r;
    };
    const auto interrupted = [&] {
        error(CliText::tr("interrupted; the hosts file was left as it is"));
        warnIfLocalProxy(proxy);
        return Interrupt::kExitCode;
    };

    const std::optional<HostsPinLine> pin = find_hosts_pin(content.text, first);
    if (!pin) {
        out.lines.append(CliText::tr("%1: not pinned").arg(first));
    } else {
        const SpeedtestReport current = speedtest({pin->address});
        // A probe that Ctrl-C aborted is not reported at all.
        if (current.cancelled || (current.passed.isEmpty() && current.failed.isEmpty()))
            return interrupted();
        const TestedAddress& a = current.passed.isEmpty() ? current.failed.first() : current.passed.first();
        out.root.insert(QStringLiteral("pinned"), failureJson(a));
        if (a.mean && *a.mean * 1000 <= maxMs) {
            out.lines.append(CliText::tr("%1: %2 passed in %3 (limit %4ms); nothing changed")
                                 .arg(first, a.ip, time_repr(*a.mean), QString::number(maxMs)));
            return report(options, out, QStringLiteral("kept"), ExitCode::Success, proxy);
        }
        out.lines.append(a.mean ? CliText::tr("%1: %2 passed in %3, over the limit of %4ms")
                                      .arg(first, a.ip, time_repr(*a.mean), QString::number(maxMs))
                                : CliText::tr("%1: %2 failed (%3)").arg(first, a.ip, failureKind(a)));
    }

    QStringList candidates;
    if (networks) {
        const std::optional<QStringList> found = scanCandidates(options, stored, *networks, *probe, proxy);
        if (!found)
            return interrupted();
        candidates = *found;
    } else if (!options.from.isEmpty()) {
        candidates = fromFile;
    } else {
        candidates = OSTREL_IPS();
    }
    const SpeedtestReport tested = speedtest(candidates);
    if (tested.cancelled)
        return interrupted();
    out.root.insert(QStringLiteral("tested"), double(candidates.size()));
    out.root.insert(QStringLiteral("pace"), paceJson(tested.pace));
    out.root.insert(QStringLiteral("passed"), double(tested.passed.size()));
    if (tested.passed.isEmpty()) {
        const QString failures = failureSummary(tested);
        out.lines.append(CliText::tr("no candidate passed (%1 tested); the hosts file was left as it is")
                             .arg(candidates.size()));
        if (!failures.isEmpty()) {
            const QString hint = failureHint(tested, checkOptionsText(options));
            error(CliText::tr("no candidate passed: %1").arg(failures) +
                  (hint.isEmpty() ? QString() : u'\n' + hint));
        }
        return report(options, out, QStringLiteral("none-passed"), ExitCode::NothingAnswered, proxy);
    }

    // Every name is checked on the address it is to be pinned to; a name the fastest does not
    // serve may still be served by the next.
    QStringList passedIps;
    for (const TestedAddress& a : tested.passed)
        passedIps.append(a.ip);
    const PinChoice choice =
        PinChoice::choose(passedIps, hosts, *probe, PinChoice::kMaxTries, &Interrupt::requested());
    if (choice.stopped)
        return interrupted();
    out.root.insert(QStringLiteral("checked"), PinCheckReport::checkedJson(choice));
    for (const PinCheck& check : choice.tried) {
        for (const PinCheck::Name& name : check.names) {
            if (!name.passed)
                out.lines.append(CliText::tr("%1 failed its check on %2: %3")
                                     .arg(name.host, check.ip, PinCheckReport::failureText(name)));
        }
    }
    if (choice.chosen.ip.isEmpty()) {
        out.lines.append(
            CliText::tr("none of %1 addresses checked serves %2; the hosts file was left as it is")
                .arg(QString::number(choice.tried.size()), hosts.join(u' ')));
        return report(options, out, QStringLiteral("names-failed"), ExitCode::NothingAnswered, proxy);
    }
    const TestedAddress& best = tested.passed[passedIps.indexOf(choice.chosen.ip)];
    const QStringList pinned = choice.chosen.passed();
    const QStringList leftOut = choice.chosen.failed();
    const int pinnedStatus = leftOut.isEmpty() ? ExitCode::Success : ExitCode::NamesLeftOut;
    out.root.insert(QStringLiteral("address"), best.ip);
    out.root.insert(QStringLiteral("mean"), *best.mean);
    out.root.insert(QStringLiteral("pinned_hosts"), QJsonArray::fromStringList(pinned));
    out.root.insert(QStringLiteral("left_out"), PinCheckReport::failuresJson(choice.chosen));
    QString summary = (&best == &tested.passed.first()
                           ? CliText::tr("%1 (%2, fastest of %3 passed, %4 tested) for %5")
                           : CliText::tr("%1 (%2, the fastest of %3 passed that serves these names, %4 "
                                         "tested) for %5"))
                          .arg(best.ip, time_repr(*best.mean), QString::number(tested.passed.size()),
                               QString::number(candidates.size()), pinned.join(u' '));
    if (!leftOut.isEmpty())
        summary += CliText::tr("; left out %1").arg(leftOut.join(u' '));
    if (options.dryRun) {
        out.lines.append(CliText::tr("would pin %1; nothing changed (--dry-run)").arg(summary));
        return report(options, out, QStringLiteral("would-pin"), pinnedStatus, proxy);
    }
    const HostsResult r = pin_hosts(path, best.ip, pinned);
    if (!r.ok()) {
        if (r.status == HostsResult::Status::PermissionDenied)
            refuseDeniedWrite(path, r.detail, best.ip, pinned);
        else
            error(CliText::tr("could not update the hosts file %1: %2").arg(path, r.detail));
        return report(options, out, QStringLiteral("failed"), ExitCode::HostsNotWritten, proxy);
    }
    if (r.version > 0)
        out.root.insert(QStringLiteral("version"), r.version);
    reportResolverFlush(r);
    out.lines.append(
        (r.write == HostsResult::Write::None ? CliText::tr("already pinned: %1") : CliText::tr("pinned %1"))
            .arg(summary) +
        (r.version > 0 ? CliText::tr("; the text before is version %1").arg(r.version) : QString()));
    return report(options, out,
                  r.write == HostsResult::Write::None ? QStringLiteral("already-pinned")
                                                      : QStringLiteral("pinned"),
                  pinnedStatus, proxy);
}
