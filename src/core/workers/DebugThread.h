#pragma once

#include "probe/ProbeEngine.h"
#include "workers/WorkerThread.h"

#include <QMetaType>
#include <QString>

// The IP checker's worker: `repeat` attempts at one address, one after the other, each
// reported with its latency (success) or its failure kind and message (fail), and then
// with everything the attempt found out (diagnosed): where its time went, the TLS session,
// the server's certificate and the HTTP status. With a rate, at most that many attempts
// start a second.
class DebugThread : public WorkerThread
{
    Q_OBJECT
public:
    DebugThread(QObject* parent, const QString& ip, const QString& host, const QString& request_format,
                double timeout, int repeat, double rate = 0);
    ~DebugThread() override;

signals:
    void success(double latency);
    void fail(const QString& error_type, const QString& message);
    void diagnosed(const ProbeDiagnosis& diagnosis);

protected:
    void run() override;

private:
    const QString ip;
    const QString host;
    const QString request_format;
    const double timeout;
    const int repeat;
    const double rate; // new connections per second, 0 for no limit
};

// Crosses threads in the queued signal above.
Q_DECLARE_METATYPE(ProbeDiagnosis)
