/*
 * Runs the speed test against a local TLS test server whose certificate authority is trusted for
 * the whole test case, then checks what the collecting sink records for each list entry. Each test
 * starts from params(), a fast run of two probes per address, and adds a feed, a stop flag or a
 * list of addresses. init clears the server's delay and dropped addresses between tests. The last
 * test checks that trustExtraCaFile refuses unusable files without changing the trusted CA.
 */
#include "TlsTestServer.h"
#include "probe/ProbeEngine.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

// The speed test's ways in for the command line: a lazily fed list, the per-address detail
// and the extra trusted CA.
class TestSpeedtestFeed : public QObject
{
    Q_OBJECT

    std::unique_ptr<TlsTestServer> server;

    // One addressDone call: the entry's position in the list or feed, its address, the outcome of
    // each probe made, and the mean, which is absent when the address failed.
    struct Done
    {
        std::size_t index;
        QString ip;
        QList<ProbeOutcome> probes;
        std::optional<double> mean;
    };

    // Probes go to the server's Good endpoint under its host name. Repeat 2 gives two probes per
    // address, and no pause or warm-up keeps runs short.
    SpeedtestParams params() const
    {
        SpeedtestParams p;
        p.probe =
            ProbeSettings{TlsTestServer::host(), server->urlTemplate(TlsTestServer::Endpoint::Good), 3.0};
        p.repeat = 2;
        p.num_workers = 4;
        p.success_pause = 0;
        p.warmup = 0;
        return p;
    }

    // The sink appends to done by reference, so the list must outlive the run; only the outcome of
    // each record is kept.
    static SpeedtestSink collecting(QList<Done>& done)
    {
        SpeedtestSink sink;
        sink.addressDone = [&done](std::size_t index, const QString& ip, const QList<ProbeRecord>& records,
                                   std::optional<double> mean) {
            QList<ProbeOutcome> probes;
            for (const ProbeRecord& r : records)
                probes.append(r.outcome);
            done.append({index, ip, probes, mean});
        };
        return sink;
    }

private slots:
    void initTestCase()
    {
        server = std::make_unique<TlsTestServer>();
        QVERIFY(server->isValid());
        // The server's CA must be trusted before any probe; cleanupTestCase clears it again with
        // an empty path.
        QVERIFY(trustExtraCaFile(server->caFile()).ok());
    }

    void cleanupTestCase() { setExtraTrustedCaFileForTesting(QString()); }

    void init()
    {
        // Tests change the delay and the dropped addresses, so each test starts with neither.
        server->setResponseDelayMs(0);
        server->setDroppedAddresses({});
    }

    // While the feed has nothing yet, the probes under way go on: the first address is
    // done, with its real latency, long before the second arrives.
    void pendingFeedDoesNotHoldProbes()
    {
        // Each response takes 200 ms, so a latency is measurable but stays well below the 1.0
        // checked later.
        server->setResponseDelayMs(200);
        QElapsedTimer clock;
        clock.start();
        int step = 0;
        std::thread::id feedThread;
        SpeedtestParams p = params();
        p.feed = [&](QString& ip) {
            feedThread = std::this_thread::get_id();
            if (step == 0) {
                ++step;
                ip = QStringLiteral("127.0.0.1");
                return FeedStatus::Ready;
            }
            if (step == 1) {
                if (clock.elapsed() < 1500)
                    return FeedStatus::Pending;
                ++step;
                ip = QStringLiteral("127.0.0.2");
                return FeedStatus::Ready;
            }
            return FeedStatus::End;
        };
        QList<Done> done;
        qint64 firstDoneAt = -1;
        SpeedtestSink sink = collecting(done);
        sink.foundAvailable = [&](const QString&, double) {
            if (firstDoneAt < 0)
                firstDoneAt = clock.elapsed();
        };
        run_speedtest(p, sink);

        // The feed's last call must have come from the thread that called run_speedtest.
        QCOMPARE(feedThread, std::this_thread::get_id());
        QCOMPARE(done.size(), 2);
        QCOMPARE(done[0].index, std::size_t(0));
        QCOMPARE(done[0].ip, QStringLiteral("127.0.0.1"));
        QCOMPARE(done[1].index, std::size_t(1));
        QCOMPARE(done[1].ip, QStringLiteral("127.0.0.2"));
        // The first address must be found well before the second is fed at 1500 ms; 1400 leaves
        // 100 ms of margin.
        QVERIFY2(firstDoneAt >= 0 && firstDoneAt < 1400, qPrintable(QString::number(firstDoneAt)));
        for (const Done& d : done) {
            QCOMPARE(d.probes.size(), 2);
            const double a = std::get<double>(d.probes[0]);
            const double b = std::get<double>(d.probes[1]);
            QVERIFY2(a < 1.0 && b < 1.0, qPrintable(QStringLiteral("%1 %2").arg(a).arg(b)));
            // The mean is the plain average of the two probes, for example 0.21 and 0.23 give
            // 0.22.
            QCOMPARE(*d.mean, (a + b) / 2);
        }
        // The run cannot end before the second address has been fed.
        QVERIFY(clock.elapsed() >= 1500);
    }

