/*
 * Runs one diagnosis of an address on the worker thread. Each attempt is reported as success or
 * fail, then as diagnosed with the full record.
 */
#include "workers/DebugThread.h"

DebugThread::DebugThread(QObject* parent, const QString& ip, const QString& host,
                         const QString& request_format, double timeout, int repeat, double rate)
    : WorkerThread(parent), ip(ip), host(host), request_format(request_format), timeout(timeout),
      repeat(repeat), rate(rate)
{
}

DebugThread::~DebugThread()
{
    // Sets the stop flag that run_diagnosis polls, then waits, so the members the run reads
    // outlive the thread.
    requestStop();
    wait();
}

void DebugThread::run()
{
    const auto report = [this](const ProbeDiagnosis& d) {
        if (const double* latency = std::get_if<double>(&d.probe.outcome)) {
            emit success(*latency);
        } else {
            const auto& f = std::get<ProbeFailure>(d.probe.outcome);
            emit fail(f.kind, f.message);
        }
        emit diagnosed(d);
    };
    // An exception ends the run with no further signals.
    try {
        run_diagnosis(ip, ProbeSettings{host, request_format, timeout, rate}, repeat, report, &stopFlag());
    } catch (...) {
    }
}
