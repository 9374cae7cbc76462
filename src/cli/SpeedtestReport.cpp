#include "SpeedtestReport.h"

#include "CliOutput.h"
#include "FailureTally.h"
#include "ProgressLine.h"
#include "ResultExport.h"
#include "TimeRepr.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTranslator>

#include <algorithm>

SpeedtestReport runSpeedtestReport(SpeedtestParams params, std::optional<double> total)
{
    SpeedtestReport report;
    ProgressLine progress(QStringLiteral("tested"));
    std::uint64_t done = 0;
    SpeedtestSink sink;
    sink.addressDone = [&](std::size_t index, const QString& ip, const QList<ProbeOutcome>& probes,
                           std::optional<double> mean) {
        TestedAddress a{index, ip, probes, mean};
        if (mean)
            report.passed.append(std::move(a));
        else
            report.failed.append(std::move(a));
        ++done;
        progress.update(done, total, std::uint64_t(report.passed.size()));
    };
    run_speedtest(params, sink);
    progress.clear();
    report.cancelled = params.stop && params.stop->load();

    std::sort(report.passed.begin(), report.passed.end(), [](const TestedAddress& a, const TestedAddress& b) {
        if (*a.mean != *b.mean)
            return *a.mean < *b.mean;
        return a.index < b.index;
    });
    std::sort(report.failed.begin(), report.failed.end(),
              [](const TestedAddress& a, const TestedAddress& b) { return a.index < b.index; });
    return report;
}

QString failureSummary(const SpeedtestReport& report)
{
    FailureTally tally;
    for (const TestedAddress& a : report.failed) {
        // An address ends at its first failed probe.
        if (!a.probes.isEmpty()) {
            if (const auto* failure = std::get_if<ProbeFailure>(&a.probes.last()))
                tally.add(*failure);
        }
    }
    return tally.summary();
}

QString responseTimeText(const QString& language)
{
    static const char* const kSource = "响应时间";
    if (language == u"en_US") {
        QTranslator catalogue;
        if (catalogue.load(QStringLiteral(":/translations/en_US.qm"))) {
            const QString english = catalogue.translate("MainWindow", kSource);
            if (!english.isEmpty())
                return english;
        }
    }
    return QString::fromUtf8(kSource);
}

namespace {

QJsonArray probeTimes(const QList<ProbeOutcome>& probes)
{
    QJsonArray times;
    for (const ProbeOutcome& o : probes) {
        if (const double* secs = std::get_if<double>(&o))
            times.append(*secs);
    }
    return times;
}

} // namespace

QByteArray formatReport(const SpeedtestReport& report, OutputFormat format, const QString& host,
                        const QString& language)
{
    switch (format) {
    case OutputFormat::Plain: {
        QByteArray out;
        for (const TestedAddress& a : report.passed)
            out += (a.ip + u' ' + time_repr(*a.mean)).toLocal8Bit() + CliOutput::lineEnd();
        return out;
    }
    case OutputFormat::Csv: {
        QList<ResultRow> rows;
        rows.reserve(report.passed.size());
        for (const TestedAddress& a : report.passed)
            rows.append({a.ip, *a.mean});
        return export_csv(rows, responseTimeText(language));
    }
    case OutputFormat::Json:
        break;
    }
    QJsonArray results;
    for (const TestedAddress& a : report.passed) {
        results.append(QJsonObject{
            {QStringLiteral("address"), a.ip},
            {QStringLiteral("mean"), *a.mean},
            {QStringLiteral("probes"), probeTimes(a.probes)},
        });
    }
    QJsonArray failures;
    for (const TestedAddress& a : report.failed) {
        QJsonObject f{
            {QStringLiteral("address"), a.ip},
            {QStringLiteral("probes"), probeTimes(a.probes)},
        };
        if (!a.probes.isEmpty()) {
            if (const auto* failure = std::get_if<ProbeFailure>(&a.probes.last())) {
                f.insert(QStringLiteral("kind"), failure->kind);
                f.insert(QStringLiteral("message"), failure->message);
            }
        }
        failures.append(f);
    }
    const QJsonObject root{
        {QStringLiteral("host"), host},
        {QStringLiteral("cancelled"), report.cancelled},
        {QStringLiteral("tested"), report.tested},
        {QStringLiteral("results"), results},
        {QStringLiteral("failures"), failures},
    };
    QByteArray json = QJsonDocument(root).toJson(QJsonDocument::Indented);
    if (CliOutput::lineEnd() != "\n")
        json.replace('\n', CliOutput::lineEnd());
    return json;
}
