/*
 * Runs the speed test and shapes its result for the command. runSpeedtestReport collects each
 * finished address from the engine's sink into passed or failed, drives the progress line, and
 * then sorts both lists. formatReport turns the finished report into plain lines, CSV or JSON, and
 * relies on every passed address having a mean. failureSummary and failureHint read the failed
 * addresses' probes through FailureTally to explain a run, and responseTimeText supplies the
 * localised CSV column title.
 */
#include "SpeedtestReport.h"

#include "CliOutput.h"
#include "CliText.h"
#include "PaceNotice.h"
#include "ProbeJson.h"
#include "ProgressLine.h"
#include "lists/ResultExport.h"
#include "probe/FailureAdvice.h"
#include "probe/FailureTally.h"
#include "probe/LatencyStats.h"
#include "probe/TimeRepr.h"
#include "util/TextCodec.h"
#include "util/VisibleText.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTranslator>

#include <algorithm>

int TestedAddress::failedProbes() const
{
    // Counts every outcome that isSuccess rejects; three probes with one timeout give 1.
    return int(
        std::count_if(probes.cbegin(), probes.cend(), [](const ProbeOutcome& o) { return !isSuccess(o); }));
}

QList<double> TestedAddress::latencies() const
{
    QList<double> out;
    for (const ProbeOutcome& o : probes) {
        // Only the double alternative of an outcome carries seconds, so the list can be shorter
        // than probes but keeps their order.
        if (const double* secs = std::get_if<double>(&o))
            out.append(*secs);
    }
    return out;
}

namespace {

double lossOf(const TestedAddress& a)
{
    // The fraction of probes that failed, for example 1 of 3 gives 0.333. An address with no
    // probes counts as no loss instead of dividing by zero.
    return a.probes.isEmpty() ? 0 : double(a.failedProbes()) / double(a.probes.size());
}

} // namespace

SpeedtestReport runSpeedtestReport(SpeedtestParams params, std::optional<double> total)
{
    SpeedtestReport report;
    report.keepGoing = params.keep_going;
    // A negative limit is treated like 0, which means no limit, so enoughJson sees only 0 or a
    // positive count.
    report.enough = std::max(params.enough, 0);
    ProgressLine progress(CliText::tr("tested"));
    std::uint64_t done = 0;
    SpeedtestSink sink;
    // Called once per finished address. It copies each probe's outcome and timing into parallel
    // lists, so timings[i] belongs to probes[i].
    sink.addressDone = [&](std::size_t index, const QString& ip, const QList<ProbeRecord>& probes,
                           std::optional<double> mean) {
        TestedAddress a{index, ip, {}, mean, {}};
        a.probes.reserve(probes.size());
        a.timings.reserve(probes.size());
        for (const ProbeRecord& p : probes) {
            a.probes.append(p.outcome);
            a.timings.append(p.timing);
        }
        // Kept going, an address passes on any answer, with the mean of its answers.
        if (!a.mean && report.keepGoing) {
            // Three probes with one answer of 0.2 s: the engine gave no mean, but with keep-going
            // the address passes with mean 0.2 and 2 of 3 failed. If latencyStats gives nothing,
            // the address stays failed.
            if (const std::optional<LatencyStats> stats = latencyStats(a.latencies()))
                a.mean = stats->mean;
        }
        if (a.mean)
            report.passed.append(std::move(a));
        else
            report.failed.append(std::move(a));
        ++done;
        // The progress line shows how many addresses have finished and how many of them have
        // passed so far.
        progress.update(done, total, std::uint64_t(report.passed.size()));
    };
    // Every probe goes into the local-proxy tally, whether or not its address passed.
    sink.probeDone = [&report](const QString&, const ProbeRecord& probe) { report.proxy.add(probe); };
    const SpeedtestStats stats = run_speedtest(params, sink);
    // Cleared before anything else is printed, so the report does not start on the progress line's
    // row.
    progress.clear();
    report.enoughFound = stats.enough_found;
    // Set only when the limit stopped the run and the total was known; the comparison keeps the
    // unsigned subtraction from wrapping. With 100 addresses and 40 started, 60 are untested.
    if (stats.enough_found && total && *total >= double(stats.started))
        report.untested = std::size_t(*total) - stats.started;
    report.pace = stats.pace;
    // Cancelled only when a stop flag was given and is set by the time the run returns.
    report.cancelled = params.stop && params.stop->load();

    const bool byLoss = report.keepGoing;
    // With keep-going, loss decides first: A (no loss, 0.3 s) sorts before B (1 of 3 lost, 0.1 s),
    // and without keep-going B comes first. Equal keys fall back to the list index, so the order
    // is repeatable.
    std::sort(report.passed.begin(), report.passed.end(),
              [byLoss](const TestedAddress& a, const TestedAddress& b) {
                  if (byLoss && lossOf(a) != lossOf(b))
                      return lossOf(a) < lossOf(b);
                  if (*a.mean != *b.mean)
                      return *a.mean < *b.mean;
                  return a.index < b.index;
              });
    // Failed addresses are put back in list order, whatever order the engine finished them in.
    std::sort(report.failed.begin(), report.failed.end(),
              [](const TestedAddress& a, const TestedAddress& b) { return a.index < b.index; });
    return report;
}

