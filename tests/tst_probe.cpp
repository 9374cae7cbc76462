/*
 * Exercises the probe engine against a loopback TLS server whose endpoints behave like different
 * peers: good, wrong-host, expired, self-signed, plain HTTP, silent, or closing mid-handshake.
 * Single probes are checked for their failure kind and message, their timing phases, their
 * certificate and TLS facts, and what the server saw. The speed test, the scan, the checker and
 * the two worker threads are checked for ordering, concurrency, warm-up, stop and cancel. init
 * waits for delayed responses to drain and resets the server's counters, so each test counts only
 * its own connections. The timing bounds leave room for a loaded machine.
 */
#include "DelayRelay.h"
#include "TlsTestServer.h"
#include "ip/IpAddress.h"
#include "probe/ProbeEngine.h"
#include "probe/TimeRepr.h"
#include "workers/DebugThread.h"
#include "workers/SpeedtestThread.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <map>
#include <thread>

using namespace Qt::StringLiterals;
using Endpoint = TlsTestServer::Endpoint;

namespace {

// A success gives an empty string, so an empty kind in a data row means success.
QString kindOf(const ProbeOutcome& o)
{
    return isSuccess(o) ? QString() : std::get<ProbeFailure>(o).kind;
}

// Empty on success, so a row's empty message part always matches.
QString messageOf(const ProbeOutcome& o)
{
    return isSuccess(o) ? QString() : std::get<ProbeFailure>(o).message;
}

QStringList loopbackRange(int first, int count, int third = 9)
{
    QStringList out;
    for (int i = 0; i < count; ++i)
        out << QStringLiteral("127.0.%1.%2").arg(third).arg(first + i);
    return out;
}

// A speed-test sink with only the available and, optionally, the unavailable callback; its other
// callbacks stay empty.
SpeedtestSink sinkOf(std::function<void(const QString&, double)> available,
                     std::function<void(const QString&, const QString&)> unavailable = {})
{
    SpeedtestSink sink;
    sink.foundAvailable = std::move(available);
    sink.foundUnavailable = std::move(unavailable);
    return sink;
}

// A scan sink with the found callback and, optionally, the progress callback.
ScanSink scanSinkOf(std::function<void(const QString&, double)> available,
                    std::function<void(int)> progress = {})
{
    ScanSink sink;
    sink.foundAvailable = std::move(available);
    sink.progressUpdate = std::move(progress);
    return sink;
}

// Hands out the list one address per call, then nullopt. The position sits in a shared_ptr, so
// copies of the source share it. pulled counts only the addresses handed out, never the final
// nullopt.
AddressSource sourceOf(const QStringList& list, int* pulled = nullptr)
{
    auto pos = std::make_shared<qsizetype>(0);
    return [list, pos, pulled]() -> std::optional<QString> {
        if (*pos >= list.size())
            return std::nullopt;
        if (pulled)
            ++*pulled;
        return list.at((*pos)++);
    };
}

// Runs `run` on a thread of its own, sets `stop` once `ready` holds (polled), and returns
// how long the run took to return after that, in milliseconds.
qint64 stopWhen(std::atomic<bool>& stop, const std::function<bool()>& ready, const std::function<void()>& run)
{
    std::thread runner(run);
    QElapsedTimer wait;
    wait.start();
    // Gives up waiting after ten seconds and stops anyway, so a ready that never holds ends in
    // failed checks, not a hung test.
    while (!ready() && wait.elapsed() < 10000)
        QTest::qWait(10);
    QElapsedTimer clock;
    clock.start();
    stop = true;
    runner.join();
    return clock.elapsed();
}

} // namespace

// settings builds probe settings for an endpoint with a 2 s default limit; single probes on
// loopback answer well within it.
class TestProbe : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void fillTemplate_data();
    void fillTemplate();
    void timeRepr_data();
    void timeRepr();

    void probe_data();
    void probe();
    void probeSendsHostAndSni();
    void probeTimesOutWithinLimit();
    void latencyCoversResponseHead();
    void phases_data();
    void phases();
    void phaseBoundaries();
    void phasesOfTls12();
    void diagnosis_data();
    void diagnosis();

    void speedtestReportsEachAddressOnce();
    void speedtestBoundsConcurrencyAndKeepsOrder();
    void speedtestWarmupSpreadsStarts();
    void speedtestClampsSettingsAndSurvivesBadTemplate();
    void speedtestStopsWhenAsked();
    void speedtestStopAbortsProbesUnderWay();
    void speedtestStopKeepsAnsweredAddress();
    void speedtestKeepGoing_data();
    void speedtestKeepGoing();
    void speedtestStopsAtEnough_data();
    void speedtestStopsAtEnough();

    void scanExhaustsSource();
    void scanReportsProgressOfEveryProbe();
    void scanStopsAtLimit();
    void scanCancelCompletesQueuedProbes();
    void scanCancelledBeforeStart();
    void scanBadTemplateCountsFailures();
    void scanStopAbortsProbesUnderWay();
    void scanCancelReportsProbesInFlight();

    void checkerRepeatsSequentially();
    void checkerStopAbortsAttemptUnderWay();
    void workerThreadsEmitResults();

private:
    std::unique_ptr<TlsTestServer> server;
    ProbeSettings settings(Endpoint e, const QString& path = QStringLiteral("/translate_a/element.js"),
                           double timeout = 2.0) const
    {
        return ProbeSettings{TlsTestServer::host(), server->urlTemplate(e, path), timeout};
    }
};

// Trusting the server's CA lets Good verify, while Expired, SelfSigned and WrongHost still fail as
// certificate errors.
void TestProbe::initTestCase()
{
    server = std::make_unique<TlsTestServer>();
    QVERIFY(server->isValid());
    setExtraTrustedCaFileForTesting(server->caFile());
}

void TestProbe::init()
{
    // Delay and dropped addresses are cleared first, so no new request is held back while
    // leftovers drain.
    server->setResponseDelayMs(0);
    server->setDroppedAddresses({});
    // A response still delayed from an earlier test would count as in flight.
    QTRY_COMPARE_WITH_TIMEOUT(server->activeRequests(), 0, 3000);
    // Counters are reset last, after in-flight responses have drained, so nothing from an earlier
    // test is counted.
    server->resetCounters();
}

// fill_template accepts a template with exactly one {} or with none. A second {}, a named field, a
// lone brace or doubled braces make it return nothing.
void TestProbe::fillTemplate_data()
{
    QTest::addColumn<QString>("tmpl");
    QTest::addColumn<QString>("ip");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("expected");

    const QString def = QStringLiteral("https://{}/translate_a/element.js");
    QTest::newRow("ipv4") << def << u"142.250.0.90"_s << true
                          << u"https://142.250.0.90/translate_a/element.js"_s;
    // An IPv6 address is put in brackets when it is filled in.
    QTest::newRow("ipv6 bracketed") << def << u"2404:6800::1"_s << true
                                    << u"https://[2404:6800::1]/translate_a/element.js"_s;
    QTest::newRow("placeholder in path")
        << u"http://127.0.0.1/x?ip={}"_s << u"1.2.3.4"_s << true << u"http://127.0.0.1/x?ip=1.2.3.4"_s;
    QTest::newRow("no placeholder") << u"https://1.1.1.1/a"_s << u"2.2.2.2"_s << true
                                    << u"https://1.1.1.1/a"_s;
    // An empty template is valid and fills to empty.
    QTest::newRow("empty") << QString() << u"2.2.2.2"_s << true << QString();
    QTest::newRow("twice") << u"https://{}/{}"_s << u"1.2.3.4"_s << false << QString();
    QTest::newRow("named field") << u"https://{ip}/"_s << u"1.2.3.4"_s << false << QString();
    QTest::newRow("stray open") << u"https://{}/a{"_s << u"1.2.3.4"_s << false << QString();
    QTest::newRow("stray close") << u"https://}{}/"_s << u"1.2.3.4"_s << false << QString();
    // Even doubled braces, which some formatters read as escaped literals, are refused.
    QTest::newRow("escaped braces") << u"https://{}/{{x}}"_s << u"1.2.3.4"_s << false << QString();
}

void TestProbe::fillTemplate()
{
    QFETCH(QString, tmpl);
    QFETCH(QString, ip);
    QFETCH(bool, valid);
    QFETCH(QString, expected);
    const std::optional<QString> filled = fill_template(tmpl, ip);
    QCOMPARE(filled.has_value(), valid);
    if (valid)
        QCOMPARE(*filled, expected);
}

