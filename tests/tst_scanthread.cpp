#include "ip/AddressCount.h"
#include "ip/IpNetwork.h"
#include "probe/ProbeEngine.h"
#include "workers/ScanThread.h"
#include "TlsTestServer.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QSet>
#include <QtTest>

#include <limits>
#include <memory>

Q_DECLARE_METATYPE(QList<IpNetwork>)

using namespace Qt::StringLiterals;

namespace {

QList<IpNetwork> nets(const QStringList& texts)
{
    QList<IpNetwork> out;
    for (const QString& t : texts) {
        const auto n = IpNetwork::fromString(t);
        if (!n)
            qFatal("bad range in test: %s", qPrintable(t));
        out.append(*n);
    }
    return out;
}

QList<IpNetwork> nets(std::initializer_list<const char*> texts)
{
    QStringList list;
    for (const char* t : texts)
        list << QString::fromLatin1(t);
    return nets(list);
}

// "a.b.c.first" to "a.b.c.last".
QStringList hosts(const char* prefix, int first, int last)
{
    QStringList out;
    for (int i = first; i <= last; ++i)
        out << QString::fromLatin1(prefix) + QString::number(i);
    return out;
}

// Receives a scanner's signals on the test thread, queued, as the main window does.
class Collector : public QObject
{
public:
    explicit Collector(ScanThread* t)
    {
        connect(t, &ScanThread::foundAvailable, this, [this](const QString& ip, double latency) {
            found << ip;
            latencies << latency;
        });
        connect(t, &ScanThread::progressUpdate, this, [this](int dt) { progress << dt; });
        connect(t, &QThread::finished, this, [this] {
            finished = true;
            elapsedMs = clock.elapsed();
        });
        clock.start();
    }
    qint64 progressSum() const
    {
        qint64 s = 0;
        for (int dt : progress)
            s += dt;
        return s;
    }

    QStringList found;
    QList<double> latencies;
    QList<int> progress;
    bool finished = false;
    qint64 elapsedMs = -1;
    QElapsedTimer clock;
};

} // namespace

class TestScanThread : public QObject
{
    Q_OBJECT

    std::unique_ptr<TlsTestServer> server;
    QString goodTemplate() const { return server->urlTemplate(TlsTestServer::Endpoint::Good); }

private slots:
    void initTestCase()
    {
        server = std::make_unique<TlsTestServer>();
        QVERIFY(server->isValid());
        setExtraTrustedCaFileForTesting(server->caFile());
    }

    void cleanupTestCase()
    {
        setExtraTrustedCaFileForTesting(QString());
        server.reset();
    }

    void init()
    {
        server->setDroppedAddresses({});
        server->resetCounters();
    }

    void constructorStoresValues()
    {
        ScanThread t(nullptr, nets({"127.1.0.0/24"}), QStringLiteral("h.example"),
                     QStringLiteral("https://{}/"));
        QCOMPARE(t.networks, nets({"127.1.0.0/24"}));
        QCOMPARE(t.total_ips, AddressCount(256));
        QCOMPARE(t.host, QStringLiteral("h.example"));
        QCOMPARE(t.request_format, QStringLiteral("https://{}/"));
        QCOMPARE(t.max_ips, 5);
        QCOMPARE(t.num_workers, 80);
        QCOMPARE(t.timeout, 2.5);
        QCOMPARE(t.randomized, false);
        QVERIFY(!t.running.load());
        QCOMPARE(t.scanned.load(), 0u);
        QCOMPARE(t.found.load(), 0u);
    }

    void totalIps_data()
    {
        QTest::addColumn<QList<IpNetwork>>("networks");
        QTest::addColumn<QString>("total");
        QTest::newRow("none") << nets({}) << "0";
        QTest::newRow("one address") << nets({"127.0.0.1"}) << "1";
        QTest::newRow("IPv4 /24") << nets({"127.1.0.0/24"}) << "256";
        QTest::newRow("IPv4 /0") << nets({"0.0.0.0/0"}) << "4294967296";
        QTest::newRow("IPv6 /64") << nets({"2001:db8::/64"}) << "18446744073709551616";
        QTest::newRow("IPv6 /0") << nets({"::/0"}) << "340282366920938463463374607431768211456";
        QTest::newRow("two IPv6 /0") << nets({"::/0", "::/0"}) << "680564733841876926926749214863536422912";
        QTest::newRow("mixed") << nets({"::/0", "0.0.0.0/0", "127.0.0.1"})
                               << "340282366920938463463374607436063178753";
        QTest::newRow("repeated /8") << nets(QStringList(128, QStringLiteral("127.0.0.0/8"))) << "2147483648";
    }

