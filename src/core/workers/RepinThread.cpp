/*
 * Runs one Keeper decision on the worker thread. It fills the KeeperHooks that Keeper calls back
 * into (the speed test, the candidate list, an optional per-name check and stage reports), runs
 * the keeper and emits the run with its record error.
 */
#include "workers/RepinThread.h"

#include "keeper/KeeperSpeedtest.h"
#include "probe/PinChoice.h"

RepinThread::RepinThread(QObject* parent, KeeperOptions options, const QStringList& candidates,
                         const ProbeSettings& probe, int workers, bool checkNames)
    : WorkerThread(parent), m_options(std::move(options)), m_candidates(candidates), m_probe(probe),
      m_workers(workers), m_checkNames(checkNames)
{
}

void RepinThread::run()
{
    KeeperHooks hooks;
    hooks.test = keeper_speedtest(m_probe, m_workers, &stopFlag());
    // Once a stop has been requested, this hook returns nothing instead of the candidate list.
    hooks.candidates = [this]() -> std::optional<QStringList> {
        if (stopRequested())
            return std::nullopt;
        return m_candidates;
    };
    // Without checkNames this hook stays unset, so Keeper gets no name check.
    if (m_checkNames) {
        hooks.checkNames = [this](const QStringList& ips) {
            return PinChoice::choose(ips, m_options.hosts, m_probe, PinChoice::kMaxTries, &stopFlag());
        };
    }
    hooks.stageStarted = [this](KeeperStage stage, const QStringList& ips) {
        emit stageStarted(int(stage), int(ips.size()));
    };
    Keeper keeper(m_options, std::move(hooks));
    const KeeperRun run = keeper.run();
    emit ran(run, keeper.recordError());
}