// Below the switch the text is whole milliseconds, rounded half to even; from the switch on it is
// seconds with two decimals.
void TestProbe::timeRepr_data()
{
    QTest::addColumn<double>("secs");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0.0 << u"0ms"_s;
    QTest::newRow("half ms ties to even") << 0.0005 << u"0ms"_s;
    QTest::newRow("1.5 ms ties to even") << 0.0015 << u"2ms"_s;
    QTest::newRow("42ms") << 0.042 << u"42ms"_s;
    QTest::newRow("42.4ms") << 0.0424 << u"42ms"_s;
    // 62.5 ms rounds to the even 62.
    QTest::newRow("62.5ms") << 0.0625 << u"62ms"_s;
    QTest::newRow("999.4ms") << 0.9994 << u"999ms"_s;
    QTest::newRow("999.49ms") << 0.99949 << u"999ms"_s;
    // Both 0.9995 and the double just below it show as 1.00s, while 0.99949 shows 999ms, so the
    // switch to seconds lies between them.
    QTest::newRow("threshold") << 0.9995 << u"1.00s"_s;
    QTest::newRow("just below threshold") << std::nextafter(0.9995, 0.0) << u"1.00s"_s;
    QTest::newRow("0.9996") << 0.9996 << u"1.00s"_s;
    QTest::newRow("one second") << 1.0 << u"1.00s"_s;
    QTest::newRow("1.234") << 1.234 << u"1.23s"_s;
    QTest::newRow("1.005 exact value below tie") << 1.005 << u"1.00s"_s;
    QTest::newRow("12.5") << 12.5 << u"12.50s"_s;
}

void TestProbe::timeRepr()
{
    QFETCH(double, secs);
    QFETCH(QString, text);
    QCOMPARE(time_repr(secs), text);
}

void TestProbe::probe_data()
{
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("tmpl");
    QTest::addColumn<QString>("kind"); // empty: success
    QTest::addColumn<QString>("messagePart");
    // connections is how many connections the server accepted; 0 means the probe failed before it
    // connected.
    QTest::addColumn<int>("connections");
    QTest::addColumn<QString>("target"); // the path the server saw, when it saw one

    const QString host = TlsTestServer::host();
    const QString element = QStringLiteral("/translate_a/element.js");
    const auto tmpl = [this](Endpoint e, const char* path = "/translate_a/element.js") {
        return server->urlTemplate(e, QString::fromLatin1(path));
    };
    // A port from unusedPort, so the connection is refused.
    const QString refused = QStringLiteral("https://{}:%1/").arg(TlsTestServer::unusedPort());

    QTest::newRow("200") << u"127.0.0.1"_s << host << tmpl(Endpoint::Good) << QString() << QString() << 1
                         << element;
    QTest::newRow("other loopback address")
        << u"127.4.5.6"_s << host << tmpl(Endpoint::Good) << QString() << QString() << 1 << element;
    // The server sees only /redirect: nothing follows the Location.
    QTest::newRow("302 is success, not followed")
        << u"127.0.0.1"_s << host << tmpl(Endpoint::Good, "/redirect") << QString() << QString() << 1
        << u"/redirect"_s;
    QTest::newRow("big body not read")
        << u"127.0.0.1"_s << host << tmpl(Endpoint::Good, "/big") << QString() << QString() << 1 << u"/big"_s;
    // A status of 400 or more is a failure whose message carries the code.
    QTest::newRow("404") << u"127.0.0.1"_s << host << tmpl(Endpoint::Good, "/missing") << u"HTTPStatusError"_s
                         << u"404"_s << 1 << u"/missing"_s;
    QTest::newRow("503") << u"127.0.0.1"_s << host << tmpl(Endpoint::Good, "/busy") << u"HTTPStatusError"_s
                         << u"503"_s << 1 << u"/busy"_s;
    // Certificate rows fail before any request is sent, so no target is checked.
    QTest::newRow("certificate for another name")
        << u"127.0.0.1"_s << host << tmpl(Endpoint::WrongHost) << u"CertificateError"_s
        << u"hostname mismatch"_s << 1 << QString();
    QTest::newRow("host not in certificate")
        << u"127.0.0.1"_s << u"www.example.org"_s << tmpl(Endpoint::Good) << u"CertificateError"_s
        << u"hostname mismatch"_s << 1 << QString();
    QTest::newRow("expired") << u"127.0.0.1"_s << host << tmpl(Endpoint::Expired) << u"CertificateError"_s
                             << u"certificate has expired"_s << 1 << QString();
    QTest::newRow("self-signed") << u"127.0.0.1"_s << host << tmpl(Endpoint::SelfSigned)
                                 << u"CertificateError"_s << u"self-signed certificate"_s << 1 << QString();
    QTest::newRow("closed during handshake") << u"127.0.0.1"_s << host << tmpl(Endpoint::CloseInHandshake)
                                             << u"TLSHandshakeError"_s << QString() << 1 << QString();
    // The scheme comes from the template, so plain HTTP succeeds without TLS.
    QTest::newRow("plain http") << u"127.0.0.1"_s << host << tmpl(Endpoint::Plain) << QString() << QString()
                                << 1 << element;
    QTest::newRow("refused") << u"127.0.0.1"_s << host << refused << u"ConnectionRefused"_s << QString() << 0
                             << QString();
    QTest::newRow("template without placeholder")
        << u"10.255.255.1"_s << host
        << QStringLiteral("https://127.0.0.1:%1/translate_a/element.js").arg(server->port(Endpoint::Good))
        << QString() << QString() << 1 << element;
    // A template naming a host instead of an address fails as InvalidURL with no connection, so no
    // name lookup happens.
    QTest::newRow("template names a host: no DNS")
        << u"127.0.0.1"_s << host
        << QStringLiteral("https://localhost:%1/translate_a/element.js").arg(server->port(Endpoint::Good))
        << u"InvalidURL"_s << u"not an IP address"_s << 0 << QString();
    // Template errors are caught before any connection.
    QTest::newRow("placeholder twice") << u"127.0.0.1"_s << host << u"https://{}:1/{}"_s
                                       << u"InvalidTemplate"_s << QString() << 0 << QString();
    QTest::newRow("other brace") << u"127.0.0.1"_s << host << tmpl(Endpoint::Good, "/{x}")
                                 << u"InvalidTemplate"_s << QString() << 0 << QString();
    // A scheme other than http or https is rejected, and the message names the scheme.
    QTest::newRow("unsupported scheme")
        << u"127.0.0.1"_s << host << u"ftp://{}/x"_s << u"InvalidURL"_s << u"scheme"_s << 0 << QString();
    // The ip must be an address literal; a host name fails and is quoted in the message.
    QTest::newRow("host name as address") << u"localhost"_s << host << tmpl(Endpoint::Good)
                                          << u"InvalidAddress"_s << u"localhost"_s << 0 << QString();
    QTest::newRow("empty address") << QString() << host << tmpl(Endpoint::Good) << u"InvalidAddress"_s
                                   << QString() << 0 << QString();
    // Anything after the address, such as a path, makes the whole text invalid.
    QTest::newRow("address smuggling a path") << u"127.0.0.1/evil"_s << host << tmpl(Endpoint::Good)
                                              << u"InvalidAddress"_s << QString() << 0 << QString();
    // The whole text is the address: nothing after a NUL or another control character
    // may be dropped so that the rest is probed.
    QTest::newRow("NUL inside IPv4") << u"127.0.0.1\0evil"_s << host << tmpl(Endpoint::Good)
                                     << u"InvalidAddress"_s << u"127.0.0.1\\x00evil"_s << 0 << QString();
    // Failure messages show control characters escaped: NUL as \x00, 0x01 as \x01, a line feed as
    // \x0a.
    QTest::newRow("trailing NUL") << u"127.0.0.1\0"_s << host << tmpl(Endpoint::Good) << u"InvalidAddress"_s
                                  << u"\\x00"_s << 0 << QString();
    QTest::newRow("NUL inside IPv6") << u"::1\0evil"_s << host << tmpl(Endpoint::Good) << u"InvalidAddress"_s
                                     << QString() << 0 << QString();
    QTest::newRow("control character") << u"127.0.0.1\x01"_s << host << tmpl(Endpoint::Good)
                                       << u"InvalidAddress"_s << u"\\x01"_s << 0 << QString();
    QTest::newRow("line break") << u"127.0.0.1\n6.6.6.6"_s << host << tmpl(Endpoint::Good)
                                << u"InvalidAddress"_s << u"\\x0a"_s << 0 << QString();
    QTest::newRow("zone with control characters") << u"::1%\x01evil"_s << host << tmpl(Endpoint::Good)
                                                  << u"InvalidAddress"_s << QString() << 0 << QString();
    // A zone index is refused even when it holds only plain text.
    QTest::newRow("zone") << u"::1%lo"_s << host << tmpl(Endpoint::Good) << u"InvalidAddress"_s << QString()
                          << 0 << QString();
    // The template's address is held to the same rule: a NUL inside it makes the URL invalid.
    QTest::newRow("NUL in the template's address")
        << u"10.255.255.1"_s << host
        << QStringLiteral("https://127.0.0.1\0evil:%1/translate_a/element.js")
               .arg(server->port(Endpoint::Good))
        << u"InvalidURL"_s << u"not an IP address"_s << 0 << QString();
    // The host is checked as well: a host that reads as an address up to a NUL fails as
    // InvalidHost.
    QTest::newRow("NUL in an address host") << u"127.0.0.1"_s << u"127.0.0.1\0evil"_s << tmpl(Endpoint::Plain)
                                            << u"InvalidHost"_s << QString() << 0 << QString();
    QTest::newRow("empty host") << u"127.0.0.1"_s << QString() << tmpl(Endpoint::Good) << u"InvalidHost"_s
                                << QString() << 0 << QString();
    // A CR LF in the host would start a new header line, so the host is refused before any
    // connection.
    QTest::newRow("host with line break")
        << u"127.0.0.1"_s << u"translate.googleapis.com\r\nX-Evil: 1"_s << tmpl(Endpoint::Plain)
        << u"InvalidHost"_s << QString() << 0 << QString();
    // Texts that read as an address up to a zone or a NUL must not carry a line into the request.
    QTest::newRow("host with a zone and a line break")
        << u"127.0.0.1"_s << u"::1%\r\nX-Evil: 1"_s << tmpl(Endpoint::Plain) << u"InvalidHost"_s << QString()
        << 0 << QString();
    QTest::newRow("host with a NUL and a line break")
        << u"127.0.0.1"_s << QStringLiteral("127.0.0.1\0\r\nX-Evil: 1") << tmpl(Endpoint::Plain)
        << u"InvalidHost"_s << QString() << 0 << QString();
    QTest::newRow("address with a NUL") << QStringLiteral("127.0.0.1\0/x") << host << tmpl(Endpoint::Plain)
                                        << u"InvalidAddress"_s << QString() << 0 << QString();
    // The space and the CR LF in the path are percent-encoded, so the request line stays one line;
    // the server sees an unknown path and answers 404.
    QTest::newRow("path bytes encoded") << u"127.0.0.1"_s << host << tmpl(Endpoint::Plain, "/a b\r\nX: 1")
                                        << u"HTTPStatusError"_s << u"404"_s << 1 << u"/a%20b%0D%0AX:%201"_s;
}

