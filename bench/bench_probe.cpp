// Runs the real probe engine once over every address of a list file and prints the
// summary line of the reference peers (the shared bench kit, ../shared/bench beside the
// project), so the figures compare directly:
//   peer=pinglark n= concurrency= ok= failed= wall_s= probes_per_s= median_ms= mean_ms= cpu_s=
//
// usage: bench_probe LISTFILE CONCURRENCY PORT CAFILE HOST [--mode speedtest|scan]
//                    [--timeout S] [--path P] [--phases] [--rate N] [--seconds S]
// Only loopback targets (127.0.0.0/8, ::1) are accepted. --phases also takes every probe's
// record as the window and the command line do (the local-proxy tally) and adds the mean
// phases to the line: connect_ms= tls_ms= request_ms=. --rate limits new connections a
// second; --seconds stops the run that long after it began (the probes under way are
// aborted, as on Ctrl-C), and the line then counts the probes that ended (done=).

#include "probe/LocalProxyTally.h"
#include "probe/ProbeEngine.h"

#include <QFile>
#include <QHostAddress>
#include <QStringList>

#include <sys/resource.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <numeric>
#include <vector>

namespace {

// User plus system time of the whole process, every thread included, in seconds.
double cpu_seconds()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    const auto secs = [](const timeval& tv) { return double(tv.tv_sec) + double(tv.tv_usec) / 1e6; };
    return secs(ru.ru_utime) + secs(ru.ru_stime);
}

// Exit code 2, the same code main returns for an unreadable or rejected list and for a CA file
// that fails to load.
int usage()
{
    std::fprintf(stderr, "usage: bench_probe LISTFILE CONCURRENCY PORT CAFILE HOST [--mode speedtest|scan] "
                         "[--timeout S] [--path P] [--phases] [--rate N] [--seconds S]\n");
    return 2;
}

// Blank lines and lines starting with # are skipped. A bracketed form such as "[::1]" is stripped
// to "::1". One unparsable or non-loopback line rejects the whole list. line_no counts skipped
// lines too, so the message points at the file's own line.
bool read_targets(const QString& path, QStringList& out)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        return false;
    }
    int line_no = 0;
    while (!file.atEnd()) {
        ++line_no;
        QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']'))
            line = line.mid(1, line.size() - 2);
        const QHostAddress address(line);
        if (address.isNull() || !address.isLoopback()) {
            std::fprintf(stderr, "refusing non-loopback target on line %d: %s\n", line_no, qPrintable(line));
            return false;
        }
        out << line;
    }
    if (out.isEmpty()) {
        std::fprintf(stderr, "empty list\n");
        return false;
    }
    return true;
}

// Latencies are in seconds and printed as milliseconds with two decimals. For an even count the
// median averages the two middle values: {0.1, 0.2, 0.3, 0.4} gives 0.25 s, printed "250.00". An
// empty list prints "nan".
QString fmt_ms(const std::vector<double>& v, bool median)
{
    if (v.empty())
        return QStringLiteral("nan");
    double value = 0;
    if (median) {
        std::vector<double> s = v;
        std::sort(s.begin(), s.end());
        const std::size_t n = s.size();
        value = n % 2 ? s[n / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
    } else {
        value = std::accumulate(v.begin(), v.end(), 0.0) / double(v.size());
    }
    return QString::number(value * 1000, 'f', 2);
}

} // namespace

