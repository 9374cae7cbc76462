/*
 * Runs one scan on the worker thread. IpGenerator yields the networks' addresses lazily to
 * run_scan, and each callback of the sink becomes a signal, except per-probe records, which feed a
 * local-proxy tally. After the scan, even one that threw, the final counts land in the scanned and
 * found atomics. The proxy and pace reports follow, and running returns to false last.
 */
#include "workers/ScanThread.h"

#include "ip/IpGenerator.h"
#include "probe/LocalProxyTally.h"
#include "probe/ProbeEngine.h"

#include <algorithm>

// A worker count below 1 is raised to 1; for example, 0 gives one probe task.
ScanThread::ScanThread(QObject* parent, const QList<IpNetwork>& ip_networks, const QString& host,
                       const QString& request_format, int max_ips, int num_workers, double timeout,
                       bool randomized, double rate)
    : WorkerThread(parent), networks(ip_networks), total_ips(total_address_count(ip_networks)), host(host),
      request_format(request_format), max_ips(max_ips), num_workers(std::max(num_workers, 1)),
      timeout(timeout), randomized(randomized), rate(rate)
{
}

ScanThread::~ScanThread()
{
    requestStop();
    wait();
}

void ScanThread::cancel()
{
    m_cancelled.store(true);
    running.store(false);
}

void ScanThread::run()
{
    // The counters are reset at each start, so they describe only this run.
    scanned.store(0);
    found.store(0);
    running.store(true);
    // cancel() writes m_cancelled before running, so whichever order the two threads
    // take, a cancel that came before this point is seen here.
    if (m_cancelled.load()) {
        running.store(false);
        return;
    }
    LocalProxyTally proxy;
    PaceReport pace;
    try {
        IpGenerator addresses = ip_generator(networks, randomized);
        ScanParams params;
        params.probe = ProbeSettings{host, request_format, timeout, rate};
        params.max_ips = max_ips;
        params.num_workers = num_workers;
        params.stop = &stopFlag();
        ScanSink sink;
        sink.foundAvailable = [this](const QString& ip, double latency) { emit foundAvailable(ip, latency); };
        sink.progressUpdate = [this](int dt) { emit progressUpdate(dt); };
        // Every probe record, passed or failed, goes into the tally that decides after the scan
        // whether a local proxy answered.
        sink.probeDone = [&proxy](const QString&, const ProbeRecord& probe) { proxy.add(probe); };
        const ScanStats stats = run_scan([&addresses] { return addresses.next(); }, params, running, sink);
        scanned.store(stats.scanned);
        found.store(stats.found);
        pace = stats.pace;
    } catch (...) {
        // A failed body ends the scan like any other end; `finished` still follows.
    }
    // A stopped scan does not report a suspected proxy.
    if (proxy.suspected() && !stopRequested())
        emit localProxySuspected();
    if (pace.slowed())
        emit slowedDown(pace);
    running.store(false);
}