// Every row has a 2 s limit. A success's latency is in seconds and must fall inside that limit.
void TestProbe::probe()
{
    QFETCH(QString, ip);
    QFETCH(QString, host);
    QFETCH(QString, tmpl);
    QFETCH(QString, kind);
    QFETCH(QString, messagePart);
    QFETCH(int, connections);
    QFETCH(QString, target);

    const ProbeOutcome outcome = probe_once(ip, ProbeSettings{host, tmpl, 2.0});
    QCOMPARE(kindOf(outcome), kind);
    QVERIFY2(messageOf(outcome).contains(messagePart), qPrintable(messageOf(outcome)));
    if (kind.isEmpty()) {
        const double latency = std::get<double>(outcome);
        QVERIFY(latency > 0 && latency < 2.0);
    }
    // QTRY_COMPARE waits for the server's counts to reach the value, since they may change after
    // probe_once has returned.
    QTRY_COMPARE(server->acceptedTotal(), connections);
    if (!target.isEmpty()) {
        QTRY_COMPARE(server->requests(), 1);
        QCOMPARE(server->lastTarget(), target);
    }
}

// The probe connects to the address but sends the settings' host as both the TLS server name and
// the Host header.
void TestProbe::probeSendsHostAndSni()
{
    const QString host = TlsTestServer::host();
    QVERIFY(isSuccess(probe_once(u"127.0.0.1"_s, settings(Endpoint::Good))));
    QTRY_COMPARE(server->requests(), 1);
    QCOMPARE(server->lastHostHeader(), host);
    QCOMPARE(server->lastSni(), host);

    if (!server->hasIpv6())
        QSKIP("no IPv6 loopback");
    // ::1 goes into the URL in brackets; Host and SNI still carry the bare name.
    QVERIFY(isSuccess(probe_once(u"::1"_s, settings(Endpoint::Good))));
    QTRY_COMPARE(server->requests(), 2);
    QCOMPARE(server->lastHostHeader(), host);
    QCOMPARE(server->lastSni(), host);
    // Plain HTTP to ::1 still sends the bare name in Host.
    QVERIFY(isSuccess(probe_once(u"::1"_s, settings(Endpoint::Plain))));
    QTRY_COMPARE(server->requests(), 3);
    QCOMPARE(server->lastHostHeader(), host);
}

// The lower bound of 380 ms allows for timer rounding below the 0.4 s limit; the upper bound shows
// the limit is not overrun by much.
void TestProbe::probeTimesOutWithinLimit()
{
    QElapsedTimer clock;
    clock.start();
    const ProbeOutcome outcome = probe_once(u"127.0.0.1"_s, settings(Endpoint::Silent, u"/"_s, 0.4));
    const qint64 elapsed = clock.elapsed();
    QCOMPARE(kindOf(outcome), u"Timeout"_s);
    QVERIFY2(elapsed >= 380 && elapsed < 1500, qPrintable(QString::number(elapsed)));

    // The limit covers the whole request: a server that answers the handshake but
    // delays its response head past the limit times out as well.
    server->setResponseDelayMs(1500);
    clock.restart();
    QCOMPARE(kindOf(probe_once(u"127.0.0.1"_s, settings(Endpoint::Good, u"/translate_a/element.js"_s, 0.4))),
             u"Timeout"_s);
    // Under 1.4 s, so the probe gave up at its limit instead of waiting for the answer held back
    // 1.5 s.
    QVERIFY(clock.elapsed() < 1400);
}

// The 150 ms hold before the response head is counted, so latency runs until the head has been
// read.
void TestProbe::latencyCoversResponseHead()
{
    server->setResponseDelayMs(150);
    const ProbeOutcome slow = probe_once(u"127.0.0.1"_s, settings(Endpoint::Good));
    QVERIFY(isSuccess(slow));
    QVERIFY2(std::get<double>(slow) >= 0.15 && std::get<double>(slow) < 0.6,
             qPrintable(QString::number(std::get<double>(slow))));
    server->setResponseDelayMs(0);
    // The 1 MiB body is never read, so it adds nothing noticeable.
    const ProbeOutcome big = probe_once(u"127.0.0.1"_s, settings(Endpoint::Good, u"/big"_s));
    QVERIFY(isSuccess(big));
    QVERIFY2(std::get<double>(big) < 0.1, qPrintable(QString::number(std::get<double>(big))));
}

