// The check of every host name on the address it is to be pinned to (PinCheck), and the
// choice of the address among a speed test's passing ones (PinChoice), against the loopback
// TLS server: its Good certificate names the tested host and translate.google.com but not
// translate-pa.googleapis.com, AllNames names all of them.
#include "TlsTestServer.h"
#include "probe/PinCheck.h"
#include "probe/PinChoice.h"
#include "settings/HostSet.h"
#include "settings/constants.h"

#include <QElapsedTimer>
#include <QTest>

#include <atomic>
#include <thread>

using namespace Qt::StringLiterals;
using Endpoint = TlsTestServer::Endpoint;

namespace {

// The rows treat kTested as the host the settings themselves carry, the one held to the template's
// path. kPa and kSite are further names a pinned address may also have to serve.
const QString kTested = u"translate.googleapis.com"_s;
const QString kPa = u"translate-pa.googleapis.com"_s;
const QString kSite = u"translate.google.com"_s;

// Passing a null Name, or a Name with no failure, gives an empty string, so a passing name reads
// as having no kind.
QString kindOf(const PinCheck::Name* name)
{
    return name && name->failure ? name->failure->kind : QString();
}

} // namespace

// Every test in the case talks to one loopback TLS server that lives for the whole case. init
// clears its request counters and dropped addresses, so a row counts only its own requests.
class TestPinCheck : public QObject
{
    Q_OBJECT

    std::unique_ptr<TlsTestServer> server;

    // Builds the settings for one endpoint: the server's host, the server's URL template for that
    // endpoint and path, and a limit in seconds. The limit defaults to 5 s, well above a loopback
    // answer.
    ProbeSettings settings(Endpoint e, const QString& path = u"/translate_a/element.js"_s,
                           double timeout = 5) const
    {
        return ProbeSettings{TlsTestServer::host(), server->urlTemplate(e, path), timeout};
    }

private slots:
    // The server's CA file is handed to the probe code as an extra trusted CA, so the Good
    // certificate verifies. isValid stops the case early if the server could not start.
    void initTestCase()
    {
        server = std::make_unique<TlsTestServer>();
        QVERIFY(server->isValid());
        setExtraTrustedCaFileForTesting(server->caFile());
    }

    // The extra CA is cleared before the server is destroyed, so no later code trusts a file that
    // belonged to it.
    void cleanupTestCase()
    {
        setExtraTrustedCaFileForTesting(QString());
        server.reset();
    }

    // Runs before every test function and every data row.
    void init()
    {
        server->resetCounters();
        server->setDroppedAddresses({});
    }

    // The endpoint travels as an int and is cast back in checkNames. failedKinds holds one
    // "host=kind" entry per failing name, in the order the hosts were asked.
    void checkNames_data()
    {
        QTest::addColumn<int>("endpoint");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("hosts");
        QTest::addColumn<QStringList>("passed");
        QTest::addColumn<QStringList>("failedKinds"); // "host=kind"

        const int good = int(Endpoint::Good);
        const QString element = u"/translate_a/element.js"_s;
        QTest::newRow("second name not in the certificate")
            << good << element << QStringList{kTested, kPa} << QStringList{kTested}
            << QStringList{kPa + u"=CertificateError"_s};
        QTest::newRow("both names in the certificate")
            << int(Endpoint::AllNames) << element << QStringList{kTested, kPa} << QStringList{kTested, kPa}
            << QStringList{};
        // The other name is asked for "/", which answers 404: that still counts.
        QTest::newRow("another served name whose root is 404")
            << good << element << QStringList{kSite, kTested} << QStringList{kSite, kTested} << QStringList{};
        // The tested host keeps the speed test's rule: its template path must answer below 400.
        QTest::newRow("tested host's template answers 404")
            << good << u"/missing"_s << QStringList{kTested, kSite} << QStringList{kSite}
            << QStringList{kTested + u"=HTTPStatusError"_s};
        // Upper case and a trailing dot still make this the tested host, so it is held to the
        // template path and fails on /missing. Its reported host keeps the text exactly as it was
        // given.
        QTest::newRow("tested host cased and dotted as a resolver would")
            << good << u"/missing"_s << QStringList{u"TRANSLATE.googleapis.com."_s} << QStringList{}
            << QStringList{u"TRANSLATE.googleapis.com.=HTTPStatusError"_s};
        // Neither name is on a certificate for another name, so both fail and nothing passes.
        QTest::newRow("a certificate for another name")
            << int(Endpoint::WrongHost) << element << QStringList{kTested, kSite} << QStringList{}
            << QStringList{kTested + u"=CertificateError"_s, kSite + u"=CertificateError"_s};
        // A peer that closes mid-handshake fails every name as a handshake error, not as a
        // certificate error.
        QTest::newRow("nothing answers the handshake")
            << int(Endpoint::CloseInHandshake) << element << QStringList{kTested, kPa} << QStringList{}
            << QStringList{kTested + u"=TLSHandshakeError"_s, kPa + u"=TLSHandshakeError"_s};
        // The largest named set, looked up through HostSet, must pass in full against the
        // certificate that names every host.
        QTest::newRow("every name of the largest set")
            << int(Endpoint::AllNames) << element << HostSet::named(u"site").value().hosts
            << HostSet::named(u"site").value().hosts << QStringList{};
    }

