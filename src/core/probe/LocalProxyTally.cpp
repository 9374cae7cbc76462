/*
 * Classifies addresses as remote by their IPv4 and IPv6 prefixes, tests one probe's connect and
 * handshake times against the LocalProxyRule thresholds, and keeps both counts in LocalProxyTally.
 * Probe records become samples, and samples to non-remote targets are dropped before counting, so
 * suspected() judges remote samples only. The loopback switch is a process-wide atomic, read at
 * each classification.
 */
#include "probe/LocalProxyTally.h"

#include "probe/ProbeEngine.h"

#include <algorithm>
#include <atomic>

namespace {

std::atomic<bool> g_loopbackIsRemote{false};

bool inNetwork(std::uint32_t address, std::uint32_t network, int prefix)
{
    // A zero prefix is special-cased because shifting a 32-bit value by 32 is undefined; prefix 12
    // gives the mask 0xfff00000.
    const std::uint32_t mask = prefix == 0 ? 0 : ~std::uint32_t(0) << (32 - prefix);
    return (address & mask) == network;
}

bool isRemoteIPv4(std::uint32_t a)
{
    if (inNetwork(a, 0x7f000000, 8)) // 127.0.0.0/8
        return g_loopbackIsRemote.load(std::memory_order_relaxed);
    static constexpr struct
    {
        std::uint32_t network;
        int prefix;
    } kLocal[] = {
        {0x00000000, 8},  // 0.0.0.0/8, "this network"
        {0x0a000000, 8},  // 10.0.0.0/8
        {0x64400000, 10}, // 100.64.0.0/10, carrier-grade NAT
        {0xa9fe0000, 16}, // 169.254.0.0/16, link-local
        {0xac100000, 12}, // 172.16.0.0/12
        {0xc0a80000, 16}, // 192.168.0.0/16
    };
    return std::none_of(std::begin(kLocal), std::end(kLocal),
                        [a](const auto& n) { return inNetwork(a, n.network, n.prefix); });
}

} // namespace

bool isRemoteAddress(const IpAddress& address)
{
    const UInt128& v = address.value;
    if (address.family == IpFamily::IPv4)
        return isRemoteIPv4(std::uint32_t(v.low()));
    // ::ffff:a.b.c.d reaches the IPv4 address.
    if (v.high() == 0 && (v.low() >> 32) == 0xffff)
        return isRemoteIPv4(std::uint32_t(v.low()));
    if (v == UInt128(1)) // ::1
        return g_loopbackIsRemote.load(std::memory_order_relaxed);
    if (v == UInt128(0))
        return false;
    // The top 16 bits of the address: fe80::1 gives 0xfe80, and masking with 0xffc0 keeps its
    // first ten bits.
    const std::uint64_t top = v.high() >> 48;
    if ((top & 0xfe00) == 0xfc00) // fc00::/7, unique local
        return false;
    if ((top & 0xffc0) == 0xfe80) // fe80::/10, link-local
        return false;
    return true;
}

void setTreatLoopbackAsRemoteForTesting(bool on)
{
    g_loopbackIsRemote.store(on, std::memory_order_relaxed);
}

bool looksAnsweredLocally(const PhaseSample& sample)
{
    using namespace LocalProxyRule;
    // Example: a connect of 0.0002 s with a handshake of 0.03 s passes all three tests, since 0.03
    // ≥ 10 × 0.0002 and 0.03 ≥ 0.010.
    return sample.connect < kFastConnect && sample.tls >= kHandshakeRatio * sample.connect &&
           sample.tls >= kSlowHandshake;
}

bool localProxySuspected(const QList<PhaseSample>& samples)
{
    LocalProxyTally tally;
    for (const PhaseSample& s : samples)
        tally.add(s);
    return tally.suspected();
}

void LocalProxyTally::add(const PhaseSample& sample)
{
    if (!isRemoteAddress(sample.target))
        return;
    ++m_samples;
    if (looksAnsweredLocally(sample))
        ++m_local;
}

void LocalProxyTally::add(const ProbeRecord& probe)
{
    // A probe that lacks a target, a connect time or a TLS time gives no sample.
    if (!isSuccess(probe.outcome) || !probe.target || !probe.timing.connect || !probe.timing.tls)
        return;
    add(PhaseSample{*probe.target, *probe.timing.connect, *probe.timing.tls});
}

void LocalProxyTally::add(const LocalProxyTally& other)
{
    m_samples += other.m_samples;
    m_local += other.m_local;
}

bool LocalProxyTally::suspected() const
{
    // Example: 3 local of 6 samples is not more than half, so nothing is suspected; 4 of 6 is.
    return m_samples >= LocalProxyRule::kMinSamples &&
           double(m_local) > LocalProxyRule::kMostShare * double(m_samples);
}