// phase is the last phase the probe reached: Setup when it never connected, otherwise the phase it
// finished or failed in.
void TestProbe::phases_data()
{
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("tmpl");
    QTest::addColumn<double>("timeout");
    QTest::addColumn<int>("delayMs");  // before the response head
    QTest::addColumn<QString>("kind"); // empty: success
    QTest::addColumn<int>("phase");
    QTest::addColumn<QString>("present"); // the phases measured: c(onnect), t(ls), r(equest)

    const auto tmpl = [this](Endpoint e, const char* path = "/translate_a/element.js") {
        return server->urlTemplate(e, QString::fromLatin1(path));
    };
    const int setup = int(ProbePhase::Setup);
    const int connect = int(ProbePhase::Connect);
    const int tls = int(ProbePhase::Tls);
    const int request = int(ProbePhase::Request);
    QTest::newRow("https") << u"127.0.0.1"_s << tmpl(Endpoint::Good) << 2.0 << 0 << QString() << request
                           << u"ctr"_s;
    QTest::newRow("https over IPv6") << u"::1"_s << tmpl(Endpoint::Good) << 2.0 << 0 << QString() << request
                                     << u"ctr"_s;
    QTest::newRow("plain http has no handshake")
        << u"127.0.0.1"_s << tmpl(Endpoint::Plain) << 2.0 << 0 << QString() << request << u"cr"_s;
    QTest::newRow("error status") << u"127.0.0.1"_s << tmpl(Endpoint::Good, "/missing") << 2.0 << 0
                                  << u"HTTPStatusError"_s << request << u"ctr"_s;
    // Refused: only the connect phase was measured.
    QTest::newRow("refused") << u"127.0.0.1"_s
                             << QStringLiteral("https://{}:%1/").arg(TlsTestServer::unusedPort()) << 2.0 << 0
                             << u"ConnectionRefused"_s << connect << u"c"_s;
    QTest::newRow("certificate refused")
        << u"127.0.0.1"_s << tmpl(Endpoint::WrongHost) << 2.0 << 0 << u"CertificateError"_s << tls << u"ct"_s;
    QTest::newRow("closed in handshake") << u"127.0.0.1"_s << tmpl(Endpoint::CloseInHandshake) << 2.0 << 0
                                         << u"TLSHandshakeError"_s << tls << u"ct"_s;
    // The silent peer accepts TCP but never answers the handshake, so the 0.4 s limit runs out in
    // the TLS phase.
    QTest::newRow("handshake times out")
        << u"127.0.0.1"_s << tmpl(Endpoint::Silent) << 0.4 << 0 << u"Timeout"_s << tls << u"ct"_s;
    // Here the handshake completes, and the 1.5 s hold pushes the 0.4 s limit into the request
    // phase.
    QTest::newRow("response head times out")
        << u"127.0.0.1"_s << tmpl(Endpoint::Good) << 0.4 << 1500 << u"Timeout"_s << request << u"ctr"_s;
    QTest::newRow("no address") << u"localhost"_s << tmpl(Endpoint::Good) << 2.0 << 0 << u"InvalidAddress"_s
                                << setup << QString();
}

// Rows with an IPv6 address are skipped when the machine has no ::1.
void TestProbe::phases()
{
    QFETCH(QString, ip);
    QFETCH(QString, tmpl);
    QFETCH(double, timeout);
    QFETCH(int, delayMs);
    QFETCH(QString, kind);
    QFETCH(int, phase);
    QFETCH(QString, present);
    if (ip.contains(u':') && !server->hasIpv6())
        QSKIP("no IPv6 loopback");
    server->setResponseDelayMs(delayMs);

    QElapsedTimer clock;
    clock.start();
    const ProbeRecord r = probe_once_timed(ip, ProbeSettings{TlsTestServer::host(), tmpl, timeout});
    const double elapsed = double(clock.nsecsElapsed()) / 1e9;
    QCOMPARE(kindOf(r.outcome), kind);
    const ProbeTiming& t = r.timing;
    QCOMPARE(int(t.phase), phase);
    QCOMPARE(t.connect.has_value(), present.contains(u'c'));
    QCOMPARE(t.tls.has_value(), present.contains(u't'));
    QCOMPARE(t.request.has_value(), present.contains(u'r'));
    // The target address is recorded once setup has passed, and it equals the parsed ip.
    QCOMPARE(r.target.has_value(), phase != int(ProbePhase::Setup));
    if (r.target)
        QCOMPARE(*r.target, *IpAddress::fromString(ip));

    // Phases that were not measured count as zero in the sum.
    const double sum = t.connect.value_or(0) + t.tls.value_or(0) + t.request.value_or(0);
    for (const auto& p : {t.connect, t.tls, t.request})
        QVERIFY(!p || *p >= 0);
    if (kind.isEmpty()) {
        // The phases split the latency, from the same clock readings.
        QVERIFY2(std::abs(sum - std::get<double>(r.outcome)) < 1e-9,
                 qPrintable(u"%1 vs %2"_s.arg(sum).arg(std::get<double>(r.outcome))));
    } else if (kind == u"Timeout") {
        // A time-out's phases run up to the limit.
        QVERIFY2(sum >= timeout - 0.02 && sum < elapsed, qPrintable(QString::number(sum)));
    } else {
        // For other failures the measured phases need only fit inside the wall time taken.
        QVERIFY(sum <= elapsed);
    }
}

void TestProbe::phaseBoundaries()
{
    // The server holds its response back: that time is the request's, not the handshake's.
    server->setResponseDelayMs(200);
    const ProbeRecord r = probe_once_timed(u"127.0.0.1"_s, settings(Endpoint::Good));
    QVERIFY(isSuccess(r.outcome));
    // The 0.15 s bounds leave room below the 0.2 s hold, so a slow machine does not push handshake
    // time over them.
    QVERIFY2(*r.timing.request >= 0.2, qPrintable(QString::number(*r.timing.request)));
    QVERIFY2(*r.timing.tls < 0.15, qPrintable(QString::number(*r.timing.tls)));
    QVERIFY2(*r.timing.connect < 0.15, qPrintable(QString::number(*r.timing.connect)));
}

// TLS 1.2 ends the handshake the other way round: the client's Finished first, then the
// server's. OpenSSL's own server, held to TLS 1.2, behind the relay (30 ms per server
// flight) shows where the boundary falls: two flights in the handshake, one in the request.
void TestProbe::phasesOfTls12()
{
    const QString openssl = QStandardPaths::findExecutable(u"openssl"_s);
    if (openssl.isEmpty())
        QSKIP("openssl is not installed");
    if (const QString why = DelayRelay::unavailableReason(); !why.isEmpty())
        QSKIP(qPrintable(why));
    QTemporaryDir dir;
    const QString cert = dir.filePath(u"cert.pem"_s);
    const QString key = dir.filePath(u"key.pem"_s);
    QProcess req;
    // A fresh EC P-256 self-signed certificate for the tested name, valid for two days, is written
    // into the temporary folder.
    req.start(openssl, {u"req"_s, u"-x509"_s, u"-newkey"_s, u"ec"_s, u"-pkeyopt"_s,
                        u"ec_paramgen_curve:P-256"_s, u"-nodes"_s, u"-keyout"_s, key, u"-out"_s, cert,
                        u"-days"_s, u"2"_s, u"-subj"_s, u"/CN=translate.googleapis.com"_s, u"-addext"_s,
                        u"subjectAltName=DNS:translate.googleapis.com"_s});
    QVERIFY(req.waitForFinished(30000));
    QCOMPARE(req.exitCode(), 0);

    // s_server listens on a port from unusedPort.
    const quint16 port = TlsTestServer::unusedPort();
    QProcess tls12;
    // -tls1_2 holds the server to TLS 1.2. -www answers each request with a status page. -naccept
    // 20 ends the server after twenty connections.
    tls12.start(openssl, {u"s_server"_s, u"-accept"_s, u"127.0.0.1:%1"_s.arg(port), u"-cert"_s, cert,
                          u"-key"_s, key, u"-tls1_2"_s, u"-www"_s, u"-quiet"_s, u"-naccept"_s, u"20"_s});
    QVERIFY(tls12.waitForStarted(10000));
    // The destructor puts back the test server's CA and kills the OpenSSL server on every way out,
    // including a failed check that returns early.
    struct Restore
    {
        QString ca;
        QProcess& p;
        ~Restore()
        {
            setExtraTrustedCaFileForTesting(ca);
            p.kill();
            p.waitForFinished(5000);
        }
    } restore{server->caFile(), tls12};
    // Only the new self-signed certificate is trusted while this test runs.
    setExtraTrustedCaFileForTesting(cert);
    const auto tmpl = [](quint16 p) { return u"https://{}:%1/"_s.arg(p); };

    ProbeDiagnosis direct;
    // The server may not be listening right after start, so the diagnosis is repeated until its
    // probe succeeds or ten seconds pass.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            run_diagnosis(u"127.0.0.1"_s, ProbeSettings{TlsTestServer::host(), tmpl(port), 2.0}, 1,
                          [&](const ProbeDiagnosis& d) { direct = d; });
            return isSuccess(direct.probe.outcome);
        }(),
        10000);
    QVERIFY(direct.tls);
    QCOMPARE(direct.tls->version, u"TLSv1.2"_s);
    const ProbeTiming& t = direct.probe.timing;
    QCOMPARE(int(t.phase), int(ProbePhase::Request));
    QVERIFY(t.connect && t.tls && t.request);
    // The three phases add up to the latency, as they do against the test server.
    QVERIFY(std::abs(*t.connect + *t.tls + *t.request - std::get<double>(direct.probe.outcome)) < 1e-9);

    DelayRelay relay;
    // Each leg through the relay waits 100 ms: a handshake that ends at the second
    // Finished takes two legs, the request one; a wide delay keeps a loaded machine's
    // noise well inside the margins.
    QVERIFY2(relay.start(port, 100), qPrintable(relay.error()));
    // A 3 s limit leaves room for the relay's added delays.
    const ProbeRecord r =
        probe_once_timed(u"127.0.0.1"_s, ProbeSettings{TlsTestServer::host(), tmpl(relay.port()), 3.0});
    QVERIFY2(isSuccess(r.outcome), qPrintable(messageOf(r.outcome)));
    QVERIFY2(*r.timing.tls >= 0.2 && *r.timing.request >= 0.1 && *r.timing.request < 0.2,
             qPrintable(u"%1 %2"_s.arg(*r.timing.tls).arg(*r.timing.request)));
}

