/*
 * OpenSSL's default certificate file and directory serve as the system roots.
 */
#include "probe/TrustStore.h"

#include <openssl/ssl.h>

namespace ProbeDetail {

void add_system_roots(SSL_CTX* ctx)
{
    SSL_CTX_set_default_verify_paths(ctx);
}

} // namespace ProbeDetail
