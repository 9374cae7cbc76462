#pragma once

#include "workers/WorkerThread.h"

#include <QString>
#include <QStringList>

// Probes every address `repeat` times, at most `num_workers` addresses at once, and
// reports each address once: foundAvailable with the mean latency when every probe
// passed, foundUnavailable with the failure kind of the first probe that failed. Before
// it finishes, localProxySuspected when the probes were answered by a local proxy or TUN
// interface (LocalProxyTally).
class SpeedtestThread : public WorkerThread
{
    Q_OBJECT
public:
    SpeedtestThread(QObject* parent, const QStringList& ips, const QString& host,
                    const QString& request_format, double timeout, int repeat, int num_workers);
    ~SpeedtestThread() override;

signals:
    void foundAvailable(const QString& ip, double latency);
    void foundUnavailable(const QString& ip, const QString& reason);
    void localProxySuspected();

protected:
    void run() override;

private:
    const QStringList ips;
    const QString host;
    const QString request_format;
    const double timeout;
    const int repeat;
    const int num_workers;
};