// nameMatches and verification describe the certificate whatever the outcome. notAfterYear 0 means
// only that the certificate is still valid now.
void TestProbe::diagnosis_data()
{
    QTest::addColumn<int>("endpoint");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("kind"); // empty: success
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("names");
    QTest::addColumn<bool>("nameMatches");
    QTest::addColumn<QString>("verification");
    QTest::addColumn<int>("notAfterYear"); // 0: some time after now
    QTest::addColumn<int>("status");       // 0: none read

    const QString element = u"/translate_a/element.js"_s;
    const QString good = u"DNS:translate.googleapis.com,DNS:translate.google.com"_s;
    // The Good leaf also names a.test and b.test besides the two hosts.
    const QString goodLeaf = good + u",DNS:a.test,DNS:b.test"_s;
    const QString cn = u"CN=translate.googleapis.com,O=Pinglark tests"_s;
    QTest::newRow("good") << int(Endpoint::Good) << element << QString() << cn << goodLeaf << true << u"ok"_s
                          << 0 << 200;
    // A 404 still reports the TLS facts, the certificate facts and the status.
    QTest::newRow("error status keeps the facts")
        << int(Endpoint::Good) << u"/missing"_s << u"HTTPStatusError"_s << cn << goodLeaf << true << u"ok"_s
        << 0 << 404;
    QTest::newRow("another name") << int(Endpoint::WrongHost) << element << u"CertificateError"_s
                                  << u"CN=wrong-host.test,O=Pinglark tests"_s << u"DNS:wrong-host.test"_s
                                  << false << u"hostname mismatch"_s << 0 << 0;
    QTest::newRow("expired") << int(Endpoint::Expired) << element << u"CertificateError"_s << cn << good
                             << true << u"certificate has expired"_s << 2020 << 0;
    QTest::newRow("self-signed") << int(Endpoint::SelfSigned) << element << u"CertificateError"_s << cn
                                 << good << true << u"self-signed certificate"_s << 0 << 0;
    // Plain HTTP has no TLS or certificate facts, only the status.
    QTest::newRow("plain http") << int(Endpoint::Plain) << element << QString() << QString() << QString()
                                << false << QString() << 0 << 200;
}

// run_diagnosis is asked for two attempts and calls back once for each; the checks use the last
// one.
void TestProbe::diagnosis()
{
    QFETCH(int, endpoint);
    QFETCH(QString, path);
    QFETCH(QString, kind);
    QFETCH(QString, subject);
    QFETCH(QString, names);
    QFETCH(bool, nameMatches);
    QFETCH(QString, verification);
    QFETCH(int, notAfterYear);
    QFETCH(int, status);

    QList<ProbeDiagnosis> attempts;
    run_diagnosis(u"127.0.0.1"_s, settings(Endpoint(endpoint), path), 2,
                  [&](const ProbeDiagnosis& d) { attempts << d; });
    QCOMPARE(attempts.size(), 2);
    const ProbeDiagnosis& d = attempts.last();
    QCOMPARE(kindOf(d.probe.outcome), kind);
    QCOMPARE(d.httpStatus.value_or(0), status);
    // When a status was read, the server's Server header is reported as well.
    if (status)
        QCOMPARE(d.server.value_or(QString()), u"pinglark-test"_s);
    if (Endpoint(endpoint) == Endpoint::Plain) {
        QVERIFY(!d.tls && !d.certificate);
        return;
    }
    QVERIFY(d.tls);
    // Either TLS 1.3 or TLS 1.2 passes, whichever the two ends agree on.
    QVERIFY2(d.tls->version == u"TLSv1.3" || d.tls->version == u"TLSv1.2", qPrintable(d.tls->version));
    // Any of three forms of cipher name passes: a TLS_ prefix, or a name containing AES or CHACHA.
    QVERIFY(d.tls->cipher.startsWith(u"TLS_") || d.tls->cipher.contains(u"AES") ||
            d.tls->cipher.contains(u"CHACHA"));
    QVERIFY(!d.tls->group.isEmpty());
    QVERIFY(d.certificate);
    const CertificateFacts& c = *d.certificate;
    QCOMPARE(c.subject, subject);
    QCOMPARE(c.altNames.join(u','), names);
    QCOMPARE(c.nameMatches, nameMatches);
    QCOMPARE(c.verification, verification);
    QVERIFY(c.notBefore.isValid() && c.notBefore < c.notAfter);
    if (notAfterYear)
        QCOMPARE(c.notAfter.date().year(), notAfterYear);
    else
        QVERIFY(c.notAfter > QDateTime::currentDateTimeUtc());
    // A self-signed certificate is its own issuer; the others are issued by the test CA.
    if (Endpoint(endpoint) == Endpoint::SelfSigned)
        QCOMPARE(c.issuer, c.subject);
    else
        QCOMPARE(c.issuer, u"CN=Pinglark Test CA,O=Pinglark tests"_s);
}

// Each listed address gets one report, available or unavailable, each time it appears in the list.
// An address stops after its first failure.
void TestProbe::speedtestReportsEachAddressOnce()
{
    // Dropped addresses fail in the handshake.
    server->setDroppedAddresses({u"127.0.0.2"_s});
    SpeedtestParams p;
    p.ips = {u"127.0.0.1"_s, u"127.0.0.2"_s, u"127.0.0.3"_s, u"no-address"_s, u"127.0.0.1"_s};
    p.probe = settings(Endpoint::Good);
    p.repeat = 2;
    p.num_workers = 3;
    p.success_pause = 0.05;
    p.warmup = 0;
    std::map<QString, int> calls;
    QList<double> means;
    std::map<QString, QString> reasons;
    run_speedtest(p, sinkOf(
                         [&](const QString& ip, double mean) {
                             ++calls[ip];
                             means << mean;
                         },
                         [&](const QString& ip, const QString& kind) {
                             ++calls[ip];
                             reasons[ip] = kind;
                         }));
    QCOMPARE(calls[u"127.0.0.1"_s], 2); // listed twice, reported twice
    QCOMPARE(calls[u"127.0.0.2"_s], 1);
    QCOMPARE(calls[u"127.0.0.3"_s], 1);
    QCOMPARE(calls[u"no-address"_s], 1);
    QCOMPARE(means.size(), 3);
    for (double m : means)
        QVERIFY(m > 0 && m < 2.0);
    QCOMPARE(reasons[u"127.0.0.2"_s], u"TLSHandshakeError"_s);
    QCOMPARE(reasons[u"no-address"_s], u"InvalidAddress"_s);
    // Two probes for each passing address and one for the failing one: one connection each.
    QTRY_COMPARE(server->acceptedTotal(), 3 * 2 + 1);
}

void TestProbe::speedtestKeepGoing_data()
{
    QTest::addColumn<bool>("keepGoing");
    QTest::newRow("a failure ends the address") << false;
    QTest::newRow("kept going") << true;
}