    void stopWhileFeedPending()
    {
        // A feed that never produces an address must still let the stop flag end the run: after
        // 300 ms the feed itself sets stop, and the run must return within 2000 ms with no address
        // done.
        std::atomic<bool> stop{false};
        SpeedtestParams p = params();
        p.stop = &stop;
        QElapsedTimer clock;
        clock.start();
        p.feed = [&](QString&) {
            if (clock.elapsed() > 300)
                stop.store(true);
            return FeedStatus::Pending;
        };
        QList<Done> done;
        run_speedtest(p, collecting(done));
        QVERIFY(done.isEmpty());
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
    }

    // An address listed twice is two entries; a failure carries the probes made before it.
    void detailPerListEntry()
    {
        server->setDroppedAddresses({QStringLiteral("127.0.0.3")});
        SpeedtestParams p = params();
        p.ips = {QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.3"), QStringLiteral("127.0.0.1")};
        QList<Done> done;
        int available = 0;
        QStringList unavailable;
        SpeedtestSink sink = collecting(done);
        sink.foundAvailable = [&](const QString&, double) { ++available; };
        sink.foundUnavailable = [&](const QString& ip, const QString&) { unavailable << ip; };
        run_speedtest(p, sink);

        // Three list entries give three results even though only two addresses differ; two are
        // available and one is not.
        QCOMPARE(done.size(), 3);
        QCOMPARE(available, 2);
        QCOMPARE(unavailable, QStringList{QStringLiteral("127.0.0.3")});
        QList<std::size_t> indexes;
        for (const Done& d : done) {
            indexes << d.index;
            QCOMPARE(d.ip, p.ips[qsizetype(d.index)]);
            if (d.ip == QStringLiteral("127.0.0.3")) {
                // The failed entry keeps its one failed probe and has no mean, so no second probe
                // is made after the failure even though repeat is 2.
                QVERIFY(!d.mean);
                QCOMPARE(d.probes.size(), 1);
                QVERIFY(std::holds_alternative<ProbeFailure>(d.probes[0]));
            } else {
                QVERIFY(d.mean);
                QCOMPARE(d.probes.size(), 2);
            }
        }
        // Entries may finish in any order, so the indexes are sorted before the comparison.
        std::sort(indexes.begin(), indexes.end());
        QCOMPARE(indexes, (QList<std::size_t>{0, 1, 2}));
    }

    void trustExtraCaFileRefusesUnusableFiles_data()
    {
        QTest::addColumn<QByteArray>("content"); // empty: no such file; "/": a folder
        QTest::addColumn<int>("status");
        using Status = CaFileTrust::Status;
        QTest::newRow("missing") << QByteArray() << int(Status::Missing);
        QTest::newRow("a folder") << QByteArray("/") << int(Status::NotAFile);
        QTest::newRow("not PEM") << QByteArray("127.0.0.1 localhost\n") << int(Status::NoCertificate);
        QTest::newRow("truncated PEM")
            << QByteArray("-----BEGIN CERTIFICATE-----\nMIIB\n") << int(Status::NoCertificate);
    }

    // A refused file leaves the trusted CA as it was.
    void trustExtraCaFileRefusesUnusableFiles()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, status);
        QTemporaryFile file;
        QVERIFY(file.open());
        QTemporaryDir dir;
        QString path = file.fileName();
        // The temporary file's name plus .missing names a file that does not exist; the folder row
        // uses the temporary directory's path instead.
        if (content.isEmpty())
            path += QStringLiteral(".missing");
        else if (content == "/")
            path = dir.path();
        else
            file.write(content);
        // Flushed so the content is on disk before trustExtraCaFile reads the file by its path.
        file.flush();
        const CaFileTrust trust = trustExtraCaFile(path);
        QCOMPARE(int(trust.status), status);
        // Told apart by the program; OpenSSL's reason for a file it cannot use is no help.
        QVERIFY(!trust.detail.contains(QStringLiteral("system lib")));
        // One probe to the test server must still succeed after the refusal.
        const ProbeOutcome o = probe_once(QStringLiteral("127.0.0.1"), params().probe);
        const auto* failure = std::get_if<ProbeFailure>(&o);
        QVERIFY2(!failure, failure ? qPrintable(failure->kind) : "");
    }
};

QTEST_GUILESS_MAIN(TestSpeedtestFeed)
#include "tst_speedtest_feed.moc"
