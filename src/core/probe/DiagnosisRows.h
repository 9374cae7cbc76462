#pragma once

#include "probe/ProbeEngine.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>

// What one attempt of the checker found out besides its outcome, as labelled rows: where
// the time went, the TLS session, the server's certificate (who it names, who issued it,
// the names it covers, when it is valid, whether it names the host, why it was refused)
// and the HTTP status. `pinglark-cli check` prints these rows and the window's checker
// shows them, each in its own language: the caller gives the words. The values hold what
// the server sent as it came; every display escapes them (visible_text).
struct DiagnosisWords
{
    QString phases;
    // One phase with its time: "TCP connect 12.34 ms".
    std::function<QString(ProbePhase phase, double secs)> phase;
    QString separator;    // between the phases
    QString untilFailure; // after the phases of a failed attempt
    QString certificate;
    QString issuer;
    QString names;
    QString noNames; // the certificate covers no name
    QString valid;
    // The validity from `from` to `to` (texts of certificateTimeText).
    std::function<QString(const QString& from, const QString& to)> validity;
    QString hostName;
    std::function<QString(const QString& host, bool matches)> nameCheck;
    QString verification;
    QString verified; // the chain and the name were accepted
};

struct DiagnosisRow
{
    QString label;
    QString value;
    friend bool operator==(const DiagnosisRow&, const DiagnosisRow&) = default;
};

// The rows of `d`, a probe for `host`, in the order both show them. Rows for what the
// attempt did not get to (no TLS session, no certificate, no response) are left out.
QList<DiagnosisRow> diagnosisRows(const ProbeDiagnosis& d, const QString& host, const DiagnosisWords& words);

// A certificate's time as both show it, "2026-01-31 12:00:00 UTC"; "?" when unknown.
QString certificateTimeText(const QDateTime& time);
