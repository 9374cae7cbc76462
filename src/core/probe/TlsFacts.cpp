/*
 * Connects an OpenSSL session to the probe's records. on_tls_message, installed as the message
 * callback, counts Finished handshake messages into a ProbeTrace to time the end of the handshake.
 * set_tls_peer names the host before the handshake. certificate_failure and collect_tls_facts read
 * the verify result, the session parameters and the leaf certificate afterwards, using the helpers
 * to turn OpenSSL names, strings, alternative names and times into Qt values.
 */
#include "probe/TlsFacts.h"

#include "ip/IpAddress.h"
#include "probe/ProbeRequest.h"
#include "probe/ProbeText.h"
#include "probe/ProbeTrace.h"

#include <openssl/bio.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <cstdint>
#include <ctime>

namespace ProbeDetail {

namespace {

QString x509_name_text(const X509_NAME* name)
{
    // A memory BIO collects the printed name. Its buffer isn't NUL-terminated, so the length from
    // BIO_get_mem_data bounds the copy, and the BIO is freed after reading.
    BIO* bio = BIO_new(BIO_s_mem());
    if (!bio)
        return {};
    // RFC 2253 order and escaping, but UTF-8 left as it is: the text as the server sent it,
    // which every display escapes (visible_text).
    X509_NAME_print_ex(bio, name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
    char* data = nullptr;
    const long len = BIO_get_mem_data(bio, &data);
    QString out = len > 0 ? fromStd({data, std::size_t(len)}) : QString();
    BIO_free(bio);
    return out;
}

// Copies the string's bytes by length and reads them as UTF-8, so an embedded NUL doesn't end the
// text early.
QString asn1_text(const ASN1_STRING* text)
{
    return fromStd(
        {reinterpret_cast<const char*>(ASN1_STRING_get0_data(text)), std::size_t(ASN1_STRING_length(text))});
}

QStringList alt_names(X509* cert)
{
    QStringList out;
    // X509_get_ext_d2i returns a decoded copy owned by the caller, freed at the end; a certificate
    // without the extension gives an empty list.
    auto* names = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
    if (!names)
        return out;
    for (int i = 0; i < sk_GENERAL_NAME_num(names); ++i) {
        const GENERAL_NAME* name = sk_GENERAL_NAME_value(names, i);
        switch (name->type) {
        case GEN_DNS:
            out.append(QStringLiteral("DNS:") + asn1_text(name->d.dNSName));
            break;
        case GEN_IPADD: {
            const int len = ASN1_STRING_length(name->d.iPAddress);
            const unsigned char* b = ASN1_STRING_get0_data(name->d.iPAddress);
            std::uint64_t high = 0;
            std::uint64_t low = 0;
            for (int k = 0; k < len && k < 16; ++k) {
                if (len == 16 && k < 8)
                    high = (high << 8) | b[k];
                else
                    low = (low << 8) | b[k];
            }
            if (len == 4)
                out.append(QStringLiteral("IP:") + addressToString(IpFamily::IPv4, UInt128(low)));
            else if (len == 16)
                out.append(QStringLiteral("IP:") + addressToString(IpFamily::IPv6, UInt128(high, low)));
            break;
        }
        case GEN_EMAIL:
            out.append(QStringLiteral("email:") + asn1_text(name->d.rfc822Name));
            break;
        case GEN_URI:
            out.append(QStringLiteral("URI:") + asn1_text(name->d.uniformResourceIdentifier));
            break;
        // Any other kind of name adds nothing to the list.
        default:
            break;
        }
    }
    GENERAL_NAMES_free(names);
    return out;
}

QDateTime asn1_time(const ASN1_TIME* time)
{
    // std::tm counts years from 1900 and months from 0, hence the offsets; a null or unreadable
    // time gives a default QDateTime.
    std::tm tm{};
    if (!time || ASN1_TIME_to_tm(time, &tm) != 1)
        return {};
    return QDateTime(QDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday),
                     QTime(tm.tm_hour, tm.tm_min, tm.tm_sec), Qt::UTC);
}

} // namespace

void on_tls_message(int /*write_p*/, int /*version*/, int content_type, const void* buf, std::size_t len,
                    SSL* /*ssl*/, void* arg)
{
    // buf[0] of a handshake message is its type; len is tested first so an empty buffer is never
    // read.
    if (!arg || content_type != SSL3_RT_HANDSHAKE || len == 0 ||
        static_cast<const unsigned char*>(buf)[0] != SSL3_MT_FINISHED)
        return;
    auto* trace = static_cast<ProbeTrace*>(arg);
    // Only the second Finished sets the time, so any later Finished messages raise the count
    // without moving it.
    if (++trace->finished_messages == 2)
        trace->handshake_done = Clock::now();
}

void set_tls_peer(SSL* native, const RequestPlan& plan)
{
    // An address host is set as the IP to verify and is not sent as a server name. A name is sent
    // for server-name indication and also set as the name to verify, with partial wildcards such
    // as "w*.example.com" refused.
    if (plan.host_is_ip) {
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(native), plan.host.c_str());
    } else {
        SSL_set_tlsext_host_name(native, plan.host.c_str());
        SSL_set_hostflags(native, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        SSL_set1_host(native, plan.host.c_str());
    }
}

std::optional<ProbeFailure> certificate_failure(SSL* native)
{
    const long verify = SSL_get_verify_result(native);
    if (verify == X509_V_OK)
        return std::nullopt;
    return failure(ProbeFailureKind::CertificateError,
                   QStringLiteral("certificate verify failed: %1")
                       .arg(QString::fromUtf8(X509_verify_cert_error_string(verify))));
}

// The session part and the certificate part are filled independently; a part with nothing to
// report leaves its field of diag as it was.
void collect_tls_facts(SSL* native, const RequestPlan& plan, ProbeDiagnosis& diag)
{
    // The cipher is set once the ServerHello has been read; before that nothing is known.
    if (const SSL_CIPHER* cipher = SSL_get_current_cipher(native)) {
        TlsFacts facts;
        facts.version = QString::fromLatin1(SSL_get_version(native));
        facts.cipher = QString::fromLatin1(SSL_CIPHER_get_name(cipher));
        // 0 means no group was negotiated; a group OpenSSL can't name is shown by its number.
        if (const int group = int(SSL_get_negotiated_group(native))) {
            const char* name = SSL_group_to_name(native, group);
            facts.group = name ? QString::fromLatin1(name) : QString::number(group);
        }
        diag.tls = std::move(facts);
    }
    // The get0 and chain accessors lend pointers, which are not freed here.
    X509* leaf = SSL_get0_peer_certificate(native);
    if (!leaf) {
        STACK_OF(X509)* chain = SSL_get_peer_cert_chain(native);
        if (chain && sk_X509_num(chain) > 0)
            leaf = sk_X509_value(chain, 0);
    }
    if (!leaf)
        return;
    CertificateFacts cert;
    cert.subject = x509_name_text(X509_get_subject_name(leaf));
    cert.issuer = x509_name_text(X509_get_issuer_name(leaf));
    cert.altNames = alt_names(leaf);
    cert.notBefore = asn1_time(X509_get0_notBefore(leaf));
    cert.notAfter = asn1_time(X509_get0_notAfter(leaf));
    // The name check is repeated on the leaf itself, so its result is known even when verification
    // failed for another reason.
    cert.nameMatches = plan.host_is_ip ? X509_check_ip_asc(leaf, plan.host.c_str(), 0) == 1
                                       : X509_check_host(leaf, plan.host.data(), plan.host.size(),
                                                         X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS, nullptr) == 1;
    const long verify = SSL_get_verify_result(native);
    cert.verification =
        verify == X509_V_OK ? QStringLiteral("ok") : QString::fromUtf8(X509_verify_cert_error_string(verify));
    diag.certificate = std::move(cert);
}

} // namespace ProbeDetail
