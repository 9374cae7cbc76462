#pragma once

#include "probe/ProbeEngine.h"

#include <QJsonObject>
#include <QString>

// How a run's pace went, for people and for scripts.

// When the network pushed the run's pace down: one line on standard error that says so,
// why, and how far, for `run` ("the scan"). Nothing otherwise.
void reportPace(const PaceReport& pace, const QString& run);

// {"rate", "slowed", "slowdowns", "from", "slowest", "final_rate", "cut_share",
//  "usual_share"}; rates in connections per second, null for no limit.
QJsonObject paceJson(const PaceReport& pace);
