#pragma once

#include <QList>

#include <optional>

// How the answered probes of one address spread, in seconds. The standard deviation is
// the population's (over the probes taken, not an estimate for more), so one probe has 0:
// the jitter of the probes that were made.
struct LatencyStats
{
    int count = 0;
    double mean = 0;
    double median = 0; // of an even count, the mean of the two middle values
    double min = 0;
    double max = 0;
    double stddev = 0;
};

// Nothing for an empty list.
std::optional<LatencyStats> latencyStats(QList<double> latencies);
