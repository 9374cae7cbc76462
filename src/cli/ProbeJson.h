#pragma once

#include "probe/ProbeEngine.h"

#include <QByteArray>
#include <QJsonObject>

// One probe as the JSON outputs show it: {"latency", "connect", "tls", "request"} in
// seconds, null where there is none (a failure has no latency, plain http no tls, a
// phase after the failure none); a failure adds "failed_phase", "kind" and "message".
QJsonObject probeJson(const ProbeOutcome& outcome, const ProbeTiming& timing);

// The document indented, with the platform's text line ends and every hidden character
// of its strings (visible_json) as a JSON escape.
QByteArray jsonBytes(const QJsonObject& root);
