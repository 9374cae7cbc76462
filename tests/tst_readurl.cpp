/*
 * Drives read_url(url, seconds) against a fresh LoopbackHttpServer per test; routes set per test
 * decide each answer. The result is a UrlReadResult whose ok, error and set of lines are checked.
 * The rows cover line splitting, gzip content encoding, strict UTF-8, status codes, redirects and
 * per-wait timeouts. They also cover URL checks made before any connection, certificate
 * verification, import_online's proxy-then-direct fallback, and gunzip's bounds.
 */
#include "LoopbackHttpServer.h"
#include "lists/OnlineServices.h"
#include "lists/UrlReader.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using Response = LoopbackHttpServer::Response;

namespace {

// Results hold lines as a set, so expectations are built as sets and order does not matter.
QSet<QString> set(const QStringList& list)
{
    return QSet<QString>(list.cbegin(), list.cend());
}

// A null encoding sends no Content-Encoding header at all; a non-null one is sent as given, even
// if it is not gzip.
Response withEncoding(const QByteArray& body, const QByteArray& encoding)
{
    Response r = LoopbackHttpServer::text(body);
    if (!encoding.isNull())
        r.headers.append(qMakePair(QByteArray("Content-Encoding"), encoding));
    return r;
}

} // namespace

class TestReadUrl : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void linesAreStrippedAndDistinct();
    void sendsAcceptEncodingGzip();
    void contentEncoding_data();
    void contentEncoding();
    void utf8IsStrict();
    void status_data();
    void status();
    void redirectIsFollowed();
    void redirectLoopFails();
    void noAnswerTimesOut();
    void limitIsPerWaitNotPerTransfer();
    void stallMidBodyTimesOut();
    void refusedConnectionFails();
    void badUrlFailsWithoutNetwork_data();
    void badUrlFailsWithoutNetwork();
    void certificateIsVerified();
    void onlineImportFallsBackToDirect();
    void gunzipEdges();

private:
    // Recreated in init(), so routes and hit counts never carry over from one test to the next.
    std::unique_ptr<LoopbackHttpServer> m_server;
    // Both lines end in a newline, so a read yields an empty string besides the two addresses, as
    // the expected sets show.
    const QByteArray m_list = "1.1.1.1\n2.2.2.2\n";
};

