#include "Commands.h"

#include "CliOutput.h"
#include "Interrupt.h"
#include "ip/IpAddress.h"
#include "probe/LatencyStats.h"
#include "probe/LocalProxyTally.h"
#include "LocalProxyWarning.h"
#include "ProbeJson.h"
#include "ProbeSetup.h"
#include "util/VisibleText.h"

#include <QJsonArray>
#include <QJsonObject>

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
        return QStringLiteral("the TCP connect");
    case ProbePhase::Tls:
        return QStringLiteral("the TLS handshake");
    case ProbePhase::Request:
        return QStringLiteral("the request");
    }
    return QStringLiteral("setting up (nothing was sent)");
}

QString utc(const QDateTime& time)
{
    return time.isValid() ? time.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss 'UTC'"))
                          : QStringLiteral("?");
}

QString iso(const QDateTime& time)
{
    return time.isValid() ? time.toUTC().toString(Qt::ISODate) : QString();
}

// What the server sent is shown escaped: it may hold terminal controls or bidirectional
// overrides.
QString row(const char* key, const QString& value)
{
    return QStringLiteral("  %1 %2").arg(QLatin1String(key), -12).arg(visible_text(value));
}

// One attempt for people: the outcome, then where its time went and what the server showed.
QStringList plainAttempt(int number, const ProbeDiagnosis& d, const QString& host)
{
    QStringList out;
    const ProbeTiming& t = d.probe.timing;
    if (const double* latency = std::get_if<double>(&d.probe.outcome)) {
        out.append(QStringLiteral("attempt %1: %2").arg(number).arg(ms(*latency)));
    } else {
        const auto& f = std::get<ProbeFailure>(d.probe.outcome);
        out.append(
            QStringLiteral("attempt %1: failed in %2: %3%4")
                .arg(number)
                .arg(phaseWords(t.phase), f.kind,
                     f.message.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(visible_text(f.message))));
    }
    QStringList phases;
    if (t.connect)
        phases.append(QStringLiteral("TCP connect ") + ms(*t.connect));
    if (t.tls)
        phases.append(QStringLiteral("TLS handshake ") + ms(*t.tls));
    if (t.request)
        phases.append(QStringLiteral("request ") + ms(*t.request));
    if (!phases.isEmpty()) {
        QString text = phases.join(QStringLiteral(", "));
        if (!isSuccess(d.probe.outcome))
            text += QStringLiteral(" (until the failure)");
        out.append(row("phases", text));
    }
    if (d.tls) {
        QStringList parts{d.tls->version, d.tls->cipher};
        if (!d.tls->group.isEmpty())
            parts.append(d.tls->group);
        out.append(row("TLS", parts.join(QStringLiteral(", "))));
    }
    if (d.certificate) {
        const CertificateFacts& c = *d.certificate;
        out.append(row("certificate", c.subject));
        out.append(row("issuer", c.issuer));
        out.append(row("names", c.altNames.isEmpty() ? QStringLiteral("(none)")
                                                     : c.altNames.join(QStringLiteral(", "))));
        out.append(row("valid", QStringLiteral("%1 to %2").arg(utc(c.notBefore), utc(c.notAfter))));
        out.append(row("host name",
                       QStringLiteral("%1 %2").arg(host, c.nameMatches ? QStringLiteral("matches")
                                                                       : QStringLiteral("does not match"))));
        out.append(row("verification", c.verification));
    }
    if (d.httpStatus) {
        QString text = QString::number(*d.httpStatus);
        if (d.server)
            text += QStringLiteral(", Server: ") + *d.server;
        out.append(row("HTTP", text));
    }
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
    QString text = QStringLiteral("%1 of %2 attempts answered").arg(latencies.size()).arg(attempts);
    if (const std::optional<LatencyStats> s = latencyStats(latencies)) {
        text += QStringLiteral(": mean %1, median %2, min %3, max %4, standard deviation %5")
                    .arg(ms(s->mean), ms(s->median), ms(s->min), ms(s->max), ms(s->stddev));
    }
    return text;
}

} // namespace

int runCheck(const CliOptions& options, const StoredSettings& stored)
{
    const QString ip = options.positionals.value(0);
    if (!IpAddress::fromString(ip)) {
        error(QStringLiteral("\"%1\" is not an IP address").arg(ip));
        return ExitCode::BadInput;
    }
    const std::optional<ProbeSettings> probe = setUpProbes(options, stored, kDefaultTimeout, 1);
    if (!probe)
        return ExitCode::BadInput;
    const int repeat = options.repeat.value_or(kDefaultRepeat);
    const bool json = options.format == OutputFormat::Json;

    LocalProxyTally proxy;
    QJsonArray attempts;
    QList<double> latencies;
    int done = 0;
    int failed = 0;
    run_diagnosis(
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
            {QStringLiteral("attempts"), attempts},
        }));
    } else if (done > 0) {
        writeLine(summary(done, latencies));
    }
    if (!finish())
        error(QStringLiteral("could not write to standard output"));
    warnIfLocalProxy(proxy);
    if (cancelled)
        return Interrupt::kExitCode;
    return failed == 0 && done > 0 ? ExitCode::Success : ExitCode::NothingAnswered;
}
