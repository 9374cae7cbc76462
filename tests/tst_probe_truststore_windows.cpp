// Probes on Windows verify against the authorities of the system's certificate stores: the
// loopback server's certificate fails until its test CA is in the current user's ROOT
// store. The stores are read once per process, so each look after a change is a child
// process: this program, started with PINGLARK_TRUST_PROBE_PORT set, probes once and
// prints the outcome's kind ("ok" for success).

#include "TlsTestServer.h"
#include "probe/ProbeEngine.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

#include <cstdio>

#ifdef Q_OS_WIN
#include <windows.h>

#include <wincrypt.h>
#endif

using namespace Qt::StringLiterals;

namespace {

QString outcomeText(const ProbeOutcome& outcome)
{
    if (isSuccess(outcome))
        return u"ok"_s;
    const auto& failure = std::get<ProbeFailure>(outcome);
    return failure.kind + u": "_s + failure.message;
}

int probeChild()
{
    const QString tmpl = u"https://{}:%1/translate_a/element.js"_s.arg(qEnvironmentVariable("PINGLARK_TRUST_PROBE_PORT"));
    const QString text = outcomeText(probe_once(u"127.0.0.1"_s, ProbeSettings{TlsTestServer::host(), tmpl, 5.0}));
    std::fputs(text.toUtf8().constData(), stdout);
    return 0;
}

#ifdef Q_OS_WIN
// The certificate's DER bytes from its PEM file.
QByteArray derOf(const QString& pemFile)
{
    QFile f(pemFile);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QByteArray base64;
    bool inside = false;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QByteArray t = line.trimmed();
        if (t.startsWith("-----BEGIN CERTIFICATE"))
            inside = true;
        else if (t.startsWith("-----END CERTIFICATE"))
            break;
        else if (inside)
            base64 += t;
    }
    return QByteArray::fromBase64(base64);
}
#endif

} // namespace

class TestProbeTrustStoreWindows : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void systemRootsDecide();
    void caFileAddsToThem();

private:
    QString probeInChild() const;

    std::unique_ptr<TlsTestServer> m_server;
};

void TestProbeTrustStoreWindows::initTestCase()
{
#ifndef Q_OS_WIN
    QSKIP("the certificate stores are Windows' own (tst_probe covers OpenSSL's default paths)");
#endif
    m_server = std::make_unique<TlsTestServer>();
    QVERIFY(m_server->isValid());
}

QString TestProbeTrustStoreWindows::probeInChild() const
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"PINGLARK_TRUST_PROBE_PORT"_s, QString::number(m_server->port(TlsTestServer::Endpoint::Good)));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    // The server answers on its own thread; this one only waits.
    if (!child.waitForFinished(60000))
        return u"<no answer>"_s;
    return QString::fromUtf8(child.readAllStandardOutput());
}

void TestProbeTrustStoreWindows::systemRootsDecide()
{
#ifdef Q_OS_WIN
    const QByteArray der = derOf(m_server->caFile());
    QVERIFY(!der.isEmpty());
    const QString before = probeInChild();
    QVERIFY2(before.startsWith(u"CertificateError"_s), qPrintable(before));

    HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"ROOT");
    QVERIFY(store);
    const auto closeStore = qScopeGuard([&] { CertCloseStore(store, 0); });
    PCCERT_CONTEXT added = nullptr;
    QVERIFY(CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING,
                                             reinterpret_cast<const BYTE*>(der.constData()), DWORD(der.size()),
                                             CERT_STORE_ADD_REPLACE_EXISTING, &added));
    auto remove = qScopeGuard([&] { CertDeleteCertificateFromStore(added); });
    QCOMPARE(probeInChild(), u"ok"_s);

    // And out again: the probes trust what the store holds, nothing kept elsewhere.
    remove.dismiss();
    QVERIFY(CertDeleteCertificateFromStore(added));
    const QString after = probeInChild();
    QVERIFY2(after.startsWith(u"CertificateError"_s), qPrintable(after));
#endif
}

void TestProbeTrustStoreWindows::caFileAddsToThem()
{
#ifdef Q_OS_WIN
    // --ca-file's authority is trusted besides the system's (this process's own probes).
    const ProbeSettings settings{TlsTestServer::host(), m_server->urlTemplate(TlsTestServer::Endpoint::Good), 5.0};
    QVERIFY(outcomeText(probe_once(u"127.0.0.1"_s, settings)).startsWith(u"CertificateError"_s));
    setExtraTrustedCaFileForTesting(m_server->caFile());
    const auto restore = qScopeGuard([] { setExtraTrustedCaFileForTesting({}); });
    QCOMPARE(outcomeText(probe_once(u"127.0.0.1"_s, settings)), u"ok"_s);
#endif
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsSet("PINGLARK_TRUST_PROBE_PORT"))
        return probeChild();
    TestProbeTrustStoreWindows test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_probe_truststore_windows.moc"
