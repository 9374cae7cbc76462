#include "probe/TrustStore.h"

#include "probe/ProbeEngine.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <mutex>
#include <string>

namespace {

std::mutex g_extraCaMutex;
std::string g_extraCaFile;

} // namespace

namespace ProbeDetail {

void load_trust_store(SSL_CTX* ctx)
{
    add_system_roots(ctx);
    std::string extra;
    {
        std::lock_guard lock(g_extraCaMutex);
        extra = g_extraCaFile;
    }
    if (!extra.empty())
        SSL_CTX_load_verify_locations(ctx, extra.c_str(), nullptr);
    ERR_clear_error();
}

} // namespace ProbeDetail

bool trustExtraCaFile(const QString& path, QString* error)
{
    const std::string file = path.toStdString();
    X509_STORE* store = X509_STORE_new();
    ERR_clear_error();
    const bool loaded = store && X509_STORE_load_file(store, file.c_str()) == 1;
    const unsigned long code = ERR_peek_last_error();
    X509_STORE_free(store);
    ERR_clear_error();
    if (!loaded) {
        if (error) {
            const char* reason = code ? ERR_reason_error_string(code) : nullptr;
            *error = reason ? QString::fromUtf8(reason) : QStringLiteral("no certificate could be loaded");
        }
        return false;
    }
    setExtraTrustedCaFileForTesting(path);
    return true;
}

void setExtraTrustedCaFileForTesting(const QString& path)
{
    std::lock_guard lock(g_extraCaMutex);
    g_extraCaFile = path.toStdString();
}
