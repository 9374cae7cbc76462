/*
 * Checks the local-proxy detection. One part classifies which target addresses count as remote.
 * Another is the rule that suspects a proxy when enough remote samples show a near-instant connect
 * followed by a slow TLS handshake. The rest covers the tally that gathers those samples from
 * probe records, and the latency statistics. The last two tests run real speed tests and worker
 * threads against a loopback TLS server, once through a delaying relay that stands in for a local
 * proxy and once direct. A test-only switch makes loopback count as remote, and cleanup turns it
 * off after every test function.
 */
#include "DelayRelay.h"
#include "ip/IpNetwork.h"
#include "probe/LatencyStats.h"
#include "probe/LocalProxyTally.h"
#include "probe/ProbeEngine.h"
#include "workers/ScanThread.h"
#include "workers/SpeedtestThread.h"
#include "TlsTestServer.h"

#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using Endpoint = TlsTestServer::Endpoint;

namespace {

// The parsed result is dereferenced without a check, so only literal addresses known to parse may
// be passed in.
IpAddress ip(const char* text)
{
    return *IpAddress::fromString(QString::fromLatin1(text));
}

// "connect/tls" in milliseconds, to a public address.
PhaseSample sample(double connectMs, double tlsMs, const char* target = "142.250.1.1")
{
    // PhaseSample takes seconds, so sample(0.1, 40) becomes a connect of 0.0001 s and a handshake
    // of 0.04 s. The default target is public, so the sample counts toward the rule.
    return PhaseSample{ip(target), connectMs / 1000, tlsMs / 1000};
}

} // namespace

// The TLS server is built once in initTestCase and shared by every test function, including the
// relay tests that point the relay at its Good endpoint.
class TestLocalProxy : public QObject
{
    Q_OBJECT

    std::unique_ptr<TlsTestServer> server;

    // A speed test of a few loopback addresses, one at a time, through `port`.
    LocalProxyTally speedtest(quint16 port, QList<ProbeRecord>* records = nullptr)
    {
        // Three loopback addresses with a repeat of 3 give the nine probe records that the relay
        // test expects as samples.
        SpeedtestParams p;
        p.ips = {u"127.0.0.1"_s, u"127.0.0.2"_s, u"127.0.0.3"_s};
        p.probe = ProbeSettings{TlsTestServer::host(),
                                QStringLiteral("https://{}:%1/translate_a/element.js").arg(port), 3.0};
        p.repeat = 3;
        // A single worker sends the probes one at a time, so no two of them share the relay at
        // once.
        p.num_workers = 1;
        p.success_pause = 0.05;
        p.warmup = 0;
        LocalProxyTally tally;
        SpeedtestSink sink;
        // The lambda captures the local tally and the caller's list by reference, so the test
        // relies on run_speedtest delivering every record before it returns the tally.
        sink.probeDone = [&](const QString&, const ProbeRecord& r) {
            tally.add(r);
            if (records)
                records->append(r);
        };
        run_speedtest(p, sink);
        return tally;
    }

private slots:
    void initTestCase()
    {
        server = std::make_unique<TlsTestServer>();
        QVERIFY(server->isValid());
        // The probes must trust the test server's own CA, or every handshake with it would fail as
        // a certificate error and yield no timing samples.
        setExtraTrustedCaFileForTesting(server->caFile());
    }

    // Runs after each test function, so a loopback switch turned on by remoteAddresses or the
    // relay tests never reaches the next one.
    void cleanup() { setTreatLoopbackAsRemoteForTesting(false); }

    void remoteAddresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("remote");
        QTest::addColumn<bool>("remoteWithSwitch"); // loopback counted as remote