int main(int argc, char* argv[])
{
    // The five positional arguments are required: list, concurrency, port, CA file and host.
    if (argc < 6)
        return usage();
    const QString list_file = QString::fromLocal8Bit(argv[1]);
    const int concurrency = QString::fromLatin1(argv[2]).toInt();
    const int port = QString::fromLatin1(argv[3]).toInt();
    const QString ca_file = QString::fromLocal8Bit(argv[4]);
    const QString host = QString::fromLocal8Bit(argv[5]);
    QString mode = QStringLiteral("speedtest");
    double timeout = 2.5;
    QString path = QStringLiteral("/translate_a/element.js");
    bool phases = false;
    double rate = 0;
    double seconds = 0;
    // --phases takes no value. Every other option consumes the next argument. A missing value or
    // an unknown option ends in usage().
    for (int i = 6; i < argc; ++i) {
        const QString opt = QString::fromLatin1(argv[i]);
        if (opt == QLatin1String("--phases")) {
            phases = true;
            continue;
        }
        if (i + 1 >= argc)
            return usage();
        const QString val = QString::fromLocal8Bit(argv[++i]);
        if (opt == QLatin1String("--mode"))
            mode = val;
        else if (opt == QLatin1String("--timeout"))
            timeout = val.toDouble();
        else if (opt == QLatin1String("--path"))
            path = val;
        else if (opt == QLatin1String("--rate"))
            rate = val.toDouble();
        else if (opt == QLatin1String("--seconds"))
            seconds = val.toDouble();
        else
            return usage();
    }
    if (concurrency < 1 || port < 1 || port > 65535 || timeout <= 0 || rate < 0 || seconds < 0 ||
        (mode != QLatin1String("speedtest") && mode != QLatin1String("scan")))
        return usage();

    QStringList targets;
    if (!read_targets(list_file, targets))
        return 2;
    // The CA file is loaded before any probe starts. A failure reports its status and detail and
    // exits with 2.
    if (const CaFileTrust trust = trustExtraCaFile(ca_file); !trust.ok()) {
        std::fprintf(stderr, "cannot load %s (status %d) %s\n", qPrintable(ca_file), int(trust.status),
                     qPrintable(trust.detail));
        return 2;
    }

    const ProbeSettings probe{host, QStringLiteral("https://{}:%1%2").arg(port).arg(path), timeout, rate};
    std::vector<double> latencies;
    latencies.reserve(std::size_t(targets.size()));
    std::map<QString, int> failures;
    LocalProxyTally proxy;
    double phase_sums[3] = {0, 0, 0};
    std::size_t timed = 0;
    // Every record goes into the local-proxy tally. Only successful ones add their phase times,
    // and a missing phase counts as 0. timed counts those successes and later divides the sums.
    const auto take = [&](const QString&, const ProbeRecord& r) {
        proxy.add(r);
        if (!isSuccess(r.outcome))
            return;
        phase_sums[0] += r.timing.connect.value_or(0);
        phase_sums[1] += r.timing.tls.value_or(0);
        phase_sums[2] += r.timing.request.value_or(0);
        ++timed;
    };

    // Never set; the window and the command line always pass one, so the run's watch over
    // it is part of what is measured.
    std::atomic<bool> stop{false};
    std::size_t done = 0;
    const double cpu0 = cpu_seconds();
    const auto t0 = std::chrono::steady_clock::now();
    // The run's own clock starts here; the stop comes that many seconds later.
    std::mutex m;
    std::condition_variable cv;
    bool finished = false;
    std::thread timer;
    // The timer waits until t0 plus the given seconds. If the run ends first, finished is set
    // under the mutex and the wait returns true, leaving stop untouched. Only a real timeout sets
    // stop.
    if (seconds > 0) {
        timer = std::thread([&] {
            std::unique_lock lock(m);
            if (!cv.wait_until(lock, t0 + std::chrono::duration<double>(seconds), [&] { return finished; }))
                stop = true;
        });
    }
    // repeat 1 with no pause and no warmup probes each address once.
    if (mode == QLatin1String("speedtest")) {
        SpeedtestParams params;
        params.ips = targets;
        params.probe = probe;
        params.repeat = 1;
        params.num_workers = concurrency;
        params.success_pause = 0;
        params.warmup = 0;
        params.stop = &stop;
        SpeedtestSink sink;
        // Only successes add a latency. Failures are counted per kind, so the map gives one total
        // per distinct kind.
        sink.foundAvailable = [&](const QString&, double latency) { latencies.push_back(latency); };
        sink.foundUnavailable = [&](const QString&, const QString& kind) { ++failures[kind]; };
        sink.addressDone = [&](std::size_t, const QString&, const QList<ProbeRecord>&,
                               std::optional<double>) { ++done; };
        if (phases)
            sink.probeDone = take;
        run_speedtest(params, sink);
    } else {
        ScanParams params;
        params.probe = probe;
        params.max_ips = int(targets.size()) + 1;
        params.num_workers = concurrency;
        params.warmup = 0;
        params.stop = &stop;
        // Targets are handed out in file order. nullopt marks the end of the list.
        qsizetype next = 0;
        std::atomic<bool> running{true};
        ScanSink sink;
        sink.foundAvailable = [&](const QString&, double latency) { latencies.push_back(latency); };
        if (phases)
            sink.probeDone = take;
        const ScanStats stats = run_scan(
            [&]() -> std::optional<QString> {
                if (next >= targets.size())
                    return std::nullopt;
                return targets.at(next++);
            },
            params, running, sink);
        // Scan mode reports no kind, so every scanned address that was not found falls under a
        // single "failed" entry.
        if (stats.scanned > stats.found)
            failures[QStringLiteral("failed")] = int(stats.scanned - stats.found);
        done = std::size_t(stats.scanned);
    }
    // Wall and CPU time are taken before the timer thread is joined, so joining it is not
    // measured.
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = cpu_seconds() - cpu0;
    if (timer.joinable()) {
        {
            std::lock_guard lock(m);
            finished = true;
        }
        cv.notify_one();
        timer.join();
    }

    // n is the whole list, so failed = n − ok also counts addresses never probed after a --seconds
    // stop. For n = 1000 and ok = 940, failed is 60. probes_per_s is likewise n divided by wall
    // time.
    const auto n = std::size_t(targets.size());
    const std::size_t ok = latencies.size();
    QString extra;
    // done= is printed only when a --seconds limit was given.
    if (seconds > 0)
        extra += QStringLiteral(" done=%1").arg(done);
    // Phase means are over successful probes only, converted from seconds to milliseconds.
    if (phases && timed > 0) {
        const auto mean_ms = [&](double sum) { return QString::number(sum / double(timed) * 1000, 'f', 2); };
        extra += QStringLiteral(" connect_ms=%1 tls_ms=%2 request_ms=%3")
                     .arg(mean_ms(phase_sums[0]), mean_ms(phase_sums[1]), mean_ms(phase_sums[2]));
    }
    std::printf(
        "peer=pinglark n=%zu concurrency=%d ok=%zu failed=%zu wall_s=%.3f probes_per_s=%.0f median_ms=%s "
        "mean_ms=%s cpu_s=%.2f%s\n",
        n, concurrency, ok, n - ok, wall, double(n) / wall, qPrintable(fmt_ms(latencies, true)),
        qPrintable(fmt_ms(latencies, false)), cpu, qPrintable(extra));
    // std::map keeps the kinds in key order, so the failures line lists them sorted.
    if (!failures.empty()) {
        QString line = QStringLiteral("failures:");
        for (const auto& [kind, count] : failures)
            line += QStringLiteral(" %1=%2").arg(kind).arg(count);
        std::printf("%s\n", qPrintable(line));
    }
    return 0;
}