void TestReadUrl::initTestCase()
{
    // read_url uses the system's proxy settings; keep every request on loopback.
    for (const char* name :
         {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"})
        qunsetenv(name);
}

void TestReadUrl::init()
{
    m_server = std::make_unique<LoopbackHttpServer>();
    QVERIFY(m_server->listen());
}

void TestReadUrl::linesAreStrippedAndDistinct()
{
    // CRLF endings and surrounding spaces or tabs are trimmed, and the repeated line appears once.
    // The run of blank lines becomes a single empty entry.
    m_server->route("/list", LoopbackHttpServer::text("1.1.1.1\r\n  2.2.2.2 \t\r\n\n\n2.2.2.2\n\xEF\xBB\xBF"
                                                      "3.3.3.3"));
    // The second argument is a time limit in seconds; limitIsPerWaitNotPerTransfer shows it bounds
    // each wait for data, not the whole transfer.
    const UrlReadResult r = read_url(m_server->url("/list"), 2);
    QVERIFY2(r.ok, qPrintable(r.error));
    // Blank lines give one empty string; a byte-order mark is not white space.
    QCOMPARE(r.lines, set({u"1.1.1.1"_s, u"2.2.2.2"_s, QString(), u"\ufeff3.3.3.3"_s}));
}

void TestReadUrl::sendsAcceptEncodingGzip()
{
    m_server->route("/list", LoopbackHttpServer::text(m_list));
    QVERIFY(read_url(m_server->url("/list"), 2).ok);
    QByteArrayList encodings;
    for (const auto& [name, value] : m_server->lastRequestHeaders()) {
        if (name.compare("Accept-Encoding", Qt::CaseInsensitive) == 0)
            encodings.append(value);
    }
    // Exactly one Accept-Encoding header must be sent, with the bare value gzip.
    QCOMPARE(encodings, QByteArrayList{"gzip"});
}

void TestReadUrl::contentEncoding_data()
{
    QTest::addColumn<QByteArray>("encoding"); // null: no header
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("ok");
    const QByteArray gz = LoopbackHttpServer::gzip(m_list);
    // Only the exact lowercase token gzip is decoded. Other spellings, an alias and a parameter
    // all fail, as does a mismatch between the header and the body.
    QTest::newRow("gzip decoded") << QByteArray("gzip") << gz << true;
    // Two gzip members back to back are both inflated; only the first member's lines are checked
    // below.
    QTest::newRow("two gzip members")
        << QByteArray("gzip") << gz + LoopbackHttpServer::gzip("3.3.3.3\n") << true;
    QTest::newRow("no header, plain") << QByteArray() << m_list << true;
    QTest::newRow("identity, plain") << QByteArray("identity") << m_list << true;
    QTest::newRow("GZIP left alone") << QByteArray("GZIP") << gz << false;
    QTest::newRow("x-gzip left alone") << QByteArray("x-gzip") << gz << false;
    QTest::newRow("gzip with a parameter left alone") << QByteArray("gzip;q=1") << gz << false;
    QTest::newRow("no header, compressed body") << QByteArray() << gz << false;
    QTest::newRow("gzip header, plain body") << QByteArray("gzip") << m_list << false;
    QTest::newRow("gzip cut short") << QByteArray("gzip") << gz.left(gz.size() - 4) << false;
}

void TestReadUrl::contentEncoding()
{
    QFETCH(QByteArray, encoding);
    QFETCH(QByteArray, body);
    QFETCH(bool, ok);
    m_server->route("/list", withEncoding(body, encoding));
    const UrlReadResult r = read_url(m_server->url("/list"), 2);
    QCOMPARE(r.ok, ok);
    if (ok) {
        QVERIFY(r.lines.contains(u"1.1.1.1"_s));
        QVERIFY(r.lines.contains(u"2.2.2.2"_s));
    }
}

void TestReadUrl::utf8IsStrict()
{
    // The /bad route holds a lone invalid byte, /cut ends inside a multi-byte sequence, and /good
    // holds a valid two-byte character.
    m_server->route("/bad", LoopbackHttpServer::text("1.1.1.1\n2.2.2.\xFF\n"));
    m_server->route("/cut", LoopbackHttpServer::text("1.1.1.1\n\xE5\x88\n"));
    m_server->route("/good", LoopbackHttpServer::text("# caf\xC3\xA9\n"));
    QVERIFY(!read_url(m_server->url("/bad"), 2).ok);
    QVERIFY(!read_url(m_server->url("/cut"), 2).ok);
    const UrlReadResult r = read_url(m_server->url("/good"), 2);
    QVERIFY(r.ok);
    // A line starting with # is kept as it is; read_url does not drop comment lines.
    QCOMPARE(r.lines, set({u"# caf\u00e9"_s, QString()}));
}

void TestReadUrl::status_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("ok");
    QTest::newRow("200") << 200 << true;
    QTest::newRow("204") << 204 << true;
    QTest::newRow("404") << 404 << false;
    QTest::newRow("500") << 500 << false;
    QTest::newRow("503") << 503 << false;
}

void TestReadUrl::status()
{
    QFETCH(int, status);
    QFETCH(bool, ok);
    // 204 carries no body, so an empty body is served for it; the other statuses fail whatever
    // body they carry.
    m_server->route("/s", LoopbackHttpServer::text(status == 204 ? QByteArray() : m_list, status));
    const UrlReadResult r = read_url(m_server->url("/s"), 2);
    QCOMPARE(r.ok, ok);
}

void TestReadUrl::redirectIsFollowed()
{
    // The chain is /moved (302, absolute URL) then /old (301, relative path) then /list; one hit
    // on /list shows the final target is fetched once.
    m_server->route("/old", LoopbackHttpServer::redirect("/list", 301));
    m_server->route("/moved", LoopbackHttpServer::redirect(m_server->url("/old").toUtf8(), 302));
    m_server->route("/list", LoopbackHttpServer::text(m_list));
    const UrlReadResult r = read_url(m_server->url("/moved"), 2);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.lines, set({u"1.1.1.1"_s, u"2.2.2.2"_s, QString()}));
    QCOMPARE(m_server->hits("/list"), 1);
}

void TestReadUrl::redirectLoopFails()
{
    // The route redirects to itself, so the read has to give up rather than follow it forever.
    m_server->route("/loop", LoopbackHttpServer::redirect("/loop"));
    QVERIFY(!read_url(m_server->url("/loop"), 2).ok);
}

void TestReadUrl::noAnswerTimesOut()
{
    Response r;
    r.mode = Response::Mode::NoAnswer;
    m_server->route("/silent", r);
    QElapsedTimer t;
    t.start();
    // The server accepts but never answers. A 0.3 s limit must fail with a time-out, after at
    // least 250 ms but well under 2 s.
    const UrlReadResult result = read_url(m_server->url("/silent"), 0.3);
    QVERIFY(!result.ok);
    QVERIFY2(result.error.contains(u"timed out"), qPrintable(result.error));
    QVERIFY(t.elapsed() >= 250);
    QVERIFY(t.elapsed() < 2000);
}

