/*
 * Runs the speed test on addresses from one of three sources: the built-in list, a stream on
 * standard input, or a list file. runSpeedtestAndReport is shared with 'scan --then-test'. It adds
 * the keep-going and enough settings, runs the test, notes any input error from the stream and
 * picks which proxy tally decides the warning. finishReport prints the report and its notices,
 * then settles the exit status and pins the first passed address when asked.
 */
#include "Commands.h"

#include "CliOutput.h"
#include "CliText.h"
#include "HostsPin.h"
#include "Interrupt.h"
#include "LocalProxyWarning.h"
#include "PaceNotice.h"
#include "ProbeSetup.h"
#include "SpeedtestReport.h"
#include "StdinFeed.h"
#include "hosts/HostsFile.h"
#include "lists/ListFile.h"
#include "lists/ListFill.h"

#include <memory>

using namespace CliOutput;

namespace {

// Prints the report and, when asked and nothing stopped the run, pins the fastest address.
// `nothingToTest` is the line that says why nothing passed when no address was tested.
// `proxy` decides the local-proxy warning, which follows the results.
int finishReport(const CliOptions& options, const StoredSettings& stored, const SpeedtestReport& report,
                 const QString& host, int inputStatus, const QString& nothingToTest,
                 const LocalProxyTally& proxy)
{
    // The report is written before any notice on standard error; a failed write is reported but
    // does not change the exit status.
    write(formatReport(report, options.format, host, stored.language));
    if (!finish())
        error(CliText::tr("could not write the results to standard output"));
    warnIfLocalProxy(proxy);
    reportPace(report.pace, CliText::tr("the test"));
    // The number left untested is named when it is known, as with a list; otherwise the notice
    // speaks of the rest of the input. For example: 10 passed, 10 enough, 25 not tested.
    if (report.enoughFound && !report.cancelled) {
        const QString passed = QString::number(report.passed.size());
        const QString enough = QString::number(report.enough);
        error(report.untested
                  ? CliText::tr("stopped after %1 addresses passed, as %2 were enough; addresses of the list "
                                "not tested: %3")
                        .arg(passed, enough, QString::number(*report.untested))
                  : CliText::tr("stopped after %1 addresses passed, as %2 were enough; the rest of the input "
                                "was not tested")
                        .arg(passed, enough));
    }
    // Exit status precedence: cancellation, then an input error, then nothing passed, then
    // pinning. An input error thus returns BadInput even when addresses passed, and nothing is
    // pinned.
    if (report.cancelled)
        return Interrupt::kExitCode;
    if (inputStatus != ExitCode::Success)
        return inputStatus;
    if (report.passed.isEmpty()) {
        const QString failures = failureSummary(report);
        // An empty failure summary means no address was tested at all, so the caller's own line
        // explains why.
        if (failures.isEmpty()) {
            error(nothingToTest);
            return ExitCode::NothingAnswered;
        }
        const QString hint = failureHint(report, checkOptionsText(options));
        error(CliText::tr("no address passed: %1").arg(failures) +
              (hint.isEmpty() ? QString() : u'\n' + hint));
        return ExitCode::NothingAnswered;
    }
    if (options.writeHosts) {
        // An empty hostsFile option falls back to hostsPath(); the names come from --hosts or the
        // stored saveHosts, and pinHosts' status becomes the exit status.
        const QString path = options.hostsFile.isEmpty() ? hostsPath() : options.hostsFile;
        return pinHosts(report.passed.first().ip, options.hosts.value_or(stored.saveHosts), path);
    }
    return ExitCode::Success;
}

} // namespace

int runSpeedtestAndReport(const CliOptions& options, const StoredSettings& stored, SpeedtestParams params,
                          std::optional<double> total, const StdinFeed* feed, const QString& nothingToTest,
                          const LocalProxyTally* scanned)
{
    // Set here so that both 'test' and 'scan --then-test' apply --keep-going and --enough the same
    // way.
    params.keep_going = options.keepGoing;
    params.enough = options.enough.value_or(stored.enough);
    const SpeedtestReport report = runSpeedtestReport(std::move(params), total);
    int inputStatus = ExitCode::Success;
    // The stream's error can only be known once the test has consumed it; it is printed after the
    // run and makes the input status BadInput.
    if (feed && !feed->error().isEmpty()) {
        error(feed->error());
        inputStatus = ExitCode::BadInput;
    }
    // The scan's tally is used only when it suspects a local proxy; otherwise the test's own tally
    // decides the warning.
    const LocalProxyTally& proxy = scanned && scanned->suspected() ? *scanned : report.proxy;
    return finishReport(options, stored, report, options.host.value_or(stored.host), inputStatus,
                        nothingToTest, proxy);
}

int printUntestedReport(const CliOptions& options, const StoredSettings& stored,
                        const SpeedtestReport& report, const LocalProxyTally& scanned)
{
    // Never empty: a cancelled report returns before the account of failures.
    return finishReport(options, stored, report, options.host.value_or(stored.host), ExitCode::Success,
                        QString(), scanned);
}

int runTest(const CliOptions& options, const StoredSettings& stored)
{
    // Unlike the scan, the test takes the stored worker count, timeout and test rate as its
    // defaults.
    const int workers = options.workers.value_or(stored.numWorkers);
    const std::optional<ProbeSettings> probe =
        setUpProbes(options, stored, stored.timeout, workers, stored.testRate);
    if (!probe)
        return ExitCode::BadInput;

    SpeedtestParams params;
    params.probe = *probe;
    params.repeat = options.repeat.value_or(stored.repeat);
    params.num_workers = workers;
    params.stop = &Interrupt::requested();

    std::unique_ptr<StdinFeed> feed;
    std::optional<double> total;
    const QString source = options.positionals.value(0);
    if (options.positionals.isEmpty()) {
        // With no positionals the addresses are those OSTREL_IPS() returns.
        params.ips = OSTREL_IPS();
    } else if (source == u"-") {
        // A few addresses beyond those in progress, so that the test never waits on the
        // reader while the input is there, and a long input is never held whole.
        feed = std::make_unique<StdinFeed>(std::size_t(workers) * 2 + 64);
        // The lambda refers to feed, which lives until runSpeedtestAndReport has returned within
        // this function.
        params.feed = [&feed](QString& ip) { return feed->next(ip); };
    } else {
        // Only unreadable files and bad encodings are refused; any other status goes on with
        // replace_ips over the file's lines.
        const ListFileResult file = read_import_file(source);
        if (file.status == ListFileResult::Status::Unreadable) {
            error(CliText::tr("cannot read %1: %2").arg(source, file.error));
            return ExitCode::BadInput;
        }
        if (file.status == ListFileResult::Status::BadEncoding) {
            error(CliText::tr("%1 is not valid text in the locale encoding or UTF-8").arg(source));
            return ExitCode::BadInput;
        }
        params.ips = replace_ips(file.lines);
    }
    // A stream's length is not known in advance, so total stays empty when reading from standard
    // input.
    if (!feed)
        total = double(params.ips.size());
    return runSpeedtestAndReport(options, stored, std::move(params), total, feed.get(),
                                 CliText::tr("no address passed: no address to test"));
}