    // Nothing is started: the count only.
    void totalIps()
    {
        QFETCH(QList<IpNetwork>, networks);
        ScanThread t(nullptr, networks, TlsTestServer::host(), goodTemplate());
        QTEST(t.total_ips.toString(), "total");
    }

    void exhaustion_data()
    {
        QTest::addColumn<QString>("range");
        QTest::addColumn<bool>("randomized");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QString>("total");
        QTest::addColumn<bool>("outlastsTimeout");
        // 16 workers at 1 s: the warm-up alone spreads 16 starts over 2 s, so these scans
        // outlast the monitor's first wait and report every probe.
        QTest::newRow("in order /24")
            << "127.1.1.0/24" << false << hosts("127.1.1.", 1, 254) << "256" << true;
        QTest::newRow("randomised /24")
            << "127.1.1.0/24" << true << hosts("127.1.1.", 1, 254) << "256" << true;
        QTest::newRow("randomised /23")
            << "127.1.2.0/23" << true << hosts("127.1.2.", 1, 254) + hosts("127.1.3.", 1, 254) << "512"
            << true;
        QTest::newRow("in order /23")
            << "127.1.2.0/23" << false << hosts("127.1.2.", 1, 255) + hosts("127.1.3.", 0, 254) << "512"
            << true;
        // Short scans end before the first report.
        QTest::newRow("/30") << "127.1.4.0/30" << false << hosts("127.1.4.", 1, 2) << "4" << false;
        QTest::newRow("/31") << "127.1.4.0/31" << true << hosts("127.1.4.", 0, 1) << "2" << false;
        QTest::newRow("/32") << "127.1.4.9" << false << hosts("127.1.4.", 9, 9) << "1" << false;
        QTest::newRow("IPv6 ::1") << "::1" << false << QStringList{QStringLiteral("::1")} << "1" << false;
    }

    void exhaustion()
    {
        QFETCH(QString, range);
        QFETCH(bool, randomized);
        QFETCH(QStringList, expected);
        QFETCH(bool, outlastsTimeout);
        if (range.contains(u':') && !server->hasIpv6())
            QSKIP("no IPv6 loopback here");
        const double timeout = 1.0;
        ScanThread t(nullptr, nets({range}), TlsTestServer::host(), goodTemplate(), 1000, 16, timeout,
                     randomized);
        QTEST(t.total_ips.toString(), "total");
        Collector c(&t);
        t.start();
        QTRY_VERIFY_WITH_TIMEOUT(c.finished, 30000);

        QCOMPARE(t.scanned.load(), std::uint64_t(expected.size()));
        QCOMPARE(t.found.load(), std::uint64_t(expected.size()));
        QCOMPARE(server->requests(), int(expected.size()));
        QStringList got = c.found;
        std::sort(got.begin(), got.end());
        std::sort(expected.begin(), expected.end());
        QCOMPARE(got, expected);
        for (double l : c.latencies)
            QVERIFY(l > 0 && l < timeout);
        QCOMPARE(c.progressSum(), outlastsTimeout ? qint64(expected.size()) : 0);
        // The monitor's first wait runs to its end.
        QVERIFY2(c.elapsedMs >= qint64(timeout * 1000) - 50, qPrintable(QString::number(c.elapsedMs)));
        QVERIFY(!t.running.load());
    }

    // Order within a chunk stays ascending in both modes; in-order mode is fully ascending.
    void inOrderFeedsInOrder()
    {
        ScanThread t(nullptr, nets({"127.1.5.0/28"}), TlsTestServer::host(), goodTemplate(), 1000, 1, 1.0,
                     false);
        Collector c(&t);
        t.start();
        QTRY_VERIFY_WITH_TIMEOUT(c.finished, 30000);
        QCOMPARE(c.found, hosts("127.1.5.", 1, 14));
    }

