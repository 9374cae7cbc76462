#pragma once

#include "CliOptions.h"
#include "ProbeEngine.h"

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
    std::optional<double> mean; // set when every probe answered
};

struct SpeedtestReport
{
    QList<TestedAddress> passed; // fastest first; equal times in list order
    QList<TestedAddress> failed; // in list order
    bool cancelled = false;
    // False when the addresses came from a scan that was cancelled before the test.
    bool tested = true;
};

// Runs the speed test on the calling thread with a progress line on standard error.
// `total` is the number of addresses when it is known beforehand.
SpeedtestReport runSpeedtestReport(SpeedtestParams params, std::optional<double> total);

// The report as the command prints it.
// Plain: "address time" per passed address, fastest first.
// CSV: the program's CSV export of the results (header in the program's language).
// JSON: {"host", "cancelled", "tested", "results": [{"address", "mean", "probes"}],
//        "failures": [{"address", "probes", "kind", "message"}]}.
QByteArray formatReport(const SpeedtestReport& report, OutputFormat format, const QString& host,
                        const QString& language);

// The failures of the report counted by kind, most common first, the most common with its
// message ("2 Timeout, 1 ConnectionError"); empty when no address failed.
QString failureSummary(const SpeedtestReport& report);

// "响应时间" as the program shows it in `language` ("zh_CN" or "en_US").
QString responseTimeText(const QString& language);
