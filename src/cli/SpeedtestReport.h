#pragma once

#include "CliOptions.h"
#include "probe/LocalProxyTally.h"
#include "probe/ProbeEngine.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstddef>
#include <optional>

// One address of a speed test with everything the output formats show.
struct TestedAddress
{
    std::size_t index = 0; // position in the tested list
    QString ip;
    QList<ProbeOutcome> probes;
    // Set when the address passed: every probe answered (with --keep-going, one did); the
    // mean of the answered probes.
    std::optional<double> mean;
    QList<ProbeTiming> timings; // one per probe, in the order of `probes`; empty if not timed

    int failedProbes() const;
    QList<double> latencies() const; // of the answered probes, in order
};

struct SpeedtestReport
{
    // Fastest first, equal times in list order; with keepGoing, fewest failed probes
    // first, then fastest.
    QList<TestedAddress> passed;
    QList<TestedAddress> failed; // in list order
    bool cancelled = false;
    // False when the addresses came from a scan that was cancelled before the test.
    bool tested = true;
    bool keepGoing = false;
    // The probes' phases, for the local-proxy warning.
    LocalProxyTally proxy;
    // The test stopped starting addresses once `enough` had passed (0: no such limit),
    // leaving `untested` of the list (unknown for addresses read as they arrive).
    int enough = 0;
    bool enoughFound = false;
    std::optional<std::size_t> untested;
    PaceReport pace;
};

// Runs the speed test on the calling thread with a progress line on standard error.
// `total` is the number of addresses when it is known beforehand.
SpeedtestReport runSpeedtestReport(SpeedtestParams params, std::optional<double> total);

// The report as the command prints it.
// Plain: "address time" per passed address, fastest first; with keepGoing
// "address time loss failed/probes".
// CSV: the program's CSV export of the results (header in the program's language); with
// keepGoing two more columns, "failed" and "probes".
// JSON: {"host", "cancelled", "tested", "keep_going", "enough": null or {"limit", "reached",
//        "untested" (null when unknown)}, "pace" (paceJson, PaceNotice.h),
//        "results": [{"address", "mean", "median", "min", "max", "stddev", "probes",
//                     "phases", and with keep_going "failed", "loss", "kind", "message"}],
//        "failures": [{"address", "probes", "phases", "kind", "message", "failed_phase"}]}.
// "probes" holds the seconds of the answered probes; "phases" one object per probe, in
// order: {"latency", "connect", "tls", "request"}, each in seconds or null, and for a
// failed probe also "failed_phase", "kind" and "message".
QByteArray formatReport(const SpeedtestReport& report, OutputFormat format, const QString& host,
                        const QString& language);

// The failures of the report counted by kind, most common first, the most common with its
// message ("2 Timeout, 1 ConnectionError"); empty when no address failed.
QString failureSummary(const SpeedtestReport& report);

// What to do next when nothing passed, for the failure that was most common; empty when
// there is no advice for it. Certificate errors point to 'check' on the first address
// that had one, with `probeOptions` (the --host and --template given, shell-quoted), and
// to --ca-file.
QString failureHint(const SpeedtestReport& report, const QString& probeOptions);

// "响应时间" as the program shows it in `language` ("zh_CN" or "en_US").
QString responseTimeText(const QString& language);
