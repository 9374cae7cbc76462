/*
 * Keeps one process-wide extra CA file path behind a mutex. trustExtraCaFile checks a file and
 * records it, and load_trust_store later adds the system roots and then that file to each new
 * client context.
 */
#include "probe/TrustStore.h"

#include "probe/ProbeEngine.h"

#include <QFile>
#include <QFileInfo>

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
        // The path is copied under the lock and loaded outside it, so reading the file never holds
        // the mutex.
        extra = g_extraCaFile;
    }
    if (!extra.empty())
        SSL_CTX_load_verify_locations(ctx, extra.c_str(), nullptr);
    // Errors a failed load left queued are cleared, so they don't turn up in a later read of
    // OpenSSL's error queue.
    ERR_clear_error();
}

} // namespace ProbeDetail

CaFileTrust trustExtraCaFile(const QString& path)
{
    using Status = CaFileTrust::Status;
    // Told apart before OpenSSL, whose reason for a missing file is only "system lib".
    const QFileInfo info(path);
    if (!info.exists())
        return {Status::Missing, {}};
    if (!info.isFile())
        return {Status::NotAFile, {}};
    QFile probe(path);
    if (!probe.open(QIODevice::ReadOnly))
        return {Status::Unreadable, probe.errorString()};
    probe.close();

    const std::string file = path.toStdString();
    X509_STORE* store = X509_STORE_new();
    ERR_clear_error();
    // A throwaway store tests whether OpenSSL can load the file; the last error is taken before
    // the queue is cleared.
    const bool loaded = store && X509_STORE_load_file(store, file.c_str()) == 1;
    const unsigned long code = ERR_peek_last_error();
    X509_STORE_free(store);
    ERR_clear_error();
    if (!loaded) {
        const char* reason = code ? ERR_reason_error_string(code) : nullptr;
        return {Status::NoCertificate, reason ? QString::fromUtf8(reason) : QString()};
    }
    // Only a file that loaded is recorded; after a failure the earlier path stays.
    setExtraTrustedCaFileForTesting(path);
    return {};
}

void setExtraTrustedCaFileForTesting(const QString& path)
{
    std::lock_guard lock(g_extraCaMutex);
    g_extraCaFile = path.toStdString();
}
