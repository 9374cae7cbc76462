// Range scan throughput against a loopback TLS server: the scanner's own path
// (IpGenerator feeding run_scan), measured for wall time, CPU and peak memory.
//   bench_scan --range 127.16.0.0/16 --port 8443 --ca DIR/ca.crt [--host NAME] [--workers 256]
//              [--timeout 2.5] [--warmup S] [--in-order] [--max-ips N] [--print-list]
// --print-list writes the addresses the scan would probe, one a line, and exits (the list
// for the reference peers). Only ranges inside 127.0.0.0/8 or ::1 are accepted.
// Prints one line in the peers' format:
//   peer=pinglark n=.. concurrency=.. ok=.. failed=.. wall_s=.. probes_per_s=.. median_ms=..
//   mean_ms=.. cpu_s=.. cpu_s_per_1000=.. maxrss_kb=..
#include "ip/IpGenerator.h"
#include "ip/IpNetwork.h"
#include "probe/ProbeEngine.h"

#include <QList>
#include <QString>

#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

bool isLoopback(const IpNetwork& n)
{
    if (n.family() == IpFamily::IPv4)
        return n.prefixLength() >= 8 && (n.address().low() >> 24) == 127;
    return n.prefixLength() == 128 && n.address() == UInt128(1);
}

// User plus system time of the whole process, all threads included, from before to after the scan.
// The two microsecond fields are added before dividing, so a sum above one million still gives the
// right seconds.
double cpuSeconds()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// ru_maxrss is the process's peak resident size, which Linux reports in kilobytes.
long maxRssKb()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

// Latencies in logarithmic bins (0.6 % wide) from 50 us to 10 s: a median without
// keeping every sample, so memory stays flat however many probes run.
class Histogram
{
public:
    // The log scale maps 50 us to bin 0 and 10 s to bin 2000, clamped to 1999. Example: 1 ms gives
    // ln(20)/ln(200000)*2000 ≈ 490.9, so bin 490. Shorter or longer latencies land in the end
    // bins, while the exact sum still feeds the mean.
    void add(double seconds)
    {
        ++m_count;
        m_sum += seconds;
        const double pos = std::log(std::max(seconds, kLow) / kLow) / std::log(kHigh / kLow) * kBins;
        ++m_bins[std::size_t(std::clamp(pos, 0.0, double(kBins - 1)))];
    }
    // Walks the cumulative counts until at least half the samples are seen, then reports that
    // bin's geometric midpoint in milliseconds. With 3 samples it stops once 2 are seen (the
    // middle one); with 4, also at 2 (the lower middle). No samples gives NaN.
    double medianMs() const
    {
        if (m_count == 0)
            return NAN;
        std::uint64_t seen = 0;
        for (std::size_t i = 0; i < kBins; ++i) {
            seen += m_bins[i];
            if (2 * seen >= m_count)
                return kLow * std::pow(kHigh / kLow, (double(i) + 0.5) / kBins) * 1000;
        }
        return NAN;
    }
    double meanMs() const { return m_count ? m_sum / double(m_count) * 1000 : NAN; }

private:
    static constexpr std::size_t kBins = 2000;
    static constexpr double kLow = 5e-5, kHigh = 10.0;
    std::array<std::uint64_t, kBins> m_bins{};
    std::uint64_t m_count = 0;
    double m_sum = 0;
};

// Exit code 2 is the same as for a rejected range.
int usage()
{
    std::fprintf(
        stderr,
        "usage: bench_scan --range CIDR [--range CIDR...] --port N --ca FILE [--host NAME]\n"
        "       [--workers N] [--timeout S] [--warmup S] [--in-order] [--max-ips N] [--print-list]\n");
    return 2;
}

} // namespace

