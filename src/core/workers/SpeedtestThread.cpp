/*
 * Runs one speed test on the worker thread. run_speedtest probes the addresses and calls back
 * through a sink whose callbacks either emit per-address signals or tally into locals: proxy
 * evidence, tested and passed counts, and failures. After the run, even one that threw, the
 * tallies are emitted, followed by the pace and enough reports taken from the stats.
 */
#include "workers/SpeedtestThread.h"

#include "probe/LocalProxyTally.h"
#include "probe/ProbeEngine.h"

SpeedtestThread::SpeedtestThread(QObject* parent, const QStringList& ips, const QString& host,
                                 const QString& request_format, double timeout, int repeat, int num_workers,
                                 double rate, int enough)
    : WorkerThread(parent), ips(ips), host(host), request_format(request_format), timeout(timeout),
      repeat(repeat), num_workers(num_workers), rate(rate), enough(enough)
{
}

SpeedtestThread::~SpeedtestThread()
{
    requestStop();
    wait();
}

void SpeedtestThread::run()
{
    SpeedtestParams params;
    params.ips = ips;
    params.probe = ProbeSettings{host, request_format, timeout, rate};
    params.repeat = repeat;
    params.num_workers = num_workers;
    params.enough = enough;
    params.stop = &stopFlag();
    SpeedtestSink sink;
    sink.foundAvailable = [this](const QString& ip, double mean) { emit foundAvailable(ip, mean); };
    sink.foundUnavailable = [this](const QString& ip, const QString& kind) {
        emit foundUnavailable(ip, kind);
    };
    LocalProxyTally proxy;
    sink.probeDone = [&proxy](const QString&, const ProbeRecord& probe) { proxy.add(probe); };
    // Counted the way the command line counts its "no address passed" account.
    int tested = 0;
    int passed = 0;
    FailureTally failures;
    // Called once per finished address. An address with a mean passed; for any other address, each
    // failed probe adds its ProbeFailure separately.
    sink.addressDone = [&](std::size_t, const QString&, const QList<ProbeRecord>& probes,
                           std::optional<double> mean) {
        ++tested;
        if (mean) {
            ++passed;
            return;
        }
        for (const ProbeRecord& p : probes) {
            if (const auto* failure = std::get_if<ProbeFailure>(&p.outcome))
                failures.add(*failure);
        }
    };
    // A failure of the run ends it quietly; the owner still gets finished().
    SpeedtestStats stats;
    // If run_speedtest throws, stats keeps its default values, and the slowedDown and
    // stoppedAtEnough checks below read those defaults.
    try {
        stats = run_speedtest(params, sink);
    } catch (...) {
    }
    if (proxy.suspected() && !stopRequested())
        emit localProxySuspected();
    emit tallied(tested, passed, failures);
    if (stats.pace.slowed())
        emit slowedDown(stats.pace);
    // The untested count is the list size minus the addresses started; for example, 50 addresses
    // with 12 started gives 38.
    if (stats.enough_found)
        emit stoppedAtEnough(int(stats.passed), int(ips.size() - qsizetype(stats.started)));
}
