#pragma once

#include "probe/FailureTally.h"
#include "probe/ProbeEngine.h"
#include "workers/WorkerThread.h"

#include <QString>
#include <QStringList>

// Probes every address `repeat` times, at most `num_workers` addresses at once, and
// reports each address once: foundAvailable with the mean latency when every probe
// passed, foundUnavailable with the failure kind of the first probe that failed. Before
// it finishes, localProxySuspected when the probes were answered by a local proxy or TUN
// interface (LocalProxyTally), and tallied with the counts of the run: addresses reported,
// those that passed, and the failures of the others with their messages (FailureTally),
// also after a stop. `rate` limits new connections per second (0: none); with `enough`,
// no further address starts once that many have passed, and stoppedAtEnough says how many
// were left untested. slowedDown reports a run whose pace the network pushed down.
class SpeedtestThread : public WorkerThread
{
    Q_OBJECT
public:
    SpeedtestThread(QObject* parent, const QStringList& ips, const QString& host,
                    const QString& request_format, double timeout, int repeat, int num_workers,
                    double rate = 0, int enough = 0);
    ~SpeedtestThread() override;

signals:
    void foundAvailable(const QString& ip, double latency);
    void foundUnavailable(const QString& ip, const QString& reason);
    void localProxySuspected();
    void tallied(int tested, int passed, const FailureTally& failures);
    void stoppedAtEnough(int passed, int untested);
    void slowedDown(const PaceReport& pace);

protected:
    void run() override;

private:
    const QStringList ips;
    const QString host;
    const QString request_format;
    const double timeout;
    const int repeat;
    const int num_workers;
    const double rate;
    const int enough;
};
