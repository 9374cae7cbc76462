#include "Commands.h"

#include "CliOutput.h"
#include "CliText.h"
#include "Interrupt.h"
#include "LocalProxyWarning.h"
#include "PaceNotice.h"
#include "ProbeJson.h"
#include "ProbeSetup.h"
#include "ip/IpAddress.h"
#include "probe/DiagnosisRows.h"
#include "probe/LatencyStats.h"
#include "probe/LocalProxyTally.h"
#include "util/VisibleText.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>

using namespace CliOutput;

namespace {

// The IP checker's defaults: it asks for these per run rather than storing them.
constexpr double kDefaultTimeout = 2.5;
constexpr int kDefaultRepeat = 1;

QString ms(double secs)
{
    return QString::number(secs * 1000, 'f', 2) + QStringLiteral(" ms");
}

QString phaseWords(ProbePhase phase)
{
    switch (phase) {
    case ProbePhase::Setup:
        break;
    case ProbePhase::Connect:
        return CliText::tr("the TCP connect");
    case ProbePhase::Tls:
        return CliText::tr("the TLS handshake");
    case ProbePhase::Request:
        return CliText::tr("the request");
    }
    return CliText::tr("setting up (nothing was sent)");
}

QString iso(const QDateTime& time)
{
    return time.isValid() ? time.toUTC().toString(Qt::ISODate) : QString();
}

const DiagnosisWords& checkWords()
{
    static const DiagnosisWords words{
        CliText::tr("phases"),
        [](ProbePhase phase, double secs) {
            switch (phase) {
            case ProbePhase::Connect:
                return CliText::tr("TCP connect %1").arg(ms(secs));
            case ProbePhase::Tls:
                return CliText::tr("TLS handshake %1").arg(ms(secs));
            case ProbePhase::Setup:
            case ProbePhase::Request:
                break;
            }
            return CliText::tr("request %1").arg(ms(secs));
        },
        CliText::tr(", "),
        CliText::tr(" (until the failure)"),
        CliText::tr("certificate"),
        CliText::tr("issuer"),
        CliText::tr("names"),
        CliText::tr("(none)"),
        CliText::tr("valid"),
        [](const QString& from, const QString& to) { return CliText::tr("%1 to %2").arg(from, to); },
        CliText::tr("host name"),
        [](const QString& host, bool matches) {
            return matches ? CliText::tr("%1 matches").arg(host) : CliText::tr("%1 does not match").arg(host);
        },
        CliText::tr("verification"),
        QStringLiteral("ok"),
    };
    return words;
}

// Columns a terminal gives the text: two for each wide (East Asian) character.
qsizetype displayWidth(const QString& text)
{
    qsizetype width = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        width += (u >= 0x1100 && u <= 0x115f) || (u >= 0x2e80 && u <= 0xa4cf) ||
                         (u >= 0xac00 && u <= 0xd7a3) || (u >= 0xf900 && u <= 0xfaff) ||
                         (u >= 0xfe30 && u <= 0xfe4f) || (u >= 0xff00 && u <= 0xff60) ||
                         (u >= 0xffe0 && u <= 0xffe6)
                     ? 2
                     : 1;
    }
    return width;
}

// What the server sent is shown escaped: it may hold terminal controls or bidirectional
// overrides.
QString row(const QString& key, const QString& value)
{
    return QStringLiteral("  ") + key + QString(std::max<qsizetype>(1, 13 - displayWidth(key)), u' ') +
           visible_text(value);
}

// One attempt for people: the outcome, then where its time went and what the server showed.
QStringList plainAttempt(int number, const ProbeDiagnosis& d, const QString& host)
{
    QStringList out;
    const ProbeTiming& t = d.probe.timing;
    if (const double* latency = std::get_if<double>(&d.probe.outcome)) {
        out.append(CliText::tr("attempt %1: %2").arg(number).arg(ms(*latency)));
    } else {
        const auto& f = std::get<ProbeFailure>(d.probe.outcome);
        out.append(
            CliText::tr("attempt %1: failed in %2: %3%4")
                .arg(number)
                .arg(phaseWords(t.phase), f.kind,
                     f.message.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(visible_text(f.message))));
    }
    for (const DiagnosisRow& r : diagnosisRows(d, host, checkWords()))
        out.append(row(r.label, r.value));
    return out;
}

