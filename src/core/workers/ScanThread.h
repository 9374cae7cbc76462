#pragma once

#include "ip/AddressCount.h"
#include "ip/IpNetwork.h"
#include "probe/ProbeEngine.h"
#include "workers/WorkerThread.h"

#include <QList>
#include <QString>

#include <atomic>
#include <cstdint>

// Scans IP networks for addresses that answer the probe: enumerates their addresses
// lazily, probes them with `num_workers` concurrent tasks through a bounded queue and
// reports every answering address and, a few times a second, how many probes finished.
// Feeding stops at `max_ips` answers, at the end of the ranges or on cancel(); queued
// and in-flight probes are still completed and reported. The owner's requestStop() (or
// destroying the scanner) aborts them instead and ends the scan at once. `rate` limits new
// connections per second (0: none). Before it finishes, localProxySuspected when the
// answers came from a local proxy or TUN interface, slowedDown when the network pushed the
// scan's pace down.
class ScanThread : public WorkerThread
{
    Q_OBJECT
public:
    ScanThread(QObject* parent, const QList<IpNetwork>& ip_networks, const QString& host,
               const QString& request_format, int max_ips = 5, int num_workers = 80, double timeout = 2.5,
               bool randomized = false, double rate = 0);
    ~ScanThread() override;

    // Safe from any thread, also before start() or before the body has begun.
    void cancel();

    const QList<IpNetwork> networks;
    // Every address of every network, also those the enumeration leaves out; an IPv6 /0
    // alone holds 2^128, so this is a count that cannot wrap.
    const AddressCount total_ips;
    const QString host;
    const QString request_format;
    const int max_ips;
    const int num_workers;
    const double timeout;
    const bool randomized;
    const double rate;

    std::atomic<bool> running{false};
    // Finished and successful probes; final once `finished` has been emitted.
    std::atomic<std::uint64_t> scanned{0};
    std::atomic<std::uint64_t> found{0};

signals:
    void foundAvailable(const QString& ip, double latency);
    void progressUpdate(int dt);
    void localProxySuspected();
    void slowedDown(const PaceReport& pace);

protected:
    void run() override;
    void onStopRequested() override { cancel(); }

private:
    // Kept apart from `running`, which the body sets when it begins: a cancel that comes
    // before that must not be overwritten.
    std::atomic<bool> m_cancelled{false};
};
