/*
 * Runs the keeper once for the chosen names. It tests the pinned address, then the standby
 * addresses, then candidates from a scan, a file or a built-in list, and pins a passing address.
 * runRepin checks every input before the first probe and wires Keeper to this tool through three
 * hooks. The test hook runs a speed test and keeps the proxy tally and the reports the output
 * needs; the candidates hook picks the source; the pin hook makes the one write. After
 * Keeper::run, the outcome becomes messages, an Outcome of JSON fields or plain lines, and an exit
 * code, with report printing and the local-proxy warning last.
 */
#include "Commands.h"

#include "CliOutput.h"
#include "CliText.h"
#include "HostsPin.h"
#include "Interrupt.h"
#include "LocalProxyWarning.h"
#include "ProbeJson.h"
#include "ProbeSetup.h"
#include "RangeList.h"
#include "SpeedtestReport.h"
#include "hosts/HostsChange.h"
#include "hosts/HostsFile.h"
#include "ip/IpGenerator.h"
#include "keeper/Keeper.h"
#include "keeper/KeeperSpeedtest.h"
#include "lists/ListFile.h"
#include "lists/ListFill.h"
#include "probe/LocalProxyTally.h"
#include "probe/TimeRepr.h"
#include "settings/constants.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>

using namespace CliOutput;

