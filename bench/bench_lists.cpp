// Candidate-list filling and import timings: add/replace against a filled list (25k and
// 100k, to show linear growth), and a 23,000-line import from a local file and from a
// loopback HTTP server serving it gzip-compressed, end to end into a QListWidget.

#include "lists/ListFile.h"
#include "lists/ListFill.h"
#include "LoopbackHttpServer.h"
#include "lists/UrlReader.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>

namespace {

QStringList addresses(int count, int firstOctet)
{
    QStringList out;
    out.reserve(count);
    for (int i = 0; i < count; ++i)
        out.append(QStringLiteral("%1.%2.%3.%4\n")
                       .arg(firstOctet)
                       .arg((i >> 16) & 0xff)
                       .arg((i >> 8) & 0xff)
                       .arg(i & 0xff));
    return out;
}

// Wall-clock median, fastest and slowest run in milliseconds, plus the median of the process CPU
// time.
struct Stats
{
    double median = 0, min = 0, max = 0;
    double cpuMedian = 0; // process CPU time, steadier than wall time on a loaded machine
};

// CLOCK_PROCESS_CPUTIME_ID counts every thread of the process. In the loopback cases this includes
// the server thread's work as well as the client's.
double cpuMs()
{
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Times `body` only; `setup` runs untimed before each run.
Stats measure(int runs, const std::function<void()>& body, const std::function<void()>& setup = {})
{
    // Both clocks start after setup returns, so the untimed refill never reaches the figures.
    QList<double> ms;
    QList<double> cpu;
    for (int i = 0; i < runs; ++i) {
        if (setup)
            setup();
        const double c0 = cpuMs();
        QElapsedTimer t;
        t.start();
        body();
        ms.append(t.nsecsElapsed() / 1e6);
        cpu.append(cpuMs() - c0);
    }
    std::sort(ms.begin(), ms.end());
    std::sort(cpu.begin(), cpu.end());
    // After sorting, first and last are the fastest and slowest runs. Index size/2 is the median:
    // with 11 runs it is the sixth value.
    return {ms[ms.size() / 2], ms.first(), ms.last(), cpu[cpu.size() / 2]};
}

void report(const char* name, const Stats& s)
{
    std::printf("%-60s wall median %7.2f ms (min %7.2f, max %7.2f)  cpu median %7.2f ms\n", name, s.median,
                s.min, s.max, s.cpuMedian);
}

// Copies every item's text out of the widget. In addInto this copy is part of the timed work.
QStringList texts(const QListWidget& list)
{
    QStringList out;
    out.reserve(list.count());
    for (int i = 0; i < list.count(); ++i)
        out.append(list.item(i)->text());
    return out;
}

// What the main window does for each import mode.
int replaceInto(QListWidget& list, QStringList entries, bool sort)
{
    // Sorting happens before replace_ips, inside the caller's timing.
    if (sort)
        sort_for_replace(entries);
    // The widget is cleared only after replace_ips has produced its rows. The returned count is
    // the number of rows now shown.
    const QStringList rows = replace_ips(entries);
    list.clear();
    list.addItems(rows);
    return static_cast<int>(rows.size());
}

int addInto(QListWidget& list, const QStringList& entries)
{
    // add_ips gets the widget's current texts and the new entries. The rows it returns are
    // appended after the existing items.
    const QStringList rows = add_ips(texts(list), entries);
    list.addItems(rows);
    return static_cast<int>(rows.size());
}

// present is replace_ips over n addresses under 10.x. The input repeats the first n/2 of those and
// adds n − n/2 new ones under 11.x. For n = 25000 that is 12500 duplicates and 12500 new lines.
void benchFill(int n, int runs)
{
    const QStringList present = replace_ips(addresses(n, 10));
    // Half of the input is already present, half is new.
    QStringList input = addresses(n / 2, 10) + addresses(n - n / 2, 11);
    std::printf("\n-- %d entries into a list of %d --\n", n, n);
    // Every timed call adds its result size here, so no result goes unused.
    qsizetype sink = 0;
    report("add_ips (core)", measure(runs, [&] { sink += add_ips(present, input).size(); }));
    report("replace_ips (core)", measure(runs, [&] { sink += replace_ips(input).size(); }));
    // The copy is inside the timed body, so the cost of copying the input counts with the sort.
    report("sort_for_replace (core)", measure(runs, [&] {
               QStringList copy = input;
               sort_for_replace(copy);
               sink += copy.size();
           }));

    QListWidget list;
    // Run as setup before each timed run, so every run starts from the same n-item list.
    const auto refill = [&] {
        list.clear();
        list.addItems(present);
    };
    report("_add_ips as wired: read list + add_ips + addItems",
           measure(
               runs, [&] { sink += addInto(list, input); }, refill));
    report("_replace_ips as wired: replace_ips + clear + addItems",
           measure(
               runs, [&] { sink += replaceInto(list, input, false); }, refill));
    // Sizes are never negative, so this prints nothing in practice. The test keeps sink, and with
    // it the timed results, in use.
    if (sink < 0)
        std::printf("%lld\n", static_cast<long long>(sink));
}

} // namespace

int main(int argc, char** argv)
{
    // A platform already chosen in the environment is left as it is.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // read_url uses the system's proxy settings; keep every request on loopback.
    for (const char* name :
         {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"})
        qunsetenv(name);
    // QListWidget needs a QApplication, even when the platform is offscreen.
    QApplication app(argc, argv);
    // An odd run count makes the median a single middle value rather than an average of two.
    const int runs = 11;

    benchFill(25000, runs);
    benchFill(100000, runs);

    // A 23,000-line list like the full IPv4 list.
    QTemporaryDir dir;
    const QStringList lines = addresses(23000, 142);
    QByteArray body;
    for (const QString& l : lines)
        body += l.toUtf8();
    const QString path = dir.filePath(QStringLiteral("ipv4_full.txt"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(body) != body.size())
            return 1;
    }
    // The same body compressed, to be served under a gzip content encoding.
    const QByteArray gz = LoopbackHttpServer::gzip(body);
    std::printf("\n-- import of 23,000 lines (%lld bytes, %lld gzip-compressed) --\n",
                static_cast<long long>(body.size()), static_cast<long long>(gz.size()));

    // Each import run starts from these 930 rows. The append cases therefore measure 930 plus the
    // imported lines.
    const QStringList builtin = replace_ips(addresses(930, 172));
    QListWidget list;
    int count = 0;
    const auto refill = [&] {
        list.clear();
        list.addItems(builtin);
    };
    // Reading the file is inside the timed body, so each run includes the disk read, the sort and
    // the fill.
    report("local file, replace (read + sort + fill)",
           measure(
               runs, [&] { count = replaceInto(list, read_import_file(path).lines, true); }, refill));
    std::printf("   entries: %d\n", count);
    report("local file, append to 930 (read + add + fill)",
           measure(
               runs, [&] { count = addInto(list, read_import_file(path).lines); }, refill));
    std::printf("   entries: %d\n", count);

    // The server answers from its own thread, as a remote server would.
    QThread serverThread;
    // The context object lives on the server thread, so the lambda below runs there. The server
    // object is created on that thread too.
    serverThread.start();
    QObject serverContext;
    serverContext.moveToThread(&serverThread);
    LoopbackHttpServer* server = nullptr;
    // BlockingQueuedConnection waits until the lambda has finished. server is therefore set,
    // listening and routed before url() is called below.
    QMetaObject::invokeMethod(
        &serverContext,
        [&] {
            server = new LoopbackHttpServer;
            server->listen();
            LoopbackHttpServer::Response gzipped = LoopbackHttpServer::text(gz);
            gzipped.headers.append(qMakePair(QByteArray("Content-Encoding"), QByteArray("gzip")));
            server->route("/ipv4_full.txt", gzipped);
            server->route("/plain.txt", LoopbackHttpServer::text(body));
        },
        Qt::BlockingQueuedConnection);

    for (const QByteArray& route : {QByteArray("/ipv4_full.txt"), QByteArray("/plain.txt")}) {
        const QString url = server->url(route);
        // ok is reset for each route. It turns false once any fetch for that route fails and stays
        // false.
        bool ok = true;
        const QByteArray replaceName = "loopback " + route + ", replace (fetch + sort + fill)";
        report(replaceName.constData(), measure(
                                            runs,
                                            [&] {
                                                const UrlReadResult r = read_url(url, 3.5);
                                                ok = ok && r.ok;
                                                // The fetched lines go through set_to_list before
                                                // the same fill used for the local file.
                                                count = replaceInto(list, set_to_list(r.lines), true);
                                            },
                                            refill));
        std::printf("   entries: %d%s\n", count, ok ? "" : "  (a fetch FAILED)");
        const QByteArray addName = "loopback " + route + ", append to 930 (fetch + add + fill)";
        report(addName.constData(), measure(
                                        runs,
                                        [&] {
                                            const UrlReadResult r = read_url(url, 3.5);
                                            ok = ok && r.ok;
                                            count = addInto(list, set_to_list(r.lines));
                                        },
                                        refill));
        std::printf("   entries: %d%s\n", count, ok ? "" : "  (a fetch FAILED)");
        report("  of which read_url alone", measure(runs, [&] { ok = ok && read_url(url, 3.5).ok; }));
    }

    // The server is deleted on its own thread, and this call waits for it. Only then is the thread
    // told to quit and joined.
    QMetaObject::invokeMethod(
        &serverContext, [&] { delete server; }, Qt::BlockingQueuedConnection);
    serverThread.quit();
    serverThread.wait();
    return 0;
}