    // Checks four things: one Name per asked host in the same order, passed() listing the passing
    // hosts in that order, a positive latency and no failure on each passing name, and allPassed()
    // true exactly when no row expects a failure.
    void checkNames()
    {
        QFETCH(int, endpoint);
        QFETCH(QString, path);
        QFETCH(QStringList, hosts);
        QFETCH(QStringList, passed);
        QFETCH(QStringList, failedKinds);
        const PinCheck check = PinCheck::run(u"127.0.0.2"_s, hosts, settings(Endpoint(endpoint), path));
        QCOMPARE(check.ip, u"127.0.0.2"_s);
        QVERIFY(!check.stopped);
        QCOMPARE(check.names.size(), hosts.size());
        for (qsizetype i = 0; i < hosts.size(); ++i)
            QCOMPARE(check.names[i].host, hosts[i]); // in the order asked
        QCOMPARE(check.passed(), passed);
        // Builds the failing names in the same "host=kind" form as the data column, so order and
        // kind are compared in one step.
        QStringList kinds;
        for (const PinCheck::Name& n : check.names) {
            if (!n.passed)
                kinds << n.host + u'=' + kindOf(&n);
            else
                QVERIFY(n.latency > 0 && !n.failure);
        }
        QCOMPARE(kinds, failedKinds);
        QCOMPARE(check.allPassed(), failedKinds.isEmpty());
    }

    // Each name travels with its own server name and Host header; the tested host asks for
    // the template's path, another name for the root on the same port.
    void eachNameAsksAsItself_data()
    {
        // full says whether the name was checked with the template's full request, which applies
        // only to the tested host.
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("full");
        QTest::newRow("tested host") << kTested << u"/translate_a/element.js?x=1"_s << true;
        QTest::newRow("another name") << kSite << u"/"_s << false;
    }

    void eachNameAsksAsItself()
    {
        QFETCH(QString, host);
        QFETCH(QString, target);
        QFETCH(bool, full);
        // The template carries both a query and a fragment. The tested host's request keeps the
        // query and drops the fragment. The other name asks only for "/".
        const PinCheck check = PinCheck::run(u"127.0.0.3"_s, {host},
                                             settings(Endpoint::Good, u"/translate_a/element.js?x=1#frag"_s));
        QCOMPARE(check.names.size(), 1);
        QCOMPARE(check.names[0].full, full);
        // Exactly one request per name: nothing is fetched beforehand or retried.
        QCOMPARE(server->requests(), 1);
        QCOMPARE(server->lastSni(), host);
        QCOMPARE(server->lastHostHeader(), host);
        QCOMPARE(server->lastTarget(), target);
    }

