/*
 * Reads address ranges from the command line or from the stored settings, sets up the probes, and
 * hands the addresses one at a time from an IpGenerator to run_scan. The scan reports back through
 * a sink of callbacks that count probes and answers, print or collect each answering address, and
 * feed every probe record to a LocalProxyTally. A plain scan prints each answering address as it
 * arrives. With thenTest, the answering addresses are collected and passed on to
 * runSpeedtestAndReport. If the scan was interrupted, they are instead reported untested, sorted
 * by their scan latency. Interrupt holds a pointer to the local running flag only while run_scan
 * is in progress.
 */
#include "Commands.h"

#include "CliOutput.h"
#include "CliText.h"
#include "Interrupt.h"
#include "LocalProxyWarning.h"
#include "PaceNotice.h"
#include "ProbeSetup.h"
#include "ProgressLine.h"
#include "RangeList.h"
#include "SpeedtestReport.h"
#include "ip/IpGenerator.h"
#include "probe/LocalProxyTally.h"

#include <algorithm>
#include <atomic>

using namespace CliOutput;

namespace {

// An answering address and the latency of its one scan probe.
struct Found
{
    QString ip;
    double latency = 0;
};

} // namespace

int runScan(const CliOptions& options, const StoredSettings& stored)
{
    // With no positionals the stored ranges are used; a nullopt from either reader means the input
    // could not be used, so the command exits with BadInput.
    const std::optional<QList<IpNetwork>> networks =
        options.positionals.isEmpty() ? readStoredRanges(stored) : readRanges(options.positionals);
    if (!networks)
        return ExitCode::BadInput;
    const int workers = options.workers.value_or(kScanDefaultWorkers);
    const std::optional<ProbeSettings> probe =
        setUpProbes(options, stored, kScanDefaultTimeout, workers, stored.scanRate);
    if (!probe)
        return ExitCode::BadInput;

    ScanParams params;
    params.probe = *probe;
    params.max_ips = options.limit.value_or(kScanDefaultLimit);
    params.num_workers = workers;
    params.stop = &Interrupt::requested();

    IpGenerator addresses = ip_generator(*networks, options.random);
    // Computed from the same ranges and random flag as the generator, so the progress line's total
    // matches what the generator yields.
    const double total = enumeration_size(*networks, options.random).toDouble();
    ProgressLine progress(CliText::tr("scanned"));
    // Only when the progress line is drawn on a terminal is it erased before each address line and
    // redrawn after it; on a pipe the address lines go out untouched.
    const bool interleave = progress.enabled() && stdoutIsTerminal();
    std::uint64_t scanned = 0;
    std::uint64_t answered = 0;
    // Kept only for the test that follows; a plain scan holds nothing it has printed.
    QList<Found> found;

    ScanSink sink;
    sink.foundAvailable = [&](const QString& ip, double latency) {
        // Counted in both modes, since the plain scan's exit status and the progress line depend
        // on it.
        ++answered;
        if (options.thenTest) {
            found.append({ip, latency});
        } else {
            if (interleave)
                progress.clear();
            // Flushed at once, so that a test reading this through a pipe starts on it.
            writeLine(ip, true);
        }
        progress.update(scanned, total, answered, interleave);
    };
    // run_scan reports probes in batches, so scanned grows by each batch's count rather than by
    // one.
    sink.progressUpdate = [&](int probes) {
        scanned += std::uint64_t(probes);
        progress.update(scanned, total, answered);
    };
    LocalProxyTally proxy;
    sink.probeDone = [&proxy](const QString&, const ProbeRecord& probe) { proxy.add(probe); };

    std::atomic<bool> running{true};
    // The pointer is registered just before run_scan and cleared right after, so Interrupt never
    // keeps the address of this local once the scan is over.
    Interrupt::setScanRunningFlag(&running);
    const ScanStats stats = run_scan([&addresses] { return addresses.next(); }, params, running, sink);
    Interrupt::setScanRunningFlag(nullptr);
    // Erased before the pace notice and any error line, so those start on a clean line.
    progress.clear();
    reportPace(stats.pace, CliText::tr("the scan"));
    const bool cancelled = Interrupt::wasRequested();
    // For example, stats.scanned == 1 gives "1 address probed" and 40 gives "40 addresses probed";
    // the test path reuses this line when nothing was found.
    const QString nothingAnswered =
        stats.scanned == 1 ? CliText::tr("no address answered: 1 address probed")
                           : CliText::tr("no address answered: %1 addresses probed").arg(stats.scanned);

    // On a failed write the error is printed but the exit status is unaffected; cancellation
    // outranks an empty result.
    if (!options.thenTest) {
        if (!finish())
            error(CliText::tr("could not write the addresses to standard output"));
        warnIfLocalProxy(proxy);
        if (cancelled)
            return Interrupt::kExitCode;
        if (answered == 0) {
            error(nothingAnswered);
            return ExitCode::NothingAnswered;
        }
        return ExitCode::Success;
    }

    if (cancelled) {
        // No test after Ctrl-C: what was found is reported with the time of its one probe.
        SpeedtestReport report;
        report.cancelled = true;
        report.tested = false;
        // Each entry takes its scan latency as both its single outcome and its mean; the stable
        // sort keeps arrival order among equal latencies, so 0.3, 0.1, 0.3 ends up ordered as
        // indexes 1, 0, 2.
        for (qsizetype i = 0; i < found.size(); ++i)
            report.passed.append(
                {std::size_t(i), found[i].ip, {ProbeOutcome(found[i].latency)}, found[i].latency, {}});
        std::stable_sort(report.passed.begin(), report.passed.end(),
                         [](const TestedAddress& a, const TestedAddress& b) { return *a.mean < *b.mean; });
        return printUntestedReport(options, stored, report, proxy);
    }

    SpeedtestParams test;
    test.probe = *probe;
    // Timeout, rate, repeat and workers come from the options or the stored test settings, not
    // from the scan's defaults.
    test.probe.timeout = options.timeout.value_or(stored.timeout);
    test.probe.rate = options.rate.value_or(stored.testRate);
    test.repeat = options.repeat.value_or(stored.repeat);
    test.num_workers = options.workers.value_or(stored.numWorkers);
    test.stop = &Interrupt::requested();
    test.ips.reserve(found.size());
    for (const Found& f : found)
        test.ips.append(f.ip);
    // The found list is complete at this point, so the total is known up front.
    const double count = double(test.ips.size());
    return runSpeedtestAndReport(options, stored, std::move(test), count, nullptr, nothingAnswered, &proxy);
}
