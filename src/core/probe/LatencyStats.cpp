/*
 * Sorts a copy of the latencies, reads the count, extremes and median from the sorted order, then
 * computes the mean and the population standard deviation in two passes.
 */
#include "probe/LatencyStats.h"

#include <algorithm>
#include <cmath>

std::optional<LatencyStats> latencyStats(QList<double> latencies)
{
    if (latencies.isEmpty())
        return std::nullopt;
    std::sort(latencies.begin(), latencies.end());
    const qsizetype n = latencies.size();
    LatencyStats s;
    s.count = int(n);
    s.min = latencies.first();
    s.max = latencies.last();
    // Example: {1,2,3,4} gives (2+3)/2 = 2.5, and {1,2,3} gives 2.
    s.median = n % 2 ? latencies[n / 2] : (latencies[n / 2 - 1] + latencies[n / 2]) / 2;
    double sum = 0;
    for (double v : latencies)
        sum += v;
    s.mean = sum / double(n);
    double squares = 0;
    for (double v : latencies)
        squares += (v - s.mean) * (v - s.mean);
    s.stddev = std::sqrt(squares / double(n));
    return s;
}