QJsonObject jsonAttempt(const ProbeDiagnosis& d)
{
    QJsonObject o = probeJson(d.probe.outcome, d.probe.timing);
    if (d.tls) {
        o.insert(QStringLiteral("session"), QJsonObject{{QStringLiteral("version"), d.tls->version},
                                                        {QStringLiteral("cipher"), d.tls->cipher},
                                                        {QStringLiteral("group"), d.tls->group}});
    }
    if (d.certificate) {
        const CertificateFacts& c = *d.certificate;
        o.insert(QStringLiteral("certificate"),
                 QJsonObject{{QStringLiteral("subject"), c.subject},
                             {QStringLiteral("issuer"), c.issuer},
                             {QStringLiteral("names"), QJsonArray::fromStringList(c.altNames)},
                             {QStringLiteral("not_before"), iso(c.notBefore)},
                             {QStringLiteral("not_after"), iso(c.notAfter)},
                             {QStringLiteral("name_matches"), c.nameMatches},
                             {QStringLiteral("verification"), c.verification}});
    }
    if (d.httpStatus)
        o.insert(QStringLiteral("http_status"), *d.httpStatus);
    if (d.server)
        o.insert(QStringLiteral("server"), *d.server);
    return o;
}

QString summary(int attempts, const QList<double>& latencies)
{
    QString text = CliText::tr("%1 of %2 attempts answered").arg(latencies.size()).arg(attempts);
    if (const std::optional<LatencyStats> s = latencyStats(latencies)) {
        text += CliText::tr(": mean %1, median %2, min %3, max %4, standard deviation %5")
                    .arg(ms(s->mean), ms(s->median), ms(s->min), ms(s->max), ms(s->stddev));
    }
    return text;
}

} // namespace

int runCheck(const CliOptions& options, const StoredSettings& stored)
{
    const QString ip = options.positionals.value(0);
    if (!IpAddress::fromString(ip)) {
        error(CliText::tr("\"%1\" is not an IP address").arg(ip));
        return ExitCode::BadInput;
    }
    // The checker keeps to the speed test's pace, as in the window.
    const std::optional<ProbeSettings> probe =
        setUpProbes(options, stored, kDefaultTimeout, 1, stored.testRate);
    if (!probe)
        return ExitCode::BadInput;
    const int repeat = options.repeat.value_or(kDefaultRepeat);
    const bool json = options.format == OutputFormat::Json;

    LocalProxyTally proxy;
    QJsonArray attempts;
    QList<double> latencies;
    int done = 0;
    int failed = 0;
    const PaceReport pace = run_diagnosis(
        ip, *probe, repeat,
        [&](const ProbeDiagnosis& d) {
            ++done;
            proxy.add(d.probe);
            if (const double* latency = std::get_if<double>(&d.probe.outcome))
                latencies.append(*latency);
            else
                ++failed;
            if (json) {
                attempts.append(jsonAttempt(d));
                return;
            }
            // Each attempt as it ends: a run of slow attempts shows its progress.
            for (const QString& line : plainAttempt(done, d, probe->host))
                writeLine(line, true);
        },
        &Interrupt::requested());

    const bool cancelled = Interrupt::wasRequested();
    if (json) {
        write(jsonBytes(QJsonObject{
            {QStringLiteral("address"), ip},
            {QStringLiteral("host"), probe->host},
            {QStringLiteral("url"), fill_template(probe->request_format, ip).value_or(QString())},
            {QStringLiteral("cancelled"), cancelled},
            {QStringLiteral("pace"), paceJson(pace)},
            {QStringLiteral("attempts"), attempts},
        }));
    } else if (done > 0) {
        writeLine(summary(done, latencies));
    }
    if (!finish())
        error(CliText::tr("could not write to standard output"));
    warnIfLocalProxy(proxy);
    reportPace(pace, CliText::tr("the check"));
    if (cancelled)
        return Interrupt::kExitCode;
    return failed == 0 && done > 0 ? ExitCode::Success : ExitCode::NothingAnswered;
}