QString failureSummary(const SpeedtestReport& report)
{
    FailureTally tally;
    for (const TestedAddress& a : report.failed) {
        // Every failed probe: one per address, unless the test kept going.
        for (const ProbeOutcome& o : a.probes) {
            if (const auto* failure = std::get_if<ProbeFailure>(&o))
                tally.add(*failure);
        }
    }
    // The messages may hold a server's reason phrase.
    return visible_text(tally.summary());
}

QString failureHint(const SpeedtestReport& report, const QString& probeOptions)
{
    FailureTally tally;
    QString certificateFailed;
    for (const TestedAddress& a : report.failed) {
        for (const ProbeOutcome& o : a.probes) {
            if (const auto* failure = std::get_if<ProbeFailure>(&o)) {
                tally.add(*failure);
                // Only the first certificate failure, in list order, names the address for the
                // 'check' suggestion; later ones are only counted.
                if (certificateFailed.isEmpty() && failure->kind == ProbeFailureKind::CertificateError)
                    certificateFailed = a.ip;
            }
        }
    }
    // The tally's first entry is the kind the hint is chosen for; an empty tally gives no hint.
    const QList<FailureTally::Entry> kinds = tally.entries();
    // The window's summary judges a run by the same advice.
    if (kinds.isEmpty() || failureAdvice(kinds.first().kind) != FailureAdvice::Certificate)
        return {};
    // The suggested command is the check subcommand on that address, with probeOptions appended
    // exactly as given.
    return CliText::tr(
               "The addresses answered with a certificate that does not verify for the host name: "
               "this network may intercept TLS, or these addresses do not serve the host. See what "
               "one presents with:\n  %1\nIf a private CA or a TLS-inspecting proxy is expected here, "
               "trust its certificate with --ca-file FILE.")
        .arg(QStringLiteral("pinglark-cli check ") + certificateFailed + probeOptions);
}

QString responseTimeText(const QString& language)
{
    // The Chinese source text is the translation key the window uses, and it is returned unchanged
    // for any language other than en_US.
    static const char* const kSource = "响应时间";
    if (language == u"en_US") {
        QTranslator catalogue;
        // When the catalogue does not load, or has no entry for the key in the MainWindow context,
        // the source text is used instead.
        if (catalogue.load(QStringLiteral(":/translations/en_US.qm"))) {
            const QString english = catalogue.translate("MainWindow", kSource);
            if (!english.isEmpty())
                return english;
        }
    }
    return QString::fromUtf8(kSource);
}

namespace {

QJsonArray probeTimes(const TestedAddress& a)
{
    QJsonArray times;
    // Only answered probes appear here, so a failed address may get an empty array.
    for (double secs : a.latencies())
        times.append(secs);
    return times;
}

QJsonArray probePhases(const TestedAddress& a)
{
    QJsonArray out;
    for (qsizetype i = 0; i < a.probes.size(); ++i)
        out.append(probeJson(a.probes[i], a.timings.value(i)));
    return out;
}

// Returns the first failed outcome and, through at when given, its index, so the caller can find
// that probe's timing. Returns null when every probe answered.
const ProbeFailure* firstFailure(const TestedAddress& a, qsizetype* at = nullptr)
{
    for (qsizetype i = 0; i < a.probes.size(); ++i) {
        if (const auto* failure = std::get_if<ProbeFailure>(&a.probes[i])) {
            if (at)
                *at = i;
            return failure;
        }
    }
    return nullptr;
}

// With the test kept going, CSV gains the loss as two counts: a "1/3" cell would turn
// into a date in a spreadsheet.
QByteArray csvWithLoss(const QList<TestedAddress>& passed, const QString& responseTimeText)
{
    // Header and rows end in the platform's native line end, and the text is written as UTF-8.
    const QStringView eol = TextCodec::nativeLineEnd();
    QString text = QStringLiteral("IP,") + responseTimeText + QStringLiteral("(ms),failed,probes");
    text += eol;
    for (const TestedAddress& a : passed) {
        // An address with 1 failed probe of 3 writes "1,3" in the last two cells.
        text += QStringLiteral("%1,%2,%3,%4")
                    .arg(a.ip, ms_text(*a.mean))
                    .arg(a.failedProbes())
                    .arg(a.probes.size());
        text += eol;
    }
    return text.toUtf8();
}

QJsonValue enoughJson(const SpeedtestReport& report)
{
    // Without a limit the key is still written, with null instead of an object.
    if (report.enough <= 0)
        return QJsonValue::Null;
    return QJsonObject{
        {QStringLiteral("limit"), report.enough},
        {QStringLiteral("reached"), report.enoughFound},
        {QStringLiteral("untested"), report.untested ? QJsonValue(double(*report.untested)) : QJsonValue()},
    };
}

} // namespace