    // Found IPv4-mapped addresses are reported in the one address text form, hexadecimal
    // groups, as the candidate list and the hosts file then get them.
    void mappedAddressesInHexGroups()
    {
        if (!server->hasIpv6())
            QSKIP("no IPv6 loopback");
        ScanThread t(nullptr, nets({"::ffff:127.2.6.0/126"}), TlsTestServer::host(), goodTemplate(), 1000, 1,
                     1.0, false);
        Collector c(&t);
        t.start();
        QTRY_VERIFY_WITH_TIMEOUT(c.finished, 30000);
        QCOMPARE(c.found, (QStringList{u"::ffff:7f02:601"_s, u"::ffff:7f02:602"_s, u"::ffff:7f02:603"_s}));
    }

    void limitReached_data()
    {
        QTest::addColumn<int>("maxIps");
        QTest::addColumn<int>("workers");
        QTest::addColumn<int>("dropped");
        QTest::newRow("5 of 254, 4 workers") << 5 << 4 << 0;
        QTest::newRow("1 of 254, 1 worker") << 1 << 1 << 0;
        QTest::newRow("3 after 20 failures, 2 workers") << 3 << 2 << 20;
    }

    // Feeding stops once enough answered; what was queued or in flight still completes
    // and is reported, so the count can pass the limit by at most 3 x workers.
    void limitReached()
    {
        QFETCH(int, maxIps);
        QFETCH(int, workers);
        QFETCH(int, dropped);
        server->setDroppedAddresses(hosts("127.1.6.", 1, dropped));
        ScanThread t(nullptr, nets({"127.1.6.0/24"}), TlsTestServer::host(), goodTemplate(), maxIps, workers,
                     1.0);
        Collector c(&t);
        t.start();
        QTRY_VERIFY_WITH_TIMEOUT(c.finished, 30000);

        const auto found = t.found.load();
        QVERIFY(found >= std::uint64_t(maxIps));
        QVERIFY2(found <= std::uint64_t(maxIps + 3 * workers), qPrintable(QString::number(found)));
        QCOMPARE(c.found.size(), qsizetype(found));
        QCOMPARE(t.scanned.load(), found + std::uint64_t(dropped));
        for (const QString& ip : c.found)
            QVERIFY(!hosts("127.1.6.", 1, dropped).contains(ip));
    }

    void cancelDuringScan()
    {
        const int workers = 8;
        ScanThread t(nullptr, nets({"127.2.0.0/16"}), TlsTestServer::host(), goodTemplate(), 1000, workers,
                     1.0);
        Collector c(&t);
        t.start();
        QTRY_VERIFY_WITH_TIMEOUT(!c.found.isEmpty(), 10000);
        t.cancel();
        const int servedAtCancel = server->requests();
        QTRY_VERIFY_WITH_TIMEOUT(c.finished, 30000);

        // At most the queue (2 x workers), the probes in flight and one address being put.
        const auto scanned = t.scanned.load();
        QVERIFY2(scanned <= std::uint64_t(servedAtCancel + 3 * workers + 1),
                 qPrintable(QStringLiteral("%1 after %2").arg(scanned).arg(servedAtCancel)));
        // Every answer among the remaining probes is still reported.
        QCOMPARE(c.found.size(), qsizetype(t.found.load()));
        QCOMPARE(t.found.load(), scanned);
        QVERIFY(c.progressSum() <= qint64(scanned));
        QVERIFY(!t.running.load());
    }

    // A cancel that reaches the scanner before its body runs must not be overwritten.
    void cancelBeforeStart()
    {
        ScanThread t(nullptr, nets({"127.2.1.0/24"}), TlsTestServer::host(), goodTemplate(), 1000, 4, 1.0);
        Collector c(&t);
        t.cancel();
        t.start();
        QTRY_VERIFY_WITH_TIMEOUT(c.finished, 10000);
        QCOMPARE(t.scanned.load(), 0u);
        QVERIFY(c.found.isEmpty());
        QVERIFY(c.progress.isEmpty());
        QCOMPARE(server->acceptedTotal(), 0);
        QVERIFY(!t.running.load());
    }