void TestProbe::speedtestKeepGoing()
{
    QFETCH(bool, keepGoing);
    // The second of three probes of 127.0.0.5 fails: its connection is dropped only then.
    const QString flaky = u"127.0.0.5"_s;
    SpeedtestParams p;
    p.ips = {u"127.0.0.4"_s, flaky};
    p.probe = settings(Endpoint::Good);
    p.repeat = 3;
    p.num_workers = 2;
    p.success_pause = 0.02;
    p.warmup = 0;
    p.keep_going = keepGoing;
    SpeedtestSink sink;
    int flakyProbes = 0;
    // probeDone runs after each probe. After the flaky address's first probe it is dropped, and
    // after its second it is restored, so exactly its second probe fails.
    sink.probeDone = [&](const QString& ip, const ProbeRecord&) {
        if (ip == flaky)
            server->setDroppedAddresses(++flakyProbes == 1 ? QStringList{flaky} : QStringList());
    };
    std::map<QString, QList<ProbeRecord>> done;
    std::map<QString, std::optional<double>> means;
    // addressDone carries every probe record of an address and its mean, which is empty when any
    // probe failed.
    sink.addressDone = [&](std::size_t, const QString& ip, const QList<ProbeRecord>& probes,
                           std::optional<double> mean) {
        done[ip] = probes;
        means[ip] = mean;
    };
    QStringList available;
    QStringList unavailable;
    sink.foundAvailable = [&](const QString& ip, double) { available << ip; };
    sink.foundUnavailable = [&](const QString& ip, const QString& kind) { unavailable << ip + u' ' + kind; };
    run_speedtest(p, sink);

    QCOMPARE(available, QStringList{u"127.0.0.4"_s});
    QCOMPARE(done[u"127.0.0.4"_s].size(), 3);
    // Still unavailable, with its first failure; kept going, it also had its third probe.
    QCOMPARE(unavailable, QStringList{flaky + u" TLSHandshakeError"_s});
    // A failed address has no mean, even when its other probes passed.
    QCOMPARE(means[flaky], std::nullopt);
    const QList<ProbeRecord>& probes = done[flaky];
    QCOMPARE(probes.size(), keepGoing ? 3 : 2);
    QCOMPARE(flakyProbes, probes.size());
    QVERIFY(isSuccess(probes[0].outcome));
    // The failed probe stopped in the TLS phase.
    QCOMPARE(int(probes[1].timing.phase), int(ProbePhase::Tls));
    if (keepGoing)
        QVERIFY(isSuccess(probes[2].outcome));
    // Three connections for the steady address, plus one for each flaky probe.
    QTRY_COMPARE(server->acceptedTotal(), 3 + probes.size());
}

// Each answer is held 100 ms and there are two workers, so six addresses take three rounds. The
// server never sees more than two requests at once.
void TestProbe::speedtestBoundsConcurrencyAndKeepsOrder()
{
    server->setResponseDelayMs(100);
    SpeedtestParams p;
    p.ips = loopbackRange(1, 6);
    p.probe = settings(Endpoint::Good);
    p.repeat = 1;
    p.num_workers = 2;
    p.success_pause = 0;
    p.warmup = 0;
    QStringList order;
    QElapsedTimer clock;
    clock.start();
    run_speedtest(p, sinkOf([&](const QString& ip, double) { order << ip; }));
    QCOMPARE(order.size(), 6);
    QVERIFY2(server->maxConcurrent() <= 2, qPrintable(QString::number(server->maxConcurrent())));
    QVERIFY(clock.elapsed() >= 290); // three rounds of two
    // One worker: addresses are taken strictly in list order.
    order.clear();
    p.num_workers = 1;
    server->setResponseDelayMs(0);
    run_speedtest(p, sinkOf([&](const QString& ip, double) { order << ip; }));
    QCOMPARE(order, p.ips);
}

void TestProbe::speedtestWarmupSpreadsStarts()
{
    // Four workers and a 0.5 s limit: a pause of 2 x 0.5 / 4 s after each of the first four
    // starts, the last one included.
    SpeedtestParams p;
    p.ips = loopbackRange(1, 4);
    // The 0.5 s limit sets the warm-up pauses at 0.25 s each.
    p.probe = settings(Endpoint::Good, u"/translate_a/element.js"_s, 0.5);
    p.repeat = 1;
    p.num_workers = 4;
    p.success_pause = 0;
    QElapsedTimer clock;
    clock.start();
    int ok = 0;
    run_speedtest(p, sinkOf([&](const QString&, double) { ++ok; }));
    QCOMPARE(ok, 4);
    // Four pauses of 0.25 s add up to 1 s; 980 ms allows for timer rounding.
    QVERIFY2(clock.elapsed() >= 980 && clock.elapsed() < 2500, qPrintable(QString::number(clock.elapsed())));
}

// repeat 0 and num_workers 0 are raised to at least one, so each address still gets one probe.
void TestProbe::speedtestClampsSettingsAndSurvivesBadTemplate()
{
    SpeedtestParams p;
    p.ips = loopbackRange(1, 3);
    p.probe = settings(Endpoint::Good);
    p.repeat = 0;
    p.num_workers = 0;
    p.success_pause = 0;
    p.warmup = 0;
    int ok = 0;
    run_speedtest(p, sinkOf([&](const QString&, double) { ++ok; }));
    QCOMPARE(ok, 3);
    QTRY_COMPARE(server->acceptedTotal(), 3);

    server->resetCounters();
    // A bad template fails every address as InvalidTemplate before any connection, and the run
    // still ends normally.
    p.probe.request_format = u"https://{}/{}"_s;
    QStringList kinds;
    run_speedtest(p, sinkOf({}, [&](const QString&, const QString& kind) { kinds << kind; }));
    QCOMPARE(kinds, QStringList(3, u"InvalidTemplate"_s));
    QCOMPARE(server->acceptedTotal(), 0);
}

// Two workers, 50 addresses, three probes each and 0.2 s pauses after each success make a long
// run; the stop must end it early.
void TestProbe::speedtestStopsWhenAsked()
{
    std::atomic<bool> stop{false};
    SpeedtestParams p;
    p.ips = loopbackRange(1, 50);
    p.probe = settings(Endpoint::Good);
    p.repeat = 3;
    p.num_workers = 2;
    p.success_pause = 0.2;
    p.warmup = 0;
    p.stop = &stop;
    std::atomic<int> calls{0};
    QElapsedTimer clock;
    clock.start();
    std::thread runner([&] {
        run_speedtest(p, sinkOf([&](const QString&, double) { ++calls; },
                                [&](const QString&, const QString&) { ++calls; }));
    });
    // The stop comes 300 ms in, while the first addresses are still in their pauses.
    QTest::qWait(300);
    stop = true;
    runner.join();
    // Without the stop this run takes about 15 s.
    QVERIFY2(clock.elapsed() < 1500, qPrintable(QString::number(clock.elapsed())));
    // Fewer than all 50 addresses were reported.
    QVERIFY(calls.load() < 50);

    // Stopped before it starts: no probe, no callback.
    calls = 0;
    server->resetCounters();
    // stop is still true here.
    run_speedtest(p, sinkOf([&](const QString&, double) { ++calls; },
                            [&](const QString&, const QString&) { ++calls; }));
    QCOMPARE(calls.load(), 0);
    QCOMPARE(server->acceptedTotal(), 0);
}

// The owner going away (a window closing, Ctrl-C) must not wait for probes under way: with
// a peer that never answers and a 10 s limit, the run ends at once, and the aborted
// probes are not reported as failures.
void TestProbe::speedtestStopAbortsProbesUnderWay()
{
    std::atomic<bool> stop{false};
    SpeedtestParams p;
    p.ips = loopbackRange(1, 6);
    p.probe = settings(Endpoint::Silent, u"/"_s, 10.0);
    p.repeat = 3;
    p.num_workers = 3;
    p.warmup = 0;
    p.stop = &stop;
    std::atomic<int> calls{0};
    // Ready once each of the three workers has a connection waiting on the silent peer.
    const qint64 ms = stopWhen(
        stop, [&] { return server->accepted(Endpoint::Silent) >= 3; },
        [&] {
            run_speedtest(p, sinkOf([&](const QString&, double) { ++calls; },
                                    [&](const QString&, const QString&) { ++calls; }));
        });
    qInfo("speed test returned %lld ms after the stop", ms);
    QVERIFY2(ms < 1500, qPrintable(QString::number(ms)));
    QCOMPARE(calls.load(), 0);
    // No further connection was opened after the stop.
    QCOMPARE(server->accepted(Endpoint::Silent), 3);
}

// An address whose probes have all answered is reported even when the stop comes during
// its last pause: Ctrl-C prints what has finished.
void TestProbe::speedtestStopKeepsAnsweredAddress()
{
    std::atomic<bool> stop{false};
    SpeedtestParams p;
    p.ips = {u"127.0.0.1"_s};
    p.probe = settings(Endpoint::Good);
    p.repeat = 1;
    p.num_workers = 1;
    // A 10 s pause follows the single probe, and the stop lands inside it.
    p.success_pause = 10;
    p.warmup = 0;
    p.stop = &stop;
    QStringList passed;
    const qint64 ms = stopWhen(
        stop,
        [&] {
            if (server->requests() < 1)
                return false;
            QTest::qWait(300); // the answer is in, the pause has begun
            return true;
        },
        [&] { run_speedtest(p, sinkOf([&](const QString& ip, double) { passed << ip; })); });
    QVERIFY2(ms < 1500, qPrintable(QString::number(ms)));
    QCOMPARE(passed, QStringList{u"127.0.0.1"_s});
}

