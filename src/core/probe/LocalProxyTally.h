#pragma once

#include "ip/IpAddress.h"

#include <QList>

struct ProbeRecord;

// Tells when a local proxy or TUN interface answers the probes' connections instead of the
// addresses: then the TCP connect ends at once, on this machine, while the TLS handshake
// has to cross the real network to the server, and the times measure the proxy, not the
// addresses. Only successful TLS probes to addresses outside loopback and private ranges
// count as samples.
namespace LocalProxyRule {
// A connect across a real network takes a round trip; one within half a millisecond was
// answered on this machine or next to it.
inline constexpr double kFastConnect = 0.0005;
// A real server's handshake costs one round trip more than the connect plus some
// computation; through a local proxy it is the first to cross the network, so it takes
// many times longer than the connect...
inline constexpr double kHandshakeRatio = 10;
// ...and longer than the computation of a handshake takes even on a busy small machine,
// which on loopback (nothing in between) reaches a few milliseconds, never this.
inline constexpr double kSlowHandshake = 0.010;
// Most samples, that is more than this share: a busy machine delays a few connects by a
// scheduling slice, which must not hide a proxy, and a few probes may take another path.
inline constexpr double kMostShare = 0.5;
// Fewer samples say too little.
inline constexpr int kMinSamples = 5;
} // namespace LocalProxyRule

// One successful TLS probe: where it went and its first two phases, in seconds.
struct PhaseSample
{
    IpAddress target;
    double connect = 0;
    double tls = 0;
};

// Whether probes to this address say anything about the network between this machine and
// the world: false for loopback, private, shared (carrier NAT), link-local and unspecified
// addresses, IPv4-mapped IPv6 included.
bool isRemoteAddress(const IpAddress& address);

// Test-only: count loopback addresses as remote, so that a loopback server behind a delay
// relay can stand for a proxied remote address.
void setTreatLoopbackAsRemoteForTesting(bool on);

// Whether one sample looks answered locally (fast connect, handshake many times longer).
bool looksAnsweredLocally(const PhaseSample& sample);

// The rule over a run's samples: more than kMostShare of at least kMinSamples samples to
// remote addresses look answered locally.
bool localProxySuspected(const QList<PhaseSample>& samples);

// The same rule kept as two counters, fed probe by probe during a run.
class LocalProxyTally
{
public:
    void add(const PhaseSample& sample);
    // Successful TLS probes only; everything else is ignored.
    void add(const ProbeRecord& probe);
    // The samples of another part of the same run.
    void add(const LocalProxyTally& other);

    int samples() const { return m_samples; } // remote TLS successes seen
    int local() const { return m_local; }     // of those, the ones answered locally
    bool suspected() const;

private:
    int m_samples = 0;
    int m_local = 0;
};
