/*
 * Builds the JSON form of a probe and serializes whole documents for output. Phase times map to
 * seconds or null, and failure fields are added only for a failed outcome. jsonBytes escapes
 * hidden characters and adapts line ends.
 */
#include "ProbeJson.h"

#include "CliOutput.h"
#include "util/VisibleText.h"

#include <QJsonDocument>
#include <QJsonValue>

namespace {

QJsonValue seconds(const std::optional<double>& value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

} // namespace

QJsonObject probeJson(const ProbeOutcome& outcome, const ProbeTiming& timing)
{
    // latency is set only when the outcome holds a double; a failed outcome gives null.
    const double* latency = std::get_if<double>(&outcome);
    QJsonObject o{
        {QStringLiteral("latency"), latency ? QJsonValue(*latency) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("connect"), seconds(timing.connect)},
        {QStringLiteral("tls"), seconds(timing.tls)},
        {QStringLiteral("request"), seconds(timing.request)},
    };
    if (const auto* failure = std::get_if<ProbeFailure>(&outcome)) {
        // The failed phase comes from the timing, and the kind and message come from the failure
        // itself.
        o.insert(QStringLiteral("failed_phase"), QString(probePhaseName(timing.phase)));
        o.insert(QStringLiteral("kind"), failure->kind);
        o.insert(QStringLiteral("message"), failure->message);
    }
    return o;
}

QByteArray jsonBytes(const QJsonObject& root)
{
    // JSON escapes only C0 controls; the texts of servers may hold others.
    QByteArray json = visible_json(QJsonDocument(root).toJson(QJsonDocument::Indented));
    // Qt writes \n between lines. Where CliOutput uses another line end, such as \r\n, every
    // newline is replaced after escaping.
    if (CliOutput::lineEnd() != "\n")
        json.replace('\n', CliOutput::lineEnd());
    return json;
}
