// The pace of new connections: the back-off's decisions on their own (PaceControl), and the
// engine's token bucket and back-off against a real TLS server on loopback.
#include "TlsTestServer.h"
#include "probe/PaceControl.h"
#include "probe/ProbeEngine.h"

#include <QElapsedTimer>
#include <QTest>

#include <atomic>
#include <chrono>
#include <thread>

using namespace Qt::StringLiterals;
using Endpoint = TlsTestServer::Endpoint;
using Clock = PaceControl::Clock;

namespace {

QStringList loopbackRange(int third, int count)
{
    QStringList out;
    for (int i = 0; i < count; ++i)
        out << QStringLiteral("127.4.%1.%2").arg(third + (i + 1) / 256).arg((i + 1) % 256);
    return out;
}

AddressSource sourceOf(const QStringList& list)
{
    auto pos = std::make_shared<qsizetype>(0);
    return [list, pos]() -> std::optional<QString> {
        if (*pos >= list.size())
            return std::nullopt;
        return list.at((*pos)++);
    };
}

// Feeds a window of PaceControl::kWindow established connections, `cut` of them cut, over
// `seconds`.
bool feedWindow(PaceControl& pace, Clock::time_point& now, int cut, double seconds = 1)
{
    now += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    bool changed = false;
    for (int i = 0; i < PaceControl::kWindow; ++i)
        changed = pace.ended(i < cut ? ConnectionEnd::Cut : ConnectionEnd::Intact, now) || changed;
    return changed;
}

} // namespace

