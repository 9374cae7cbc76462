#pragma once

#include "keeper/Keeper.h"
#include "probe/ProbeEngine.h"

#include <atomic>

// How the keeper's stages are speed-tested. The standby re-test probes every address at
// once, with no warm-up and short pauses, so that it takes seconds; the pin check and the
// full test are ordinary speed tests.
SpeedtestParams keeper_speedtest_params(KeeperStage stage, const QStringList& ips, int repeat,
                                        const ProbeSettings& probe, int workers,
                                        const std::atomic<bool>* stop);

// A KeeperHooks::test that runs run_speedtest on the calling thread (the window's worker).
// Passed addresses come fastest first; nothing is returned once `stop` is set.
std::function<std::optional<KeeperTest>(KeeperStage, const QStringList&, int)>
keeper_speedtest(const ProbeSettings& probe, int workers, const std::atomic<bool>* stop);