void TestReadUrl::limitIsPerWaitNotPerTransfer()
{
    // About 1.2 s in all, but never more than 0.1 s without data.
    Response r = LoopbackHttpServer::text(m_list + "3.3.3.3\n4.4.4.4\n5.5.5.5\n6.6.6.6\n");
    r.mode = Response::Mode::Trickle;
    r.chunkSize = 4;
    r.chunkDelayMs = 100;
    m_server->route("/slow", r);
    QElapsedTimer t;
    t.start();
    const UrlReadResult result = read_url(m_server->url("/slow"), 0.4);
    QVERIFY2(result.ok, qPrintable(result.error));
    QVERIFY(t.elapsed() > 800);
    QVERIFY(result.lines.contains(u"6.6.6.6"_s));
}

void TestReadUrl::stallMidBodyTimesOut()
{
    Response r = LoopbackHttpServer::text(m_list);
    r.mode = Response::Mode::Trickle;
    r.chunkSize = 4;
    // The first pause between chunks is 1.5 s against a 0.3 s limit. The read must fail well
    // before that pause would end.
    r.chunkDelayMs = 1500;
    m_server->route("/stall", r);
    QElapsedTimer t;
    t.start();
    QVERIFY(!read_url(m_server->url("/stall"), 0.3).ok);
    QVERIFY(t.elapsed() < 1400);
}

void TestReadUrl::refusedConnectionFails()
{
    // A port that was free a moment ago is taken and released, so connecting to it is refused.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();
    const UrlReadResult r = read_url(u"http://127.0.0.1:%1/list"_s.arg(port), 2);
    QVERIFY(!r.ok);
    QVERIFY(!r.error.isEmpty());
}

void TestReadUrl::badUrlFailsWithoutNetwork_data()
{
    // Each row must be refused before any connection: too blank, not http or https, no host, or an
    // unencoded space.
    QTest::addColumn<QString>("url");
    QTest::newRow("empty") << QString();
    QTest::newRow("blank") << u"  \t"_s;
    QTest::newRow("no scheme") << u"127.0.0.1/list"_s;
    QTest::newRow("file scheme") << u"file:///etc/hosts"_s;
    QTest::newRow("ftp scheme") << u"ftp://127.0.0.1/list"_s;
    QTest::newRow("no host") << u"http:///list"_s;
    QTest::newRow("space inside") << u"http://127.0.0.1/a b"_s;
}

void TestReadUrl::badUrlFailsWithoutNetwork()
{
    QFETCH(QString, url);
    QElapsedTimer t;
    t.start();
    QVERIFY(!read_url(url, 5).ok);
    // The limit given is 5 s; finishing under 1 s shows no network wait happened.
    QVERIFY(t.elapsed() < 1000);
}

void TestReadUrl::certificateIsVerified()
{
    if (!QSslSocket::supportsSsl())
        QSKIP("no TLS backend");
    QTemporaryDir dir;
    QProcess openssl;
    // A self-signed certificate for the loopback IP is made with the openssl command; the test is
    // skipped where that cannot run.
    openssl.start(u"openssl"_s,
                  {u"req"_s, u"-x509"_s, u"-newkey"_s, u"ec"_s, u"-pkeyopt"_s,
                   u"ec_paramgen_curve:prime256v1"_s, u"-nodes"_s, u"-days"_s, u"1"_s, u"-subj"_s,
                   u"/CN=127.0.0.1"_s, u"-addext"_s, u"subjectAltName=IP:127.0.0.1"_s, u"-keyout"_s,
                   dir.filePath(u"key.pem"_s), u"-out"_s, dir.filePath(u"cert.pem"_s)});
    if (!openssl.waitForFinished(20000) || openssl.exitCode() != 0)
        QSKIP("openssl could not make a test certificate");
    const QList<QSslCertificate> certs = QSslCertificate::fromPath(dir.filePath(u"cert.pem"_s));
    QFile keyFile(dir.filePath(u"key.pem"_s));
    QVERIFY(keyFile.open(QIODevice::ReadOnly));
    const QSslKey key(&keyFile, QSsl::Ec);
    QCOMPARE(certs.size(), 1);
    QVERIFY(!key.isNull());

    LoopbackHttpServer tls;
    QVERIFY(tls.listenTls(certs.first(), key));
    tls.route("/list", LoopbackHttpServer::text(m_list));

    const UrlReadResult untrusted = read_url(tls.url("/list"), 5);
    QVERIFY(!untrusted.ok);

    const QSslConfiguration saved = QSslConfiguration::defaultConfiguration();
    QSslConfiguration trusting = saved;
    trusting.addCaCertificate(certs.first());
    QSslConfiguration::setDefaultConfiguration(trusting);
    const UrlReadResult trusted = read_url(tls.url("/list"), 5);
    // The saved default is restored before the checks below, since a failing QVERIFY returns at
    // once and would leave the process-wide configuration changed.
    QSslConfiguration::setDefaultConfiguration(saved);
    QVERIFY2(trusted.ok, qPrintable(trusted.error));
    QVERIFY(trusted.lines.contains(u"2.2.2.2"_s));
}

