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

// Adds the certificate to, or takes it out of, one of the current user's certificate
// stores. The store is closed at once: a registry-backed store writes its changes then.
bool changeStore(const wchar_t* name, const QByteArray& der, bool add)
{
    // The user's own registry store, not the view that also shows the machine's.
    HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_REGISTRY_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, name);
    if (!store)
        return false;
    bool done = false;
    if (add) {
        done = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.constData()),
                                                DWORD(der.size()), CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
    } else if (PCCERT_CONTEXT wanted = CertCreateCertificateContext(
                   X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.constData()), DWORD(der.size()))) {
        if (PCCERT_CONTEXT found =
                CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, wanted, nullptr))
            done = CertDeleteCertificateFromStore(found); // frees `found`
        CertFreeCertificateContext(wanted);
    }
    CertCloseStore(store, 0);
    return done;
}

// Whether a fresh look at the store finds the certificate.
bool storeHolds(const wchar_t* name, const QByteArray& der)
{
    HCERTSTORE store = CertOpenSystemStoreW(0, name);
    PCCERT_CONTEXT wanted =
        CertCreateCertificateContext(X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.constData()), DWORD(der.size()));
    PCCERT_CONTEXT found =
        store && wanted ? CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, wanted, nullptr)
                        : nullptr;
    if (found)
        CertFreeCertificateContext(found);
    if (wanted)
        CertFreeCertificateContext(wanted);
    if (store)
        CertCloseStore(store, 0);
    return found != nullptr;
}
#endif

} // namespace

class TestProbeTrustStoreWindows : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void systemRootsDecide();
    void selfSignedIntermediateIsNoAuthority();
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
#ifdef Q_OS_WIN
    // A run that was stopped half-way may have left the test CA behind.
    const QByteArray der = derOf(m_server->caFile());
    for (int i = 0; i < 4 && changeStore(L"ROOT", der, false); ++i) {}
    for (int i = 0; i < 4 && changeStore(L"CA", der, false); ++i) {}
#endif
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

    QVERIFY(changeStore(L"ROOT", der, true));
    auto remove = qScopeGuard([&] { changeStore(L"ROOT", der, false); });
    // Wine makes its ROOT store from the host's authorities and keeps nothing added to it.
    if (!storeHolds(L"ROOT", der))
        QSKIP("this system's ROOT store keeps no authority added to it (Wine)");
    QCOMPARE(probeInChild(), u"ok"_s);

    // And out again: the probes trust what the store holds, nothing kept elsewhere.
    remove.dismiss();
    QVERIFY(changeStore(L"ROOT", der, false));
    const QString after = probeInChild();
    QVERIFY2(after.startsWith(u"CertificateError"_s), qPrintable(after));
#endif
}

void TestProbeTrustStoreWindows::selfSignedIntermediateIsNoAuthority()
{
#ifdef Q_OS_WIN
    // Any program of the user may fill the intermediate store without a prompt; a
    // self-signed certificate there must not become an authority for the probes.
    const QByteArray der = derOf(m_server->caFile());
    QVERIFY(changeStore(L"CA", der, true));
    const auto remove = qScopeGuard([&] { changeStore(L"CA", der, false); });
    QVERIFY(storeHolds(L"CA", der));
    const QString outcome = probeInChild();
    QVERIFY2(outcome.startsWith(u"CertificateError"_s), qPrintable(outcome));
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