class TestPace : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        server = std::make_unique<TlsTestServer>();
        QVERIFY(server->isValid());
        setExtraTrustedCaFileForTesting(server->caFile());
    }

    void init()
    {
        server->setResponseDelayMs(0);
        server->resetConnections(0, 0);
        QTRY_COMPARE_WITH_TIMEOUT(server->activeRequests(), 0, 3000);
        server->resetCounters();
    }

    // Windows of `cuts` (cut connections of each window of 20, in order) against a rate of
    // 80/s: the limit after each window.
    void decisions_data()
    {
        QTest::addColumn<QList<int>>("cuts");
        QTest::addColumn<QList<double>>("limits");
        QTest::addColumn<int>("slowdowns");

        QTest::newRow("calm") << QList<int>{0, 1, 0, 2} << QList<double>{80, 80, 80, 80} << 0;
        // Fewer than half as many intact as usual: with none cut before, 11 of 20 cut is a
        // jump, 10 is not.
        QTest::newRow("just below the jump") << QList<int>{0, 10, 10} << QList<double>{80, 80, 80} << 0;
        QTest::newRow("a jump halves") << QList<int>{0, 11} << QList<double>{80, 40} << 1;
        // 4 of 20 cut as a rule (16 intact): a jump leaves fewer than 8 intact.
        QTest::newRow("below the jump over a noisy usual share")
            << QList<int>{4, 4, 12} << QList<double>{80, 80, 80} << 0;
        QTest::newRow("a jump over a noisy usual share")
            << QList<int>{4, 4, 13} << QList<double>{80, 80, 40} << 1;
        // Floor: 80 / 8 = 10; each calm window gives back 8.
        QTest::newRow("down to the floor and back")
            << QList<int>{0, 20, 20, 20, 20, 0, 0, 0} << QList<double>{80, 40, 20, 10, 10, 18, 26, 34} << 3;
        // The usual share is the run's own start: a network that cuts everything from the
        // first connection (a blocked host name) never halves the pace.
        QTest::newRow("cut from the start") << QList<int>{20, 20, 20} << QList<double>{80, 80, 80} << 0;
        // Windows that jumped do not count as usual: a long push-back stays a push-back.
        QTest::newRow("a long push-back") << QList<int>{0, 20, 20, 20, 20, 20, 20, 20}
                                          << QList<double>{80, 40, 20, 10, 10, 10, 10, 10} << 3;
    }
    void decisions()
    {
        QFETCH(QList<int>, cuts);
        QFETCH(QList<double>, limits);
        QFETCH(int, slowdowns);
        Clock::time_point now{};
        PaceControl pace(80);
        QList<double> seen;
        for (int cut : cuts) {
            feedWindow(pace, now, cut);
            seen << pace.limit();
        }
        QCOMPARE(seen, limits);
        QCOMPARE(pace.report().slowdowns, slowdowns);
        QCOMPARE(pace.report().final_rate, limits.last());
        if (slowdowns > 0) {
            QCOMPARE(pace.report().from, 80.0);
            QCOMPARE(pace.report().slowest, *std::min_element(limits.cbegin(), limits.cend()));
        }
    }

    // Connections that never got through (a scan of dead or closed addresses) say nothing
    // about the network's mood: no window ever fills with them.
    void failedConnectsNeverCount()
    {
        Clock::time_point now{};
        PaceControl pace(50);
        feedWindow(pace, now, 0);
        for (int i = 0; i < 10000; ++i)
            QVERIFY(!pace.ended(ConnectionEnd::NotConnected, now));
        QCOMPARE(pace.limit(), 50.0);
        QVERIFY(!pace.report().slowed());
    }

    // Without a rate nothing holds a run back, however many connections are cut: a loaded
    // machine that times out its own connections must not slow a speed test to a crawl.
    void withoutRateNeverSlows()
    {
        Clock::time_point now{};
        PaceControl pace(0);
        QVERIFY(!feedWindow(pace, now, 0));
        for (int i = 0; i < 5; ++i)
            QVERIFY(!feedWindow(pace, now, 20));
        QCOMPARE(pace.limit(), 0.0);
        QVERIFY(!pace.report().slowed());
        QCOMPARE(pace.report().final_rate, 0.0);
    }

    // The count of connections over a run never exceeds what the rate allows (one token at
    // the start plus the rate times the time), and comes close to it.
    void rateBoundsConnectionsOverARun()
    {
        std::atomic<bool> stop{false};
        ScanParams p;
        p.probe = ProbeSettings{TlsTestServer::host(), server->urlTemplate(Endpoint::Good), 2.0, 40};
        p.max_ips = 100000;
        p.num_workers = 16;
        p.warmup = 0;
        p.stop = &stop;
        std::atomic<bool> running{true};
        QElapsedTimer clock;
        ScanStats stats;
        std::thread runner([&] {
            clock.start();
            stats = run_scan(sourceOf(loopbackRange(0, 2000)), p, running, ScanSink{});
        });
        QTest::qWait(1500);
        const double elapsed = double(clock.elapsed()) / 1000;
        const int accepted = server->acceptedTotal();
        stop = true;
        runner.join();
        qInfo("%d connections in %.3f s at 40/s", accepted, elapsed);
        QVERIFY2(accepted <= 1 + int(40 * elapsed) + 1, qPrintable(QString::number(accepted)));
        QVERIFY2(accepted >= int(40 * elapsed / 2), qPrintable(QString::number(accepted)));
        QVERIFY(!stats.pace.slowed());
    }

    // Without a rate nothing holds the connections back: every worker's probe is under way
    // at once. With one, the probes in flight are what the rate lets through.
    void rateHoldsConcurrencyDown_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<int>("atLeast");
        QTest::addColumn<int>("atMost");
        QTest::newRow("no rate") << 0.0 << 16 << 20;
        // 400 ms answers at 10 a second: about 5 under way (the first token, then one per
        // 100 ms), with room for handshakes that take a while on a loaded machine.
        QTest::newRow("10 a second") << 10.0 << 1 << 7;
    }
    void rateHoldsConcurrencyDown()
    {
        QFETCH(double, rate);
        QFETCH(int, atLeast);
        QFETCH(int, atMost);
        server->setResponseDelayMs(400);
        SpeedtestParams p;
        p.ips = loopbackRange(8, 20);
        p.probe = ProbeSettings{TlsTestServer::host(), server->urlTemplate(Endpoint::Good), 5.0, rate};
        p.repeat = 1;
        p.num_workers = 20;
        p.success_pause = 0;
        p.warmup = 0;
        int passed = 0;
        SpeedtestSink sink;
        sink.foundAvailable = [&](const QString&, double) { ++passed; };
        run_speedtest(p, sink);
        QCOMPARE(passed, 20);
        QVERIFY2(server->maxConcurrent() >= atLeast && server->maxConcurrent() <= atMost,
                 qPrintable(QString::number(server->maxConcurrent())));
    }

    // A middlebox turns on the client after 60 connections and resets the next 60; the scan
    // halves its pace while that lasts, then, once connections go through again, recovers
    // step by step to the rate it was given.
    void backsOffWhenResetAndRecovers()
    {
        server->resetConnections(60, 60);
        ScanParams p;
        p.probe = ProbeSettings{TlsTestServer::host(), server->urlTemplate(Endpoint::Good), 2.0, 200};
        p.max_ips = 100000;
        p.num_workers = 8;
        p.warmup = 0;
        std::atomic<bool> running{true};
        const ScanStats stats = run_scan(sourceOf(loopbackRange(16, 480)), p, running, ScanSink{});
        qInfo("slowdowns %d from %g slowest %g final %g cut %g usual %g", stats.pace.slowdowns,
              stats.pace.from, stats.pace.slowest, stats.pace.final_rate, stats.pace.cut_share,
              stats.pace.usual_share);
        QCOMPARE(server->resetsDone(), 60);
        QCOMPARE(stats.scanned, std::uint64_t(480));
        const PaceReport& pace = stats.pace;
        QVERIFY(pace.slowed());
        QCOMPARE(pace.rate, 200.0);
        QCOMPARE(pace.from, 200.0);
        QVERIFY2(pace.cut_share >= 0.5, qPrintable(QString::number(pace.cut_share)));
        // Before the resets hardly anything was cut (a handshake may time out on a loaded machine).
        QVERIFY2(pace.usual_share < 0.25, qPrintable(QString::number(pace.usual_share)));
        // 60 resets fill at least two windows of 20: the pace is halved at least twice, at
        // most down to the floor of 200 / 8.
        QVERIFY2(pace.slowdowns >= 2, qPrintable(QString::number(pace.slowdowns)));
        QVERIFY2(pace.slowest <= 50 && pace.slowest >= 25, qPrintable(QString::number(pace.slowest)));
        // 300 calm connections after the resets are 15 windows: back to the full rate.
        QCOMPARE(pace.final_rate, 200.0);
    }

    // The owner's stop is not held up by connections waiting for their turn.
    void stopWhileWaitingForTheRate()
    {
        std::atomic<bool> stop{false};
        SpeedtestParams p;
        p.ips = loopbackRange(32, 10);
        p.probe = ProbeSettings{TlsTestServer::host(), server->urlTemplate(Endpoint::Good), 2.0, 0.5};
        p.repeat = 1;
        p.num_workers = 10;
        p.success_pause = 0;
        p.warmup = 0;
        p.stop = &stop;
        std::atomic<int> reported{0};
        SpeedtestSink sink;
        sink.foundAvailable = [&](const QString&, double) { ++reported; };
        std::thread runner([&] { run_speedtest(p, sink); });
        QTRY_COMPARE_WITH_TIMEOUT(reported.load(), 1, 5000);
        QElapsedTimer clock;
        clock.start();
        stop = true;
        runner.join();
        // The next token is 2 s away.
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(reported.load(), 1);
        QCOMPARE(server->acceptedTotal(), 1);
    }

private:
    std::unique_ptr<TlsTestServer> server;
};

QTEST_GUILESS_MAIN(TestPace)
#include "tst_pace.moc"