namespace {

// The limit in milliseconds used when --max-ms is not given.
constexpr int kDefaultMaxMs = 300;

// What the run found and did, for the JSON report.
struct Outcome
{
    // The JSON fields; report prints these or the plain lines, depending on the format.
    QJsonObject root;
    QStringList lines; // the plain report
};

// The pinned address's check; `message` is its last failure's text, when the check had one.
QJsonObject probeJson(const KeeperProbe& p, const QString& message)
{
    // With a mean, the mean is written; without one, the failure kind and message are added, each
    // only when it is non-empty.
    QJsonObject o{{QStringLiteral("address"), p.address}, {QStringLiteral("passed"), p.passed()}};
    if (p.mean) {
        o.insert(QStringLiteral("mean"), *p.mean);
    } else {
        if (!p.kind.isEmpty())
            o.insert(QStringLiteral("kind"), p.kind);
        if (!message.isEmpty())
            o.insert(QStringLiteral("message"), message);
    }
    return o;
}

QString lastFailureMessage(const SpeedtestReport& r)
{
    // The message of the first failed address's last probe, when that probe is a ProbeFailure;
    // empty otherwise.
    if (r.failed.isEmpty() || r.failed.first().probes.isEmpty())
        return {};
    const auto* f = std::get_if<ProbeFailure>(&r.failed.first().probes.last());
    return f ? f->message : QString();
}

KeeperProbe keeperProbe(const TestedAddress& a)
{
    // Without a mean the kind starts as "no answer" and is replaced by the last probe's failure
    // kind when there is one.
    KeeperProbe p{a.ip, a.mean, {}};
    if (!a.mean) {
        p.kind = CliText::tr("no answer");
        if (!a.probes.isEmpty()) {
            if (const auto* f = std::get_if<ProbeFailure>(&a.probes.last()))
                p.kind = f->kind;
        }
    }
    return p;
}

// The passed and failed lists keep the report's order; the code below takes the first passed entry
// as the best.
KeeperTest keeperTest(const SpeedtestReport& r)
{
    KeeperTest t;
    for (const TestedAddress& a : r.passed)
        t.passed.append(keeperProbe(a));
    for (const TestedAddress& a : r.failed)
        t.failed.append(keeperProbe(a));
    return t;
}

// Prints the outcome, then the local-proxy warning when the run's probes call for it.
int report(const CliOptions& options, Outcome& out, const QString& action, int status,
           const LocalProxyTally& proxy)
{
    // Each caller's action label is set here, just before printing.
    out.root.insert(QStringLiteral("action"), action);
    if (options.format == OutputFormat::Json) {
        write(jsonBytes(out.root));
    } else {
        for (const QString& line : std::as_const(out.lines))
            writeLine(line);
    }
    // The flush comes first so that the proxy warning follows the report. A failed flush turns
    // Success into NothingAnswered and keeps any other status.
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
std::optional<QStringList> scanCandidates(const CliOptions& options, const QList<IpNetwork>& networks,
                                          ProbeSettings probe, LocalProxyTally& proxy)
{
    // The scan has its own timeout, limit and worker defaults. probe is a copy, so the caller's
    // settings are unchanged.
    probe.timeout = options.timeout.value_or(kScanDefaultTimeout);
    ScanParams params;
    params.probe = probe;
    params.max_ips = options.limit.value_or(kScanDefaultLimit);
    params.num_workers = options.workers.value_or(kScanDefaultWorkers);
    params.stop = &Interrupt::requested();
    QStringList found;
    ScanSink sink;
    // Every found address is appended in the order it is reported; progress is ignored, and every
    // probe feeds the proxy tally.
    sink.foundAvailable = [&found](const QString& ip, double) { found.append(ip); };
    sink.progressUpdate = [](int) {};
    sink.probeDone = [&proxy](const QString&, const ProbeRecord& r) { proxy.add(r); };
    IpGenerator addresses = ip_generator(networks, options.random);
    std::atomic<bool> running{true};
    // The flag is registered only while run_scan runs, and cleared before `running` goes out of
    // scope.
    Interrupt::setScanRunningFlag(&running);
    run_scan([&addresses] { return addresses.next(); }, params, running, sink);
    Interrupt::setScanRunningFlag(nullptr);
    // After Ctrl-C the result is nullopt even when addresses were found, so a partial scan never
    // becomes the candidate list.
    if (Interrupt::wasRequested())
        return std::nullopt;
    return found;
}

// The lines that say what the keeper noticed since its last run.
QStringList noticedLines(const KeeperRun& run, const std::optional<KeeperRun>& previous)
{
    QStringList lines;
    // Lines name only the first host; `was` is the address the previous run left, empty when there
    // is no previous run.
    const QString first = run.hosts.value(0);
    const QString was = previous ? previous->address : QString();
    // A noticed code not listed here adds no line.
    for (const QString& n : run.noticed) {
        if (n == u"pin-removed")
            lines.append(CliText::tr("%1: the pin of %2 that the last run left is gone").arg(first, was));
        else if (n == u"pin-replaced")
            lines.append(CliText::tr("%1: the last run left %2 pinned; something else pinned %3 since")
                             .arg(first, was, run.before ? run.before->address : QString()));
        else if (n == u"file-reset")
            lines.append(CliText::tr("the hosts file holds the text from before the last run's write again: "
                                     "something reset it"));
    }
    return lines;
}

// What to do when a write did not hold.
QString revertedAdvice()
{
#ifdef Q_OS_WIN
    return CliText::tr(
        "Security software that protects the hosts file may have blocked or undone the change: "
        "allow pinglark-cli.exe (and pinglark.exe) to change the hosts file in that software's "
        "settings, or turn its hosts-file protection off, then run the command again");
#else
    return CliText::tr("Another program may have undone the change or written the file meanwhile (a "
                       "configuration manager, a security tool, a network manager): find what rewrites the "
                       "hosts file, then run the command again");
#endif
}

} // namespace

int runRepin(const CliOptions& options, const StoredSettings& stored)
{
    // Same rule as pathOf in the hosts commands: --hosts-file, else the system path.
    const QString path = options.hostsFile.isEmpty() ? hostsPath() : options.hostsFile;
    const QStringList hosts = options.hosts.value_or(stored.saveHosts);
    if (const int refused = refuseHostNames(hosts))
        return refused;
    // The scheduled run refuses the machine's own names now, not after its probes.
    const HostsPinRule rule = options.scheduled ? HostsPinRule::NotOnLoopback : HostsPinRule::AnyName;
    // Rule violations in the current file are refused here, before any probe.
    if (const int refused = refuseHostsInput(check_hosts_rule(path, hosts, rule)))
        return refused;
    const int maxMs = options.maxMs.value_or(kDefaultMaxMs);
    const int workers = options.workers.value_or(stored.numWorkers);
    const std::optional<ProbeSettings> probe = setUpProbes(options, stored, stored.timeout, workers);
    if (!probe)
        return ExitCode::BadInput;

    // Every input is checked before the first probe.
    QStringList fromFile;
    if (!options.from.isEmpty()) {
        // An unreadable file or bad encoding exits with BadInput; the read lines go through
        // replace_ips.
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
        // With --scan, the ranges come from the arguments, else from the stored settings; ranges
        // that fail to read give BadInput.
        networks = options.positionals.isEmpty() ? readStoredRanges(stored) : readRanges(options.positionals);
        if (!networks)
            return ExitCode::BadInput;
    }

    // Every probe of the run, the pinned address's, the standbys', the scan's and the
    // candidates'.
    LocalProxyTally proxy;
    SpeedtestReport fullTest;
    QString pinMessage;
    KeeperOptions keeperOptions;
    keeperOptions.hostsPath = path;
    keeperOptions.hosts = hosts;
    keeperOptions.probeHost = probe->host;
    // The scheduled run moves no name of the machine's own, as the administrator helper.
    keeperOptions.rule = rule;
    keeperOptions.maxMs = maxMs;
    keeperOptions.repeat = options.repeat.value_or(stored.repeat);
    keeperOptions.dryRun = options.dryRun;
    KeeperHooks hooks;
    // A cancelled test returns nullopt to Keeper. The Candidates report is kept whole for the
    // failure summary, and the Pin stage's failure message for the JSON "pinned" entry.
    hooks.test = [&](KeeperStage stage, const QStringList& ips, int repeat) -> std::optional<KeeperTest> {
        SpeedtestReport r = runSpeedtestReport(
            keeper_speedtest_params(stage, ips, repeat, *probe, workers, &Interrupt::requested()),
            double(ips.size()));
        proxy.add(r.proxy);
        if (r.cancelled)
            return std::nullopt;
        if (stage == KeeperStage::Candidates)
            fullTest = r;
        else if (stage == KeeperStage::Pin)
            pinMessage = lastFailureMessage(r);
        return keeperTest(r);
    };
    hooks.candidates = [&]() -> std::optional<QStringList> {
        // Source order: the scan, then the --from file, then OSTREL_IPS.
        if (networks)
            return scanCandidates(options, *networks, *probe, proxy);
        if (!options.from.isEmpty())
            return fromFile;
        return OSTREL_IPS();
    };
    // The run's one write.
    hooks.pin = [&](const QString& ip) { return pin_hosts(path, ip, hosts, keeperOptions.rule); };
    Keeper keeper(keeperOptions, hooks);
    const KeeperRun run = keeper.run();
    // A failure to record the run is printed but does not change the exit code.
    if (!keeper.recordError().isEmpty())
        error(CliText::tr("the run could not be recorded in %1: %2")
                  .arg(QDir::toNativeSeparators(keeper.folder()), keeper.recordError()));

    const HostsResult& hostsResult = keeper.hostsResult();
    // The messages of the Failed outcome say nothing was probed. A denied write gets the
    // placeholder ADDRESS and a line explaining it.
    if (run.outcome == KeeperRun::Outcome::Failed) {
        if (hostsResult.status == HostsResult::Status::PermissionDenied) {
            refuseDeniedWrite(path, hostsResult.detail, QStringLiteral("ADDRESS"), hosts);
            error(CliText::tr(
                "ADDRESS is the first address that 'pinglark-cli test' prints; nothing was probed"));
        } else if (keeper.readFailed()) {
            error(CliText::tr("cannot read the hosts file %1: %2").arg(path, hostsResult.detail));
        } else {
            error(CliText::tr("could not update the hosts file %1: %2; nothing was probed")
                      .arg(path, hostsResult.detail));
        }
        return ExitCode::HostsNotWritten;
    }
    // An interruption prints no report, only the message and the proxy warning.
    if (run.outcome == KeeperRun::Outcome::Interrupted) {
        error(CliText::tr("interrupted; the hosts file was left as it is"));
        warnIfLocalProxy(proxy);
        return Interrupt::kExitCode;
    }

    Outcome out;
    out.root.insert(QStringLiteral("hosts_file"), path);
    out.root.insert(QStringLiteral("hosts"), QJsonArray::fromStringList(hosts));
    // Null when no address was pinned.
    out.root.insert(QStringLiteral("pinned"),
                    run.before ? QJsonValue(probeJson(*run.before, pinMessage)) : QJsonValue());
    out.root.insert(QStringLiteral("reason"), KeeperRun::reasonName(run.reason));
    out.root.insert(QStringLiteral("noticed"), QJsonArray::fromStringList(run.noticed));
    out.root.insert(QStringLiteral("standbys"), QJsonObject{{QStringLiteral("tested"), run.standbysTested},
                                                            {QStringLiteral("passed"), run.standbysPassed}});
    out.root.insert(QStringLiteral("duration_ms"), double(run.durationMs));
    // A dry run records nothing, so the record field is null.
    out.root.insert(QStringLiteral("record"), options.dryRun ? QJsonValue() : QJsonValue(keeper.folder()));
    const QString& first = hosts.first();
    out.lines += noticedLines(run, keeper.previous());

    if (!run.before) {
        out.lines.append(CliText::tr("%1: not pinned").arg(first));
    } else {
        const KeeperProbe& a = *run.before;
        // Kept: the pinned address passed within the limit, so the report ends here.
        if (run.outcome == KeeperRun::Outcome::Kept) {
            out.lines.append(CliText::tr("%1: %2 passed in %3 (limit %4ms); nothing changed")
                                 .arg(first, a.address, time_repr(*a.mean), QString::number(maxMs)));
            return report(options, out, QStringLiteral("kept"), ExitCode::Success, proxy);
        }
        out.lines.append(a.mean ? CliText::tr("%1: %2 passed in %3, over the limit of %4ms")
                                      .arg(first, a.address, time_repr(*a.mean), QString::number(maxMs))
                                : CliText::tr("%1: %2 failed (%3)").arg(first, a.address, a.kind));
    }
    // Example: 4 standbys tested, 2 passed, no candidate tested: the address comes from the
    // standbys.
    const bool fromStandbys =
        run.outcome == KeeperRun::Outcome::Switched || (run.standbysPassed > 0 && run.candidatesTested == 0);
    // Standbys were tested but not used, so a line tells why the candidates followed.
    if (run.standbysTested > 0 && !fromStandbys)
        out.lines.append(CliText::tr("no standby address passed within %1ms (%2 of %3 answered); testing the "
                                     "candidates")
                             .arg(QString::number(maxMs), QString::number(run.standbysPassed),
                                  QString::number(run.standbysTested)));
    // Candidate counts go into the JSON only when candidates were tested or none passed.
    if (run.candidatesTested > 0 || run.outcome == KeeperRun::Outcome::NonePassed) {
        out.root.insert(QStringLiteral("tested"), double(run.candidatesTested));
        out.root.insert(QStringLiteral("passed"), double(run.candidatesPassed));
    }
    if (run.outcome == KeeperRun::Outcome::NonePassed) {
        // Built from the Candidates report kept by the test hook; when it is empty, no error line
        // is added.
        const QString failures = failureSummary(fullTest);
        out.lines.append(CliText::tr("no candidate passed (%1 tested); the hosts file was left as it is")
                             .arg(run.candidatesTested));
        if (!failures.isEmpty()) {
            const QString hint = failureHint(fullTest, checkOptionsText(options));
            error(CliText::tr("no candidate passed: %1").arg(failures) +
                  (hint.isEmpty() ? QString() : u'\n' + hint));
        }
        return report(options, out, QStringLiteral("none-passed"), ExitCode::NothingAnswered, proxy);
    }

    const KeeperTest& chosenFrom = fromStandbys ? keeper.standbyTest() : keeper.candidateTest();
    // The first passed entry of whichever test supplied the address.
    const KeeperProbe& best = chosenFrom.passed.first();
    out.root.insert(QStringLiteral("source"),
                    fromStandbys ? QStringLiteral("standby") : QStringLiteral("candidates"));
    out.root.insert(QStringLiteral("address"), best.address);
    out.root.insert(QStringLiteral("mean"), *best.mean);
    const QString summary =
        fromStandbys ? CliText::tr("%1 (%2, a standby address: %3 of %4 passed) for %5")
                           .arg(best.address, time_repr(*best.mean), QString::number(run.standbysPassed),
                                QString::number(run.standbysTested), hosts.join(u' '))
                     : CliText::tr("%1 (%2, fastest of %3 passed, %4 tested) for %5")
                           .arg(best.address, time_repr(*best.mean), QString::number(run.candidatesPassed),
                                QString::number(run.candidatesTested), hosts.join(u' '));
    // A dry run reports what would be pinned, and exits with Success.
    if (run.outcome == KeeperRun::Outcome::WouldPin) {
        out.lines.append(CliText::tr("would pin %1; nothing changed (--dry-run)").arg(summary));
        return report(options, out, QStringLiteral("would-pin"), ExitCode::Success, proxy);
    }
    // A Reverted status means the write was read back without the pin, so advice on what may undo
    // it is added. refuseHostsInput prints its own refusal; only when it returns Success is the
    // generic error printed.
    if (run.outcome == KeeperRun::Outcome::WriteFailed || run.outcome == KeeperRun::Outcome::WriteReverted) {
        if (hostsResult.status == HostsResult::Status::PermissionDenied)
            refuseDeniedWrite(path, hostsResult.detail, best.address, hosts);
        else if (hostsResult.status == HostsResult::Status::Reverted)
            error(CliText::tr("the hosts file %1 was written, but read back it does not hold the new pin of "
                              "%2: %3\n%4")
                      .arg(path, best.address, hostsResult.detail, revertedAdvice()));
        else if (const int refused = refuseHostsInput(hostsResult); refused == ExitCode::Success)
            error(CliText::tr("could not update the hosts file %1: %2").arg(path, hostsResult.detail));
        return report(options, out,
                      run.outcome == KeeperRun::Outcome::WriteReverted ? QStringLiteral("reverted")
                                                                       : QStringLiteral("failed"),
                      ExitCode::HostsNotWritten, proxy);
    }
    // A version number is present only when the write kept one.
    if (run.version > 0)
        out.root.insert(QStringLiteral("version"), run.version);
    reportResolverFlush(hostsResult);
    // The action label is already-pinned, switched or pinned, in that order of checks.
    const bool already = run.outcome == KeeperRun::Outcome::AlreadyPinned;
    out.lines.append(
        (already ? CliText::tr("already pinned: %1") : CliText::tr("pinned %1")).arg(summary) +
        (run.version > 0 ? CliText::tr("; the text before is version %1").arg(run.version) : QString()));
    return report(options, out,
                  already                                       ? QStringLiteral("already-pinned")
                  : run.outcome == KeeperRun::Outcome::Switched ? QStringLiteral("switched")
                                                                : QStringLiteral("pinned"),
                  ExitCode::Success, proxy);
}