void TestProbe::speedtestStopsAtEnough_data()
{
    QTest::addColumn<int>("enough");
    QTest::addColumn<int>("workers");
    QTest::addColumn<bool>("reached");
    // One address at a time: exactly the addresses up to the fifth pass are tested.
    QTest::newRow("one at a time") << 5 << 1 << true;
    // The address still under way when the fifth passes is finished, and may pass too.
    QTest::newRow("two at a time") << 5 << 2 << true;
    // 100 is more than the 28 addresses that can pass, so the whole list is run and the target is
    // never reached.
    QTest::newRow("more than the list holds") << 100 << 4 << false;
}

// A speed test that only needs a few good addresses starts no further address once that
// many have passed; every address it started is reported.
void TestProbe::speedtestStopsAtEnough()
{
    QFETCH(int, enough);
    QFETCH(int, workers);
    QFETCH(bool, reached);
    // The second and fourth addresses fail.
    server->setDroppedAddresses({u"127.0.9.2"_s, u"127.0.9.4"_s});
    SpeedtestParams p;
    p.ips = loopbackRange(1, 30);
    p.probe = settings(Endpoint::Good);
    p.repeat = 2;
    p.num_workers = workers;
    p.success_pause = 0;
    p.warmup = 0;
    // enough is counted in passing addresses, not in probes.
    p.enough = enough;
    int passed = 0;
    int failed = 0;
    const SpeedtestStats stats = run_speedtest(p, sinkOf([&](const QString&, double) { ++passed; },
                                                         [&](const QString&, const QString&) { ++failed; }));
    QCOMPARE(stats.enough_found, reached);
    QCOMPARE(std::size_t(passed), stats.passed);
    // Every started address is reported once, passing or failing.
    QCOMPARE(std::size_t(passed + failed), stats.started);
    // Both failing addresses come before the fifth pass, so they are always started.
    QCOMPARE(failed, 2);
    if (!reached) {
        QCOMPARE(passed, 28);
        return;
    }
    QVERIFY2(passed >= enough && passed <= enough + workers - 1, qPrintable(QString::number(passed)));
    // With one worker, addresses 1 to 7 are started: 2 and 4 fail, and 1, 3, 5, 6 and 7 make the
    // fifth pass, so started is 5 + 2 = 7.
    if (workers == 1)
        QCOMPARE(stats.started, std::size_t(enough + 2));
    // Nothing beyond the addresses reported was probed: two probes each, one per failure.
    QCOMPARE(server->acceptedTotal(), passed * 2 + failed);
}

// The source runs dry after 20 addresses, one of which is dropped, so 19 are found. running is
// cleared when the scan ends.
void TestProbe::scanExhaustsSource()
{
    server->setDroppedAddresses({u"127.0.9.5"_s});
    const QStringList ips = loopbackRange(1, 20);
    std::atomic<bool> running{true};
    ScanParams p;
    p.probe = settings(Endpoint::Good, u"/translate_a/element.js"_s, 0.5);
    // max_ips of 100 is above the 19 found, so the source, not the limit, ends the scan.
    p.max_ips = 100;
    p.num_workers = 4;
    p.warmup = 0;
    QStringList found;
    QElapsedTimer clock;
    clock.start();
    const ScanStats stats =
        run_scan(sourceOf(ips), p, running, scanSinkOf([&](const QString& ip, double) { found << ip; }));
    QCOMPARE(stats.scanned, 20u);
    QCOMPARE(stats.found, 19u);
    QCOMPARE(found.size(), 19);
    QVERIFY(!found.contains(u"127.0.9.5"_s));
    QVERIFY(!running.load());
    QVERIFY(clock.elapsed() >= 490);           // the monitor's first wait runs to its end
    QTRY_COMPARE(server->acceptedTotal(), 20); // one connection per probe
}

void TestProbe::scanReportsProgressOfEveryProbe()
{
    // Lasts well over the 0.3 s limit, so the last monitor pass sees every probe.
    server->setResponseDelayMs(60);
    std::atomic<bool> running{true};
    ScanParams p;
    p.probe = settings(Endpoint::Good, u"/translate_a/element.js"_s, 0.3);
    p.max_ips = 1000;
    p.num_workers = 3;
    p.warmup = 0;
    QList<int> reports;
    QList<qint64> when;
    QElapsedTimer clock;
    clock.start();
    const ScanStats stats =
        run_scan(sourceOf(loopbackRange(1, 40)), p, running, ScanSink{{}, [&](int n) {
                                                                          reports << n;
                                                                          when << clock.elapsed();
                                                                      }});
    QCOMPARE(stats.scanned, 40u);
    int sum = 0;
    for (int n : reports)
        sum += n;
    // Progress reports count the probes finished since the last report, so together they add up to
    // the 40 scanned.
    QCOMPARE(sum, 40);
    QVERIFY(!reports.isEmpty() && when.first() >= 290);
    for (qsizetype i = 1; i < when.size(); ++i)
        QVERIFY(when[i] - when[i - 1] >= 190); // at most five reports a second
}

// max_ips limits found addresses. Once three are found no more are taken, but probes already under
// way still report.
void TestProbe::scanStopsAtLimit()
{
    server->setResponseDelayMs(20);
    std::atomic<bool> running{true};
    ScanParams p;
    p.probe = settings(Endpoint::Good, u"/translate_a/element.js"_s, 1.0);
    p.max_ips = 3;
    p.num_workers = 4;
    p.warmup = 0;
    int pulled = 0;
    int reported = 0;
    const ScanStats stats = run_scan(sourceOf(loopbackRange(1, 200), &pulled), p, running,
                                     scanSinkOf([&](const QString&, double) { ++reported; }));
    QVERIFY(stats.found >= 3);
    QCOMPARE(std::uint64_t(reported), stats.found); // answers beyond the limit are still reported
    // The bound of three found plus 3 × 4 leaves room for the probes queued and under way across
    // four workers when the limit is met.
    QVERIFY2(stats.scanned <= 3 + 3 * 4, qPrintable(QString::number(stats.scanned)));
    QCOMPARE(std::uint64_t(pulled), stats.scanned + 1); // the address that met the limit is dropped
    QTRY_COMPARE(server->acceptedTotal(), int(stats.scanned));
}

void TestProbe::scanCancelCompletesQueuedProbes()
{
    server->setResponseDelayMs(30);
    std::atomic<bool> running{true};
    ScanParams p;
    p.probe = settings(Endpoint::Good, u"/translate_a/element.js"_s, 1.0);
    p.max_ips = 1000;
    p.num_workers = 4;
    p.warmup = 0;
    int pulled = 0;
    int reported = 0;
    const ScanStats stats = run_scan(sourceOf(loopbackRange(1, 250), &pulled), p, running,
                                     ScanSink{[&](const QString&, double) {
                                                  // Clearing running is the user's cancel: the scan
                                                  // takes no more addresses but finishes and reports
                                                  // those already queued.
                                                  if (++reported == 10)
                                                      running = false;
                                              },
                                              {}});
    // Everything that entered the queue was probed and reported; nothing more.
    QCOMPARE(std::uint64_t(reported), stats.scanned);
    QCOMPARE(std::uint64_t(pulled), stats.scanned + 1);
    // At least the ten reported, plus at most the 3 × 4 queued or under way when the cancel came.
    QVERIFY(stats.scanned >= 10 && stats.scanned <= 10 + 3 * 4);
}

// A scan whose running flag is already false returns quickly, without probing or connecting.
void TestProbe::scanCancelledBeforeStart()
{
    std::atomic<bool> running{false};
    ScanParams p;
    p.probe = settings(Endpoint::Good, u"/translate_a/element.js"_s, 0.3);
    p.num_workers = 8;
    QElapsedTimer clock;
    clock.start();
    const ScanStats stats = run_scan(sourceOf(loopbackRange(1, 50)), p, running, ScanSink{});
    QCOMPARE(stats.scanned, 0u);
    QVERIFY(clock.elapsed() < 1500);
    QCOMPARE(server->acceptedTotal(), 0);
}