    // cancel() right behind start(), racing the body's first step: the scan always stops
    // within the queue's reach, never runs through the whole range.
    void cancelRacingStart()
    {
        const int workers = 4;
        for (int round = 0; round < 5; ++round) {
            server->resetCounters();
            ScanThread t(nullptr, nets({"127.2.2.0/24"}), TlsTestServer::host(), goodTemplate(), 1000,
                         workers, 1.0);
            Collector c(&t);
            t.start();
            t.cancel();
            QTRY_VERIFY_WITH_TIMEOUT(c.finished, 10000);
            QVERIFY2(t.scanned.load() <= std::uint64_t(3 * workers + 1),
                     qPrintable(QString::number(t.scanned.load())));
        }
    }

    // The owner's stop (window closing) cancels the same way, and destroying a running
    // scanner waits for it instead of tearing down a running thread.
    void ownerStopAndDestruction()
    {
        QObject owner;
        auto* t = new ScanThread(&owner, nets({"127.2.3.0/24"}), TlsTestServer::host(), goodTemplate(), 1000,
                                 2, 1.0);
        t->start();
        QTRY_VERIFY_WITH_TIMEOUT(server->requests() > 0, 10000);
        WorkerThread::stopAndWaitAll(&owner);
        QVERIFY(t->isFinished());
        QVERIFY(t->scanned.load() < 254);

        auto* u = new ScanThread(nullptr, nets({"127.2.4.0/24"}), TlsTestServer::host(), goodTemplate(), 1000,
                                 2, 1.0);
        u->start();
        QTRY_VERIFY_WITH_TIMEOUT(server->requests() > int(t->scanned.load()), 10000);
        delete u;
    }

    void ownerStopAbortsProbesUnderWay_data()
    {
        QTest::addColumn<bool>("destroy");
        QTest::newRow("owner stops and waits") << false;
        QTest::newRow("scanner destroyed") << true;
    }

    // A closing window must not wait for probes under way: with a peer that never answers
    // and a 10 s limit, the owner's stop aborts them and cuts the warm-up pause and the
    // monitor's first wait, so the scanner ends at once and reports nothing more.
    void ownerStopAbortsProbesUnderWay()
    {
        QFETCH(bool, destroy);
        QObject owner;
        const QString silent = server->urlTemplate(TlsTestServer::Endpoint::Silent);
        QPointer<ScanThread> t =
            new ScanThread(&owner, nets({"127.2.5.0/24"}), TlsTestServer::host(), silent, 1000, 4, 10.0);
        Collector c(t);
        t->start();
        // The first probe waits on the silent peer; the warm-up pauses 5 s before the next.
        QTRY_VERIFY_WITH_TIMEOUT(server->accepted(TlsTestServer::Endpoint::Silent) >= 1, 10000);
        QElapsedTimer clock;
        clock.start();
        if (destroy) {
            delete t;
        } else {
            WorkerThread::stopAndWaitAll(&owner);
            QVERIFY(t->isFinished());
            QCOMPARE(t->scanned.load(), 0u);
        }
        const qint64 ms = clock.elapsed();
        qInfo("scanner ended %lld ms after the owner's stop", ms);
        QVERIFY2(ms < 1500, qPrintable(QString::number(ms)));
        QCoreApplication::processEvents();
        QVERIFY(c.found.isEmpty());
        QVERIFY(c.progress.isEmpty());
    }

    void badTemplate_data()
    {
        QTest::addColumn<QString>("tmpl");
        const QString port = QString::number(server->port(TlsTestServer::Endpoint::Good));
        QTest::newRow("placeholder twice") << QStringLiteral("https://{}:%1/{}").arg(port);
        QTest::newRow("stray brace") << QStringLiteral("https://{}:%1/{x}").arg(port);
        QTest::newRow("unclosed brace") << QStringLiteral("https://{:%1/").arg(port);
    }

    // A template that cannot be filled fails each probe; no worker ends early, so the
    // feeding loop never waits on a full queue.
    void badTemplate()
    {
        QFETCH(QString, tmpl);
        ScanThread t(nullptr, nets({"127.2.5.0/27"}), TlsTestServer::host(), tmpl, 5, 2, 1.0);
        Collector c(&t);
        t.start();
        QTRY_VERIFY_WITH_TIMEOUT(c.finished, 20000);
        QCOMPARE(t.scanned.load(), 30u);
        QCOMPARE(t.found.load(), 0u);
        QVERIFY(c.found.isEmpty());
        QCOMPARE(server->acceptedTotal(), 0);
    }
};

QTEST_GUILESS_MAIN(TestScanThread)
#include "tst_scanthread.moc"
