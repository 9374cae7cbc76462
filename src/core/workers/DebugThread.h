#pragma once

#include "workers/WorkerThread.h"

#include <QString>

// The IP checker's worker: `repeat` attempts at one address, one after the other,
// each reported with its latency (success) or its failure kind and message (fail).
class DebugThread : public WorkerThread
{
    Q_OBJECT
public:
    DebugThread(QObject* parent, const QString& ip, const QString& host, const QString& request_format,
                double timeout, int repeat);
    ~DebugThread() override;

signals:
    void success(double latency);
    void fail(const QString& error_type, const QString& message);

protected:
    void run() override;

private:
    const QString ip;
    const QString host;
    const QString request_format;
    const double timeout;
    const int repeat;
};