QByteArray formatReport(const SpeedtestReport& report, OutputFormat format, const QString& host,
                        const QString& language)
{
    switch (format) {
    case OutputFormat::Plain: {
        QByteArray out;
        for (const TestedAddress& a : report.passed) {
            // Dereferencing mean relies on runSpeedtestReport putting only addresses with a mean
            // into passed. Lines follow the report's sorted order.
            QString line = a.ip + u' ' + time_repr(*a.mean);
            if (report.keepGoing)
                line += QStringLiteral(" loss %1/%2").arg(a.failedProbes()).arg(a.probes.size());
            out += CliOutput::textBytes(line) + CliOutput::lineEnd();
        }
        return out;
    }
    case OutputFormat::Csv: {
        // With keep-going the loss columns need their own CSV writer; otherwise the program's
        // standard export is reused.
        if (report.keepGoing)
            return csvWithLoss(report.passed, responseTimeText(language));
        QList<ResultRow> rows;
        rows.reserve(report.passed.size());
        for (const TestedAddress& a : report.passed)
            rows.append({a.ip, *a.mean});
        return export_csv(rows, responseTimeText(language));
    }
    case OutputFormat::Json:
        // JSON is built by the code after the switch.
        break;
    }
    QJsonArray results;
    for (const TestedAddress& a : report.passed) {
        QJsonObject r{
            {QStringLiteral("address"), a.ip},
            {QStringLiteral("mean"), *a.mean},
        };
        // The spread figures come from the answered probes, while mean stays the value that ranked
        // the address.
        if (const std::optional<LatencyStats> stats = latencyStats(a.latencies())) {
            r.insert(QStringLiteral("median"), stats->median);
            r.insert(QStringLiteral("min"), stats->min);
            r.insert(QStringLiteral("max"), stats->max);
            r.insert(QStringLiteral("stddev"), stats->stddev);
        }
        r.insert(QStringLiteral("probes"), probeTimes(a));
        r.insert(QStringLiteral("phases"), probePhases(a));
        if (report.keepGoing) {
            r.insert(QStringLiteral("failed"), a.failedProbes());
            r.insert(QStringLiteral("loss"), lossOf(a));
            // Under keep-going a passed address may still have failed probes; the first of them
            // supplies kind and message.
            if (const ProbeFailure* failure = firstFailure(a)) {
                r.insert(QStringLiteral("kind"), failure->kind);
                r.insert(QStringLiteral("message"), failure->message);
            }
        }
        results.append(r);
    }
    QJsonArray failures;
    for (const TestedAddress& a : report.failed) {
        QJsonObject f{
            {QStringLiteral("address"), a.ip},
            {QStringLiteral("probes"), probeTimes(a)},
            {QStringLiteral("phases"), probePhases(a)},
        };
        // The index of the first failed probe picks its timing entry. When the address has no
        // timing at that index, failed_phase is left out.
        qsizetype at = 0;
        if (const ProbeFailure* failure = firstFailure(a, &at)) {
            f.insert(QStringLiteral("kind"), failure->kind);
            f.insert(QStringLiteral("message"), failure->message);
            if (at < a.timings.size())
                f.insert(QStringLiteral("failed_phase"), QString(probePhaseName(a.timings[at].phase)));
        }
        failures.append(f);
    }
    // tested is false only when the caller marked the report as coming from a cancelled scan.
    const QJsonObject root{
        {QStringLiteral("host"), host},
        {QStringLiteral("cancelled"), report.cancelled},
        {QStringLiteral("tested"), report.tested},
        {QStringLiteral("keep_going"), report.keepGoing},
        {QStringLiteral("enough"), enoughJson(report)},
        {QStringLiteral("pace"), paceJson(report.pace)},
        {QStringLiteral("results"), results},
        {QStringLiteral("failures"), failures},
    };
    return jsonBytes(root);
}
