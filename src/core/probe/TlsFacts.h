#pragma once

#include "probe/ProbeEngine.h"

#include <openssl/types.h>

#include <cstddef>
#include <optional>

// What the TLS layer of a probe tells: when the handshake ended, whether the certificate
// was refused and why, and for the checker the session and certificate in words.
// OpenSSL only.
namespace ProbeDetail {

struct RequestPlan;

// OpenSSL's message callback, set on the session's context; each probe points its argument
// at its ProbeTrace. The handshake is over for the client when the second Finished message
// passes, whichever way: TLS 1.3 reads the server's and then writes its own, TLS 1.2
// writes its own and then reads the server's. Nothing else needs a hook, and this one
// costs a comparison per message.
void on_tls_message(int write_p, int version, int content_type, const void* buf, std::size_t len, SSL* ssl,
                    void* arg);

// Names the host for server-name indication and the certificate check (an address host is
// checked against the certificate's IP names instead).
void set_tls_peer(SSL* native, const RequestPlan& plan);

// Why the peer's certificate was refused; nothing when it was not.
std::optional<ProbeFailure> certificate_failure(SSL* native);

// What the handshake showed of the session and of the server's certificate. A refused
// certificate is kept in the chain only, so the leaf is taken from there.
void collect_tls_facts(SSL* native, const RequestPlan& plan, ProbeDiagnosis& diag);

} // namespace ProbeDetail
