/*
 * Builds the labelled rows of a probe diagnosis in a fixed order: phase timings, TLS session,
 * certificate details, HTTP status. Each group appears only when its data is present, and all
 * wording comes from the caller's DiagnosisWords.
 */
#include "probe/DiagnosisRows.h"

QString certificateTimeText(const QDateTime& time)
{
    // Converting to UTC makes the text the same in every local time zone.
    return time.isValid() ? time.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss 'UTC'"))
                          : QStringLiteral("?");
}

QList<DiagnosisRow> diagnosisRows(const ProbeDiagnosis& d, const QString& host, const DiagnosisWords& words)
{
    QList<DiagnosisRow> rows;
    const ProbeTiming& t = d.probe.timing;
    QStringList phases;
    if (t.connect)
        phases.append(words.phase(ProbePhase::Connect, *t.connect));
    if (t.tls)
        phases.append(words.phase(ProbePhase::Tls, *t.tls));
    if (t.request)
        phases.append(words.phase(ProbePhase::Request, *t.request));
    if (!phases.isEmpty()) {
        // Only the phases that have a timing are listed. A failed attempt gets the untilFailure
        // suffix, because its times stop at the failure.
        QString text = phases.join(words.separator);
        if (!isSuccess(d.probe.outcome))
            text += words.untilFailure;
        rows.append({words.phases, text});
    }
    if (d.tls) {
        QStringList parts{d.tls->version, d.tls->cipher};
        // The group is appended only when known, which avoids a dangling ", ".
        if (!d.tls->group.isEmpty())
            parts.append(d.tls->group);
        rows.append({QStringLiteral("TLS"), parts.join(QStringLiteral(", "))});
    }
    if (d.certificate) {
        const CertificateFacts& c = *d.certificate;
        rows.append({words.certificate, c.subject});
        rows.append({words.issuer, c.issuer});
        rows.append(
            {words.names, c.altNames.isEmpty() ? words.noNames : c.altNames.join(QStringLiteral(", "))});
        rows.append(
            {words.valid, words.validity(certificateTimeText(c.notBefore), certificateTimeText(c.notAfter))});
        rows.append({words.hostName, words.nameCheck(host, c.nameMatches)});
        // Only the verification text "ok" is replaced by the translated word; any other reason is
        // shown as received.
        rows.append({words.verification, c.verification == u"ok" ? words.verified : c.verification});
    }
    if (d.httpStatus) {
        QString text = QString::number(*d.httpStatus);
        // The Server header is appended only when the response carried one.
        if (d.server)
            text += QStringLiteral(", Server: ") + *d.server;
        rows.append({QStringLiteral("HTTP"), text});
    }
    return rows;
}