    // rootTemplate keeps the scheme, the address or placeholder, and any port, then replaces what
    // follows with a single "/". A query right after the address goes too. A format with no scheme
    // is returned unchanged.
    void rootTemplate_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("root");
        QTest::newRow("default") << u"https://{}/translate_a/element.js"_s << u"https://{}/"_s;
        QTest::newRow("port, query and fragment") << u"https://{}:8443/a/b?q=1#f"_s << u"https://{}:8443/"_s;
        QTest::newRow("query right after the address") << u"https://{}?q=/x"_s << u"https://{}/"_s;
        QTest::newRow("no path") << u"https://{}"_s << u"https://{}/"_s;
        QTest::newRow("plain http") << u"http://{}:80/x"_s << u"http://{}:80/"_s;
        // The address need not be the placeholder; a literal address is kept as it is.
        QTest::newRow("no placeholder") << u"https://192.0.2.1/x"_s << u"https://192.0.2.1/"_s;
        QTest::newRow("no scheme stays as it is") << u"{}/x"_s << u"{}/x"_s;
    }

    void rootTemplate()
    {
        QFETCH(QString, format);
        QFETCH(QString, root);
        QCOMPARE(PinCheck::rootTemplate(format), root);
    }

    // The fastest candidate that serves every name wins over a faster one that serves fewer;
    // with none serving all, the one serving most (the faster of equals), for those names.
    void choose_data()
    {
        QTest::addColumn<QStringList>("candidates"); // fastest first; "ip+" serves every name
        QTest::addColumn<QStringList>("hosts");
        // maxTries caps how many candidates are checked, taken from the front of the list. tried
        // is the number of checks actually made.
        QTest::addColumn<int>("maxTries");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QStringList>("pinned");
        QTest::addColumn<int>("tried");

        const QStringList page{kTested, kPa};
        // The first candidate serves both names, so the search ends after one check.
        QTest::newRow("the fastest serves all")
            << QStringList{u"127.0.4.1+"_s, u"127.0.4.2"_s} << page << 5 << u"127.0.4.1"_s << page << 1;
        // Checks go on down the list until one candidate serves every name; here that takes all
        // three.
        QTest::newRow("the next one serves all")
            << QStringList{u"127.0.4.1"_s, u"127.0.4.2"_s, u"127.0.4.3+"_s} << page << 5 << u"127.0.4.3"_s
            << page << 3;
        // Both candidates serve only kTested, so both are checked. The first, the faster, is
        // chosen with only that name pinned.
        QTest::newRow("none serves all: the fastest, for the names it serves")
            << QStringList{u"127.0.4.1"_s, u"127.0.4.2"_s} << page << 5 << u"127.0.4.1"_s
            << QStringList{kTested} << 2;
        // With maxTries 2, the third candidate, which would serve all, is never reached.
        QTest::newRow("at most max_tries are checked")
            << QStringList{u"127.0.4.1"_s, u"127.0.4.2"_s, u"127.0.4.3+"_s} << page << 2 << u"127.0.4.1"_s
            << QStringList{kTested} << 2;
        // No Good certificate names kPa, so neither candidate passes anything and nothing is
        // chosen, although both were tried.
        QTest::newRow("none serves any name") << QStringList{u"127.0.4.1"_s, u"127.0.4.2"_s}
                                              << QStringList{kPa} << 5 << QString() << QStringList{} << 2;
        QTest::newRow("no candidate") << QStringList{} << page << 5 << QString() << QStringList{} << 0;
    }

    // Each candidate's loopback address is given its own certificate on the server: AllNames for
    // an entry ending in '+', Good otherwise. The '+' is removed before the address is used.
    void choose()
    {
        QFETCH(QStringList, candidates);
        QFETCH(QStringList, hosts);
        QFETCH(int, maxTries);
        QFETCH(QString, chosen);
        QFETCH(QStringList, pinned);
        QFETCH(int, tried);
        QStringList ips;
        // c is a copy, so removing the '+' leaves the candidates column untouched.
        for (QString c : candidates) {
            const bool all = c.endsWith(u'+');
            c.remove(u'+');
            server->setAddressCertificate(c, all ? Endpoint::AllNames : Endpoint::Good);
            ips << c;
        }
        const PinChoice choice = PinChoice::choose(ips, hosts, settings(Endpoint::Good), maxTries);
        QVERIFY(!choice.stopped);
        QCOMPARE(choice.chosen.ip, chosen);
        QCOMPARE(choice.chosen.passed(), pinned);
        QCOMPARE(choice.tried.size(), tried);
        // The checks ran in candidate order, the fastest first.
        for (qsizetype i = 0; i < choice.tried.size(); ++i)
            QCOMPARE(choice.tried[i].ip, ips[i]);
        // allServed must hold only when an address was chosen and its passing names equal the
        // whole host list, in order.
        QCOMPARE(choice.allServed(), !chosen.isEmpty() && pinned == hosts);
    }

    // The owner's stop ends a check that waits for silent servers at once, and the names
    // without an answer count as failed.
    void stopEndsTheCheck()
    {
        // stop is shared with the runner thread through a reference captured by the lambda, and is
        // handed to PinCheck::run.
        std::atomic<bool> stop{false};
        PinCheck check;
        QElapsedTimer clock;
        // run blocks until every name has an outcome, so it runs on its own thread while this one
        // waits and then sets the stop.
        std::thread runner([&] {
            check = PinCheck::run(u"127.0.0.4"_s, {kTested, kPa, kSite},
                                  settings(Endpoint::Silent, u"/"_s, 30), &stop);
        });
        // The probe limit is 30 s, yet three Silent connections must be accepted within 10 s, so
        // the three names must be checked together, not one after another. The stop is timed only
        // once all three wait.
        QTRY_VERIFY_WITH_TIMEOUT(server->accepted(Endpoint::Silent) >= 3, 10000);
        clock.start();
        stop.store(true);
        runner.join();
        // Far below the 30 s limit, so the stop, not a time-out, ended the wait.
        QVERIFY2(clock.elapsed() < 5000, QByteArray::number(clock.elapsed()).constData());
        QVERIFY(check.stopped);
        QVERIFY(!check.allPassed());
        QCOMPARE(check.names.size(), 3);
        QVERIFY(check.passed().isEmpty());

        // A choice that was stopped chooses nothing.
        stop.store(true);
        // stop is still true here, so choose sees it set from the start, even against the Good
        // endpoint.
        const PinChoice choice =
            PinChoice::choose({u"127.0.0.4"_s}, {kTested}, settings(Endpoint::Good), 5, &stop);
        QVERIFY(choice.stopped);
        QVERIFY(choice.chosen.ip.isEmpty());
    }

    // The sets hold one another in order, and the first is the default host list.
    void hostSets()
    {
        // all() returns the sets in the same order as names().
        const QList<HostSet>& sets = HostSet::all();
        QCOMPARE(HostSet::names(), (QStringList{u"page"_s, u"captions"_s, u"site"_s}));
        // The first set equals the default config's save_hosts, so a fresh configuration pins the
        // "page" set.
        QCOMPARE(sets[0].hosts, DefaultConfig().save_hosts);
        QCOMPARE(sets[1].hosts, sets[0].hosts + QStringList{u"translation.googleapis.com"_s});
        QCOMPARE(sets[2].hosts, sets[1].hosts + QStringList{kSite});
        // Set names are matched case-sensitively.
        QVERIFY(!HostSet::named(u"Page"));
        // indexOf ignores case and a trailing dot in the hosts, as a resolver would give them, but
        // compares them in order.
        QCOMPARE(HostSet::indexOf({u"Translate.googleapis.com."_s, kPa}), 0);
        QCOMPARE(HostSet::indexOf({kPa, kTested}), -1); // order counts
        // An empty list matches no set.
        QCOMPARE(HostSet::indexOf({}), -1);
    }
};

// QTEST_GUILESS_MAIN creates only a core application: none of these tests need widgets.
QTEST_GUILESS_MAIN(TestPinCheck)
#include "tst_pincheck.moc"
