// windows.h before wincrypt.h, and both before OpenSSL (TrustStore.h included), which takes
// back the names that wincrypt.h defines for itself.
#include <windows.h>

#include <wincrypt.h>

#include "probe/TrustStore.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <mutex>
#include <vector>

// OpenSSL on Windows knows no trusted authorities of its own: the platform's are in the
// certificate stores of CryptoAPI. They are read once per process and handed to every
// session's context.

namespace {

struct SystemRoots
{
    std::vector<X509*> certificates;
    ~SystemRoots()
    {
        for (X509* cert : certificates)
            X509_free(cert);
    }
};

// The trusted roots and the intermediate authorities, of the current user and of the
// machine (the "system" stores combine both). A program of the user may put certificates
// into the intermediate store without being asked: a self-signed one there is no
// authority to Windows, and every certificate of OpenSSL's store that issued itself is
// one, so those are left out. The others only help to build a chain up to a root.
void readStore(const wchar_t* name, bool roots, std::vector<X509*>& out)
{
    HCERTSTORE store = CertOpenSystemStoreW(0, name);
    if (!store)
        return;
    const CERT_CONTEXT* context = nullptr;
    while ((context = CertEnumCertificatesInStore(store, context)) != nullptr) {
        if (context->dwCertEncodingType != X509_ASN_ENCODING)
            continue;
        const unsigned char* der = context->pbCertEncoded;
        X509* cert = d2i_X509(nullptr, &der, long(context->cbCertEncoded));
        if (!cert)
            continue;
        if (!roots && (X509_get_extension_flags(cert) & EXFLAG_SS)) {
            X509_free(cert);
            continue;
        }
        out.push_back(cert);
    }
    CertCloseStore(store, 0);
}

const SystemRoots& systemRoots()
{
    static SystemRoots roots;
    static std::once_flag once;
    std::call_once(once, [] {
        readStore(L"ROOT", true, roots.certificates);
        readStore(L"CA", false, roots.certificates);
    });
    return roots;
}

} // namespace

namespace ProbeDetail {

void add_system_roots(SSL_CTX* ctx)
{
    X509_STORE* store = SSL_CTX_get_cert_store(ctx);
    for (X509* cert : systemRoots().certificates)
        X509_STORE_add_cert(store, cert); // a duplicate is refused, and changes nothing
}

} // namespace ProbeDetail
