#pragma once

#include "keeper/Keeper.h"
#include "probe/ProbeEngine.h"
#include "workers/WorkerThread.h"

#include <QStringList>

// The keeper's decision (Keeper) once, now, for a process that may write the hosts file
// itself: the pin check, the standbys, the full test of `candidates` when it comes to that,
// the write and the record. With `checkNames`, every name is checked on the address before
// it is pinned (PinChoice). Before it finishes it reports the run (ran).
class RepinThread : public WorkerThread
{
    Q_OBJECT
public:
    RepinThread(QObject* parent, KeeperOptions options, const QStringList& candidates,
                const ProbeSettings& probe, int workers, bool checkNames);

signals:
    // A stage that probes begins: KeeperStage as a number, and how many addresses.
    void stageStarted(int stage, int addresses);
    // The run as recorded; `recordError` says why it, or the standby list, was not kept.
    void ran(const KeeperRun& run, const QString& recordError);

protected:
    void run() override;

private:
    const KeeperOptions m_options;
    const QStringList m_candidates;
    const ProbeSettings m_probe;
    const int m_workers;
    const bool m_checkNames;
};