// Every address fails as InvalidTemplate without connecting. Failures do not count toward max_ips,
// so all 30 are scanned.
void TestProbe::scanBadTemplateCountsFailures()
{
    std::atomic<bool> running{true};
    ScanParams p;
    p.probe = ProbeSettings{TlsTestServer::host(), u"https://{}/{}"_s, 0.3};
    p.max_ips = 5;
    p.num_workers = 2;
    p.warmup = 0;
    QElapsedTimer clock;
    clock.start();
    const ScanStats stats = run_scan(sourceOf(loopbackRange(1, 30)), p, running, ScanSink{});
    QCOMPARE(stats.scanned, 30u);
    QCOMPARE(stats.found, 0u);
    QVERIFY(clock.elapsed() < 2000);
    QCOMPARE(server->acceptedTotal(), 0);
}

// The owner's stop ends a scan at once: probes under way are aborted, the queue is dropped
// and the monitor's first wait (the 10 s limit) is cut short.
void TestProbe::scanStopAbortsProbesUnderWay()
{
    std::atomic<bool> running{true};
    std::atomic<bool> stop{false};
    ScanParams p;
    p.probe = settings(Endpoint::Silent, u"/"_s, 10.0);
    p.max_ips = 1000;
    p.num_workers = 4;
    p.warmup = 0;
    p.stop = &stop;
    int reported = 0;
    ScanStats stats;
    // Ready once each of the four workers has a silent connection open.
    const qint64 ms = stopWhen(
        stop, [&] { return server->accepted(Endpoint::Silent) >= 4; },
        [&] {
            stats =
                run_scan(sourceOf(loopbackRange(1, 100)), p, running,
                         scanSinkOf([&](const QString&, double) { ++reported; }, [&](int) { ++reported; }));
        });
    qInfo("scan returned %lld ms after the stop", ms);
    QVERIFY2(ms < 1500, qPrintable(QString::number(ms)));
    // Neither callback ran: the progress callback also adds to reported, so not even a progress
    // report came.
    QCOMPARE(reported, 0);
    // Aborted probes do not count as scanned.
    QCOMPARE(stats.scanned, 0u);
    QVERIFY(!running.load());
    QCOMPARE(server->accepted(Endpoint::Silent), 4);
}

// The user's cancel is not the owner's stop: the probes in flight when it comes still run
// to their answers and are reported.
void TestProbe::scanCancelReportsProbesInFlight()
{
    // The 700 ms hold keeps three requests in flight long enough for the cancel to come while they
    // wait.
    server->setResponseDelayMs(700);
    std::atomic<bool> running{true};
    ScanParams p;
    p.probe = settings(Endpoint::Good, u"/translate_a/element.js"_s, 2.0);
    p.max_ips = 1000;
    p.num_workers = 3;
    p.warmup = 0;
    QStringList found;
    ScanStats stats;
    std::thread runner([&] {
        stats = run_scan(sourceOf(loopbackRange(1, 100)), p, running,
                         scanSinkOf([&](const QString& ip, double) { found << ip; }));
    });
    QElapsedTimer wait;
    wait.start();
    // Waits until every worker has a request at the server, so inFlight should be three.
    while (server->activeRequests() < 3 && wait.elapsed() < 10000)
        QTest::qWait(10);
    const int inFlight = server->activeRequests();
    running = false;
    runner.join();
    QCOMPARE(inFlight, 3);
    QVERIFY(stats.scanned >= 3);
    // Every scanned address was found: the answers in flight were reported, not dropped.
    QCOMPARE(stats.found, stats.scanned);
    QCOMPARE(found.size(), qsizetype(stats.scanned));
}

// Ready once the first attempt's connection is accepted. After the stop, the checker returns
// without reporting the aborted attempt.
void TestProbe::checkerStopAbortsAttemptUnderWay()
{
    std::atomic<bool> stop{false};
    QList<ProbeOutcome> outcomes;
    const qint64 ms = stopWhen(
        stop, [&] { return server->accepted(Endpoint::Silent) >= 1; },
        [&] {
            run_checker(
                u"127.0.0.1"_s, settings(Endpoint::Silent, u"/"_s, 10.0), 5,
                [&](const ProbeOutcome& o) { outcomes << o; }, &stop);
        });
    qInfo("checker returned %lld ms after the stop", ms);
    QVERIFY2(ms < 1500, qPrintable(QString::number(ms)));
    QVERIFY(outcomes.isEmpty());
}

// run_checker probes one address the given number of times, one attempt at a time, and calls back
// after each.
void TestProbe::checkerRepeatsSequentially()
{
    server->setDroppedAddresses({u"127.0.0.9"_s});
    QList<ProbeOutcome> outcomes;
    QElapsedTimer clock;
    clock.start();
    run_checker(u"127.0.0.1"_s, settings(Endpoint::Good), 3, [&](const ProbeOutcome& o) { outcomes << o; });
    QCOMPARE(outcomes.size(), 3);
    for (const auto& o : outcomes)
        QVERIFY(isSuccess(o));
    QVERIFY(clock.elapsed() >= 150); // 0.05 s after each attempt, the last too
    QVERIFY(server->maxConcurrent() <= 1);

    outcomes.clear();
    // Against a dropped address every attempt is reported, not only the first failure.
    run_checker(u"127.0.0.9"_s, settings(Endpoint::Good), 2, [&](const ProbeOutcome& o) { outcomes << o; });
    QCOMPARE(outcomes.size(), 2);
    QCOMPARE(kindOf(outcomes[0]), u"TLSHandshakeError"_s);

    outcomes.clear();
    // A stray "{" makes the template invalid; each attempt is still reported, as InvalidTemplate.
    run_checker(u"127.0.0.1"_s, ProbeSettings{TlsTestServer::host(), u"https://{}/{"_s, 1.0}, 2,
                [&](const ProbeOutcome& o) { outcomes << o; });
    QCOMPARE(outcomes.size(), 2);
    QCOMPARE(kindOf(outcomes[1]), u"InvalidTemplate"_s);
}

void TestProbe::workerThreadsEmitResults()
{
    // The results are taken the way the window takes them: queued to this thread (a
    // QSignalSpy would record them on the worker's thread, racing with the checks here).
    server->setDroppedAddresses({u"127.0.0.2"_s});
    const ProbeSettings s = settings(Endpoint::Good, u"/translate_a/element.js"_s, 1.0);
    // The test object is the parent. The thread is deleted explicitly at the end, once it has
    // finished.
    auto* speed =
        new SpeedtestThread(this, {u"127.0.0.1"_s, u"127.0.0.2"_s}, s.host, s.request_format, 0.5, 1, 2);
    QStringList available;
    QStringList unavailable;
    bool speedDone = false;
    // Giving this as the context makes each signal a queued call run on this thread while
    // QTRY_VERIFY spins the event loop.
    connect(speed, &SpeedtestThread::foundAvailable, this,
            [&](const QString& ip, double) { available << ip; });
    connect(speed, &SpeedtestThread::foundUnavailable, this,
            [&](const QString& ip, const QString& kind) { unavailable << ip + u' ' + kind; });
    connect(speed, &QThread::finished, this, [&] { speedDone = true; });
    speed->start();
    QTRY_VERIFY_WITH_TIMEOUT(speedDone, 10000);
    QCOMPARE(available, QStringList{u"127.0.0.1"_s});
    QCOMPARE(unavailable, QStringList{u"127.0.0.2 TLSHandshakeError"_s});

    // Against the dropped address the debug run gives no success and two fails, the first one a
    // handshake error.
    auto* debug = new DebugThread(this, u"127.0.0.2"_s, s.host, s.request_format, 1.0, 2);
    int successes = 0;
    QStringList fails;
    bool debugDone = false;
    connect(debug, &DebugThread::success, this, [&] { ++successes; });
    connect(debug, &DebugThread::fail, this, [&](const QString& kind, const QString&) { fails << kind; });
    connect(debug, &QThread::finished, this, [&] { debugDone = true; });
    debug->start();
    QTRY_VERIFY_WITH_TIMEOUT(debugDone, 10000);
    QCOMPARE(successes, 0);
    QCOMPARE(fails.size(), 2);
    QCOMPARE(fails.at(0), u"TLSHandshakeError"_s);
    // Both threads have finished before they are deleted.
    delete speed;
    delete debug;
}

QTEST_GUILESS_MAIN(TestProbe)
#include "tst_probe.moc"
