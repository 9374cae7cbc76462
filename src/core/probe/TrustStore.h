#pragma once

#include <openssl/types.h>

// The certificate authorities a probe trusts: the system's, and a file the user named
// (trustExtraCaFile). OpenSSL only.
namespace ProbeDetail {

// Loads them into a new client context.
void load_trust_store(SSL_CTX* ctx);

// The platform's trusted authorities (TrustStore_posix.cpp, TrustStore_win.cpp).
void add_system_roots(SSL_CTX* ctx);

} // namespace ProbeDetail