void TestReadUrl::onlineImportFallsBackToDirect()
{
    m_server->route("/proxy/a", LoopbackHttpServer::text("busy", 503));
    m_server->route("/a", LoopbackHttpServer::text("1.1.1.1\n"));
    m_server->route("/proxy/b", withEncoding(LoopbackHttpServer::gzip("1.1.1.1\n2.2.2.2\n"), "gzip"));
    m_server->route("/b", LoopbackHttpServer::text("9.9.9.9\n"));
    // Each service is a pair of a proxy URL and a direct URL. The flags given to import_online
    // pick which services are read.
    const QList<OnlineService> services{{m_server->url("/proxy/a"), m_server->url("/a")},
                                        {m_server->url("/proxy/b"), m_server->url("/b")},
                                        {m_server->url("/proxy/c"), m_server->url("/c")}};

    // Service a: the proxy answers 503, so its direct URL is read. Service b: the proxy's gzip
    // answer is used, so /b is never hit. Service c is not picked.
    const OnlineImportResult ok = import_online(services, {true, true, false});
    QVERIFY(ok.ok);
    QCOMPARE(ok.entries, set({u"1.1.1.1"_s, u"2.2.2.2"_s, QString()}));
    QCOMPARE(m_server->hits("/a"), 1);
    QCOMPARE(m_server->hits("/b"), 0);
    QCOMPARE(m_server->hits("/proxy/c"), 0);

    // Service c has no routes, so both its proxy and its direct URL fail. Hit counts add up across
    // both calls, hence 1 on /proxy/c. failedIndex is 2 and no entries are returned at all.
    const OnlineImportResult failed = import_online(services, {true, false, true});
    QVERIFY(!failed.ok);
    QCOMPARE(failed.failedIndex, 2);
    QVERIFY(failed.entries.isEmpty());
    QCOMPARE(m_server->hits("/proxy/c"), 1);
    QCOMPARE(m_server->hits("/c"), 1);
}

void TestReadUrl::gunzipEdges()
{
    const QByteArray gz = LoopbackHttpServer::gzip(m_list);
    // gunzip(data, bound) gives an optional; value_or("x") makes a refused input show up as "x" in
    // the comparison.
    QCOMPARE(gunzip(gz, 1024).value_or("x"), m_list);
    QCOMPARE(gunzip(QByteArray(), 1024).value_or("x"), QByteArray());
    // Trailing bytes after a complete member are ignored, as gzip readers do.
    QCOMPARE(gunzip(gz + QByteArray(8, '\0'), 1024).value_or("x"), m_list);
    QCOMPARE(gunzip(gz + '\n', 1024).value_or("x"), m_list);
    QVERIFY(!gunzip(gz.left(10), 1024));
    // A complete member followed by the first 12 bytes of another is refused as a cut-short
    // member.
    QVERIFY(!gunzip(gz + gz.left(12), 1024));
    // Bytes that start like another member must be one: a damaged second member is bad
    // data, not trailing garbage, so the answer cannot depend on how much it inflates to.
    QVERIFY(!gunzip(gz + "\x1f", 1024));
    QByteArray damaged = LoopbackHttpServer::gzip(QByteArray(600, 'b'));
    // One byte in the middle of the second member is flipped; it is refused under both the small
    // and the large bound.
    damaged[damaged.size() / 2] = char(damaged[damaged.size() / 2] ^ 0x55);
    QVERIFY(!gunzip(gz + damaged, 1024));
    QVERIFY(!gunzip(gz + damaged, 1024 * 1024));
    // A small body that inflates beyond the bound is refused.
    const QByteArray bomb = LoopbackHttpServer::gzip(QByteArray(4 * 1024 * 1024, 'a'));
    QVERIFY(bomb.size() < 16 * 1024);
    QVERIFY(!gunzip(bomb, 1024 * 1024));
    // The bound is inclusive: exactly 4 MiB of output at a 4 MiB bound is accepted, while 1 MiB
    // refuses it.
    QCOMPARE(gunzip(bomb, 4 * 1024 * 1024).value_or("x").size(), 4 * 1024 * 1024);
}

QTEST_GUILESS_MAIN(TestReadUrl)
#include "tst_readurl.moc"
