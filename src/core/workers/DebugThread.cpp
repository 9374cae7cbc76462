#include "workers/DebugThread.h"

#include "probe/ProbeEngine.h"

DebugThread::DebugThread(QObject* parent, const QString& ip, const QString& host,
                         const QString& request_format, double timeout, int repeat)
    : WorkerThread(parent), ip(ip), host(host), request_format(request_format), timeout(timeout),
      repeat(repeat)
{
}

DebugThread::~DebugThread()
{
    requestStop();
    wait();
}

void DebugThread::run()
{
    const auto report = [this](const ProbeOutcome& outcome) {
        if (const double* latency = std::get_if<double>(&outcome))
            emit success(*latency);
        else {
            const auto& f = std::get<ProbeFailure>(outcome);
            emit fail(f.kind, f.message);
        }
    };
    try {
        run_checker(ip, ProbeSettings{host, request_format, timeout}, repeat, report, &stopFlag());
    } catch (...) {
    }
}
