/*
 * Builds the speed-test parameters for each keeper stage and wraps run_speedtest as the keeper's
 * test hook, collecting passed and failed addresses into a KeeperTest.
 */
#include "keeper/KeeperSpeedtest.h"

#include <algorithm>

SpeedtestParams keeper_speedtest_params(KeeperStage stage, const QStringList& ips, int repeat,
                                        const ProbeSettings& probe, int workers,
                                        const std::atomic<bool>* stop)
{
    SpeedtestParams params;
    params.ips = ips;
    params.probe = probe;
    params.repeat = repeat;
    // At least one worker, even when asked for zero or fewer.
    params.num_workers = std::max(1, workers);
    params.stop = stop;
    if (stage == KeeperStage::Standbys) {
        // A handful of addresses that answered lately: all at once, so the switch takes
        // seconds rather than the full test's minutes.
        params.num_workers = std::max(1, int(ips.size()));
        params.warmup = 0;
        params.success_pause = 0.25;
    }
    return params;
}

std::function<std::optional<KeeperTest>(KeeperStage, const QStringList&, int)>
keeper_speedtest(const ProbeSettings& probe, int workers, const std::atomic<bool>* stop)
{
    return [probe, workers, stop](KeeperStage stage, const QStringList& ips,
                                  int repeat) -> std::optional<KeeperTest> {
        KeeperTest test;
        SpeedtestSink sink;
        sink.foundAvailable = [&test](const QString& ip, double mean) { test.passed.append({ip, mean, {}}); };
        sink.foundUnavailable = [&test](const QString& ip, const QString& kind) {
            test.failed.append({ip, std::nullopt, kind});
        };
        run_speedtest(keeper_speedtest_params(stage, ips, repeat, probe, workers, stop), sink);
        // A stopped run returns nothing, so the results of a half-finished test are never used.
        if (stop && stop->load())
            return std::nullopt;
        // Passed entries are built with a mean, so it is always set here; ties keep the order in
        // which the sink reported them.
        std::stable_sort(test.passed.begin(), test.passed.end(),
                         [](const KeeperProbe& a, const KeeperProbe& b) { return *a.mean < *b.mean; });
        return test;
    };
}
