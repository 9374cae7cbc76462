/*
 * Maps a failure kind to advice by comparing it against the ProbeFailureKind names, one group at a
 * time. Any kind that no group lists gives None.
 */
#include "probe/FailureAdvice.h"

#include "probe/ProbeEngine.h"

FailureAdvice failureAdvice(const QString& kind)
{
    namespace K = ProbeFailureKind;
    if (kind == K::CertificateError)
        return FailureAdvice::Certificate;
    // A handshake cut off or reset is how many networks block by server name.
    if (kind == K::Timeout || kind == K::ConnectionRefused || kind == K::ConnectionError ||
        kind == K::TLSHandshakeError)
        return FailureAdvice::Blocked;
    if (kind == K::HTTPStatusError || kind == K::BadResponse)
        return FailureAdvice::Response;
    if (kind == K::InvalidURL || kind == K::InvalidTemplate || kind == K::InvalidHost)
        return FailureAdvice::Settings;
    if (kind == K::InvalidAddress)
        return FailureAdvice::NotAddress;
    return FailureAdvice::None;
}