        const auto row = [](const char* a, bool remote, bool withSwitch) {
            QTest::newRow(a) << QString::fromLatin1(a) << remote << withSwitch;
        };
        // Public IPv4 and IPv6 addresses are remote with or without the switch.
        row("142.250.1.1", true, true);
        row("8.8.8.8", true, true);
        row("127.0.0.1", false, true);
        row("127.255.0.9", false, true);
        row("::1", false, true);
        row("10.1.2.3", false, false);
        row("172.16.0.1", false, false);
        row("172.31.255.255", false, false);
        row("172.32.0.1", true, true);
        row("192.168.1.1", false, false);
        row("169.254.0.1", false, false);
        row("100.64.0.1", false, false);
        row("100.128.0.1", true, true);
        row("0.0.0.0", false, false);
        row("::", false, false);
        row("fd00::1", false, false);
        row("fe80::1", false, false);
        row("2607:f8b0:4005:801::200e", true, true);
        row("::ffff:7f00:1", false, true);
        row("::ffff:c0a8:101", false, false);
        row("::ffff:8efa:101", true, true);
    }

    void remoteAddresses()
    {
        QFETCH(QString, address);
        QFETCH(bool, remote);
        QFETCH(bool, remoteWithSwitch);
        const IpAddress a = *IpAddress::fromString(address);
        QCOMPARE(isRemoteAddress(a), remote);
        // The plain answer is checked first, then the switch is turned on; cleanup turns it off
        // again.
        setTreatLoopbackAsRemoteForTesting(true);
        QCOMPARE(isRemoteAddress(a), remoteWithSwitch);
    }

    void rule_data()
    {
        QTest::addColumn<QList<PhaseSample>>("samples");
        QTest::addColumn<bool>("suspected");

        // proxied is a 0.1 ms connect with a 40 ms handshake; direct is 20 ms and 22 ms, like a
        // real distant server.
        const PhaseSample proxied = sample(0.1, 40);
        const PhaseSample direct = sample(20, 22);
        QTest::newRow("no samples") << QList<PhaseSample>() << false;
        // At least five samples are needed, and local ones must be a strict majority: 3 of 5 is
        // suspected, 3 of 6 is not.
        QTest::newRow("five proxied") << QList<PhaseSample>(5, proxied) << true;
        QTest::newRow("four are too few") << QList<PhaseSample>(4, proxied) << false;
        QTest::newRow("three of five") << (QList<PhaseSample>(3, proxied) << direct << direct) << true;
        QTest::newRow("half is not most")
            << (QList<PhaseSample>(3, proxied) << QList<PhaseSample>(3, direct)) << false;
        QTest::newRow("real distant servers") << QList<PhaseSample>(8, direct) << false;
        // A server next door: connect and handshake both fast.
        QTest::newRow("nearby server") << QList<PhaseSample>(8, sample(0.3, 2.5)) << false;
        // Loopback without the proxy: fast connect, a handshake of the machine's own work.
        QTest::newRow("short handshake") << QList<PhaseSample>(8, sample(0.1, 9.9)) << false;
        // The connect limit is strict (0.5 ms fails, 0.499 ms passes). The handshake floor is
        // inclusive (10 ms passes, 9.9 ms fails).
        QTest::newRow("connect at the limit") << QList<PhaseSample>(8, sample(0.5, 40)) << false;
        QTest::newRow("just under the limit") << QList<PhaseSample>(8, sample(0.499, 40)) << true;
        QTest::newRow("handshake at its floor") << QList<PhaseSample>(8, sample(0.2, 10)) << true;
        // Samples count only when their target is remote, so private and loopback targets add
        // nothing whatever their timings.
        QTest::newRow("private targets do not count")
            << QList<PhaseSample>(8, sample(0.1, 40, "192.168.1.20")) << false;
        QTest::newRow("loopback does not count")
            << QList<PhaseSample>(8, sample(0.1, 40, "127.0.0.1")) << false;
        QTest::newRow("IPv6 counts") << QList<PhaseSample>(5, sample(0.1, 40, "2607:f8b0::1")) << true;
        // Busy machine: a few connects took a scheduling slice longer.
        QTest::newRow("a few slow connects")
            << (QList<PhaseSample>(4, proxied) << sample(4, 40) << sample(6, 45)) << true;
    }

    void rule()
    {
        QFETCH(QList<PhaseSample>, samples);
        QFETCH(bool, suspected);
        QCOMPARE(localProxySuspected(samples), suspected);
    }

    void tallyTakesSuccessfulTlsProbesOnly()
    {
        // A connect of 0.1 ms with a 40 ms handshake and a 40 ms request: a record that reads as
        // locally proxied.
        const ProbeTiming proxied{0.0001, 0.040, 0.040, ProbePhase::Request};
        const IpAddress remote = ip("142.250.1.1");
        LocalProxyTally tally;
        for (int i = 0; i < 4; ++i)
            tally.add(ProbeRecord{0.08, proxied, remote});
        // A failure, a plain http probe and one without a target say nothing.
        tally.add(ProbeRecord{ProbeFailure{u"Timeout"_s, {}}, proxied, remote});
        // A plain http probe has no TLS phase (nullopt), so it cannot show the fast-connect,
        // slow-handshake pattern.
        tally.add(ProbeRecord{0.08, ProbeTiming{0.0001, std::nullopt, 0.08, ProbePhase::Request}, remote});
        tally.add(ProbeRecord{0.08, proxied, std::nullopt});
        // Four qualifying samples are below the minimum of five, so no suspicion yet.
        QCOMPARE(tally.samples(), 4);
        QVERIFY(!tally.suspected());
        tally.add(ProbeRecord{0.08, proxied, remote});
        QCOMPARE(tally.samples(), 5);
        QCOMPARE(tally.local(), 5);
        QVERIFY(tally.suspected());

        // Parts of one run add up: five direct samples outweigh the proxied ones no more.
        LocalProxyTally direct;
        for (int i = 0; i < 5; ++i)
            direct.add(sample(20, 22));
        // Merging sums both counts: 10 samples, 5 of them local. Half is not a majority, so
        // suspicion is dropped.
        tally.add(direct);
        QCOMPARE(tally.samples(), 10);
        QCOMPARE(tally.local(), 5);
        QVERIFY(!tally.suspected());
    }

    void stats_data()
    {
        QTest::addColumn<QList<double>>("values");
        QTest::addColumn<double>("mean");
        QTest::addColumn<double>("median");
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("max");
        QTest::addColumn<double>("stddev");

        QTest::newRow("one") << QList<double>{0.05} << 0.05 << 0.05 << 0.05 << 0.05 << 0.0;
        // Standard deviation is the population one, dividing by n: deviations 0.1, 0.1 and 0 give
        // squares summing to 0.02, divided by 3.
        QTest::newRow("odd, unsorted")
            << QList<double>{0.3, 0.1, 0.2} << 0.2 << 0.2 << 0.1 << 0.3 << std::sqrt(0.02 / 3);
        // With an even count the median is the mean of the middle pair 2 and 3. Squared deviations
        // 2.25+0.25+0.25+2.25 = 5, and 5/4 = 1.25.
        QTest::newRow("even: middle pair")
            << QList<double>{4, 1, 3, 2} << 2.5 << 2.5 << 1.0 << 4.0 << std::sqrt(1.25);
        // Mean 15/5 = 3. Squared deviations 4·4 + 64 = 80, and 80/5 = 16, giving a stddev of 4.
        // The median stays 1.
        QTest::newRow("outlier moves the mean, not the median")
            << QList<double>{1, 1, 1, 1, 11} << 3.0 << 1.0 << 1.0 << 11.0 << 4.0;
    }

    void stats()
    {
        QFETCH(QList<double>, values);
        const std::optional<LatencyStats> s = latencyStats(values);
        QVERIFY(s);
        QCOMPARE(s->count, int(values.size()));
        QTEST(s->mean, "mean");
        QTEST(s->median, "median");
        QTEST(s->min, "min");
        QTEST(s->max, "max");
        QFETCH(double, stddev);
        // Computed with a tolerance, since sqrt results may differ in their last bits from the
        // expected expression.
        QVERIFY2(std::abs(s->stddev - stddev) < 1e-12, qPrintable(QString::number(s->stddev)));
    }

    // An empty list yields no statistics at all rather than zeros.
    void noStatsWithoutValues() { QVERIFY(!latencyStats({})); }

    // A relay that answers the connect at once and delays the server's data, in front of
    // the loopback server, stands for a local proxy; the switch makes loopback count as
    // remote. Through it the run is suspected; straight to the server it is not.
    void relayIsSuspectedDirectIsNot()
    {
        if (const QString why = DelayRelay::unavailableReason(); !why.isEmpty())
            QSKIP(qPrintable(why));
        DelayRelay relay;
        // The 30 matches the 0.03 s lower bound that the loop below checks for both the TLS and
        // the request phases.
        QVERIFY2(relay.start(server->port(Endpoint::Good), 30), qPrintable(relay.error()));
        const auto cpu = DelayRelay::keepOffRelayCpu();

        // Without the switch loopback is no remote address: nothing to judge.
        LocalProxyTally tally = speedtest(relay.port());
        // Loopback targets are not remote without the switch, so not a single sample is taken.
        QCOMPARE(tally.samples(), 0);
        QVERIFY(!tally.suspected());

        setTreatLoopbackAsRemoteForTesting(true);
        QList<ProbeRecord> records;
        tally = speedtest(relay.port(), &records);
        qInfo("through the relay %d of %d answered locally", tally.local(), tally.samples());
        QCOMPARE(tally.samples(), 9);
        QString phases;
        for (const ProbeRecord& r : std::as_const(records))
            phases += u" %1/%2"_s.arg(r.timing.connect.value_or(-1)).arg(r.timing.tls.value_or(-1));
        // Suspicion is asserted only when slowBuildReason is empty; otherwise only the sample
        // count and the phase times are checked.
        if (DelayRelay::slowBuildReason().isEmpty())
            QVERIFY2(tally.suspected(),
                     qPrintable(
                         u"%1 of %2, connect/tls:%3"_s.arg(tally.local()).arg(tally.samples()).arg(phases)));
        // Both server flights wait in the relay: the handshake's and the response's.
        for (const ProbeRecord& r : std::as_const(records)) {
            QVERIFY(isSuccess(r.outcome));
            QVERIFY2(*r.timing.tls >= 0.03 && *r.timing.request >= 0.03,
                     qPrintable(u"%1 %2"_s.arg(*r.timing.tls).arg(*r.timing.request)));
        }

        // Straight to the loopback server, connect and handshake are both fast, like the short
        // handshake row, so the run is not suspected.
        tally = speedtest(server->port(Endpoint::Good));
        qInfo("direct %d of %d answered locally", tally.local(), tally.samples());
        QCOMPARE(tally.samples(), 9);
        QVERIFY2(!tally.suspected(), qPrintable(u"%1 of %2"_s.arg(tally.local()).arg(tally.samples())));
    }

    // The workers tell their owner before they finish.
    void workersSignalSuspicion()
    {
        if (const QString why = DelayRelay::unavailableReason(); !why.isEmpty())
            QSKIP(qPrintable(why));
        if (const QString why = DelayRelay::slowBuildReason(); !why.isEmpty())
            QSKIP(qPrintable(why));
        DelayRelay relay;
        QVERIFY2(relay.start(server->port(Endpoint::Good), 30), qPrintable(relay.error()));
        const auto cpu = DelayRelay::keepOffRelayCpu();
        setTreatLoopbackAsRemoteForTesting(true);
        const QString host = TlsTestServer::host();
        const auto tmpl = [](quint16 port) {
            return QStringLiteral("https://{}:%1/translate_a/element.js").arg(port);
        };

        SpeedtestThread test(nullptr, {u"127.0.0.1"_s, u"127.0.0.2"_s}, host, tmpl(relay.port()), 2.0, 3, 1);
        // The spies are attached before start() so no emission is missed. Exactly one signal is
        // expected from a suspected run.
        QSignalSpy testSuspects(&test, &SpeedtestThread::localProxySuspected);
        QSignalSpy testDone(&test, &QThread::finished);
        test.start();
        QVERIFY(testDone.wait(30000));
        QCOMPARE(testSuspects.size(), 1);

        for (const quint16 port : {relay.port(), server->port(Endpoint::Good)}) {
            // The scan covers a /29 (eight addresses) on whichever port this pass uses. Only the
            // pass through the relay should report a suspicion.
            const auto networks = QList<IpNetwork>{*IpNetwork::fromString(u"127.0.4.0/29"_s)};
            ScanThread scan(nullptr, networks, host, tmpl(port), 10, 1, 2.0);
            QSignalSpy scanSuspects(&scan, &ScanThread::localProxySuspected);
            QSignalSpy scanDone(&scan, &QThread::finished);
            scan.start();
            QVERIFY(scanDone.wait(30000));
            QCOMPARE(scan.found.load(), std::uint64_t(6));
            QCOMPARE(scanSuspects.size(), port == relay.port() ? 1 : 0);
        }
    }
};

QTEST_GUILESS_MAIN(TestLocalProxy)
#include "tst_localproxy.moc"