int main(int argc, char* argv[])
{
    QList<IpNetwork> networks;
    QString host = QStringLiteral("translate.googleapis.com");
    QString ca;
    int port = 0;
    int workers = 256;
    double timeout = 2.5;
    double warmup = -1;
    bool shuffle = true;
    bool printList = false;
    int maxIps = std::numeric_limits<int>::max();

    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        // Consumes the following argument by advancing i. A missing value becomes nullptr, which
        // each flag maps to 0, empty or -1, so port, workers, timeout and ca then fail the check
        // below.
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (!std::strcmp(a, "--range")) {
            const char* v = value();
            const auto n = v ? IpNetwork::fromString(QString::fromUtf8(v)) : std::nullopt;
            if (!n || !isLoopback(*n)) {
                std::fprintf(stderr, "bench_scan: not a loopback range: %s\n", v ? v : "");
                return 2;
            }
            networks.append(*n);
        } else if (!std::strcmp(a, "--port")) {
            const char* v = value();
            port = v ? std::atoi(v) : 0;
        } else if (!std::strcmp(a, "--ca")) {
            const char* v = value();
            ca = v ? QString::fromUtf8(v) : QString();
        } else if (!std::strcmp(a, "--host")) {
            const char* v = value();
            host = v ? QString::fromUtf8(v) : QString();
        } else if (!std::strcmp(a, "--workers")) {
            const char* v = value();
            workers = v ? std::atoi(v) : 0;
        } else if (!std::strcmp(a, "--timeout")) {
            const char* v = value();
            timeout = v ? std::atof(v) : 0;
        } else if (!std::strcmp(a, "--warmup")) {
            const char* v = value();
            warmup = v ? std::atof(v) : -1;
        } else if (!std::strcmp(a, "--max-ips")) {
            const char* v = value();
            maxIps = v ? std::atoi(v) : 0;
        } else if (!std::strcmp(a, "--in-order")) {
            shuffle = false;
        } else if (!std::strcmp(a, "--print-list")) {
            printList = true;
        } else {
            return usage();
        }
    }
    if (networks.isEmpty())
        return usage();

    // Built before the port and CA checks so that --print-list needs only --range. Shuffling is on
    // unless --in-order is given.
    IpGenerator addresses = ip_generator(networks, shuffle);
    if (printList) {
        // Prints the generator's whole output until it returns nothing. --max-ips is not applied
        // here; it only reaches the scan parameters.
        while (const std::optional<QString> ip = addresses.next())
            std::printf("%s\n", qPrintable(*ip));
        return 0;
    }
    if (port <= 0 || port > 65535 || ca.isEmpty() || workers < 1 || timeout <= 0)
        return usage();

    setExtraTrustedCaFileForTesting(ca);
    ScanParams params;
    params.probe =
        ProbeSettings{host, QStringLiteral("https://{}:%1/translate_a/element.js").arg(port), timeout};
    params.max_ips = maxIps;
    params.num_workers = workers;
    params.warmup = warmup;
    Histogram latencies;
    ScanSink sink;
    // Only successful probes reach the histogram, so median_ms and mean_ms describe ok probes
    // alone.
    sink.foundAvailable = [&latencies](const QString&, double latency) { latencies.add(latency); };

    // Nothing in this file clears the flag.
    std::atomic<bool> running{true};
    // CPU and wall time cover only run_scan; argument parsing and building the generator fall
    // outside.
    const double cpu0 = cpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    const ScanStats stats = run_scan([&addresses] { return addresses.next(); }, params, running, sink);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = cpuSeconds() - cpu0;

    // failed is scanned minus found. Example: 2000 probes in 4 s using 1.5 s of CPU give
    // probes_per_s=500 and cpu_s_per_1000=0.750. Zero probes prints 0 for the per-1000 figure and
    // nan for the median.
    std::printf("peer=pinglark n=%llu concurrency=%d ok=%llu failed=%llu wall_s=%.3f probes_per_s=%.0f "
                "median_ms=%.2f mean_ms=%.2f cpu_s=%.2f cpu_s_per_1000=%.3f maxrss_kb=%ld\n",
                (unsigned long long)stats.scanned, workers, (unsigned long long)stats.found,
                (unsigned long long)(stats.scanned - stats.found), wall, double(stats.scanned) / wall,
                latencies.medianMs(), latencies.meanMs(), cpu,
                stats.scanned ? cpu / double(stats.scanned) * 1000 : 0.0, maxRssKb());
    // Exits 0 only when every probe scanned succeeded, including the case where nothing was
    // scanned.
    return stats.found == stats.scanned ? 0 : 1;
}
