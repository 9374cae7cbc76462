/*
 * Sets up the host sequences that IpGenerator pulls from and counts what a full run yields. In
 * order mode the constructor keeps the network list. In randomised mode it seeds the engine and
 * stores one Sequence per chunk as chunkPlan cuts it. enumeration_size applies the same host rule
 * per network or per chunk.
 */
#include "ip/IpGenerator.h"

#include <chrono>

namespace {

// How a network with `hostBits` host bits is cut in randomised mode: 2^countLog2 chunks of
// chunkBits host bits each.
struct ChunkPlan
{
    int chunkBits;
    int countLog2;
};

// An IPv4 /16 (16 host bits) gives 256 chunks of 8 bits, its /24s; an IPv6 /64 gives 512 chunks of
// 55 bits.
constexpr ChunkPlan chunkPlan(int hostBits) noexcept
{
    if (hostBits <= 8)
        return {hostBits, 0};
    if (hostBits <= 17)
        return {8, hostBits - 8};
    return {hostBits - 9, 9};
}

// Number of host addresses of a network or chunk with that many host bits.
UInt128 hostCount(IpFamily family, int hostBits) noexcept
{
    // With 0 or 1 host bits every address counts, giving 1 or 2. From 2 bits on, the first address
    // is left out, and for IPv4 the last too: an IPv4 /24 gives 254 and an IPv6 /126 gives 3.
    if (hostBits < 2)
        return UInt128{1} << hostBits;
    const UInt128 allButFirst = UInt128::lowMask(hostBits);
    return family == IpFamily::IPv4 ? allButFirst - 1 : allButFirst;
}

std::mt19937_64 seededRandom(std::optional<std::uint64_t> seed)
{
    if (seed)
        return std::mt19937_64(*seed);
    // The clock is mixed in for platforms whose random_device is deterministic.
    std::random_device device;
    const auto now =
        static_cast<std::uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count());
    std::seed_seq seq{
        device(), device(), device(), device(), static_cast<unsigned>(now), static_cast<unsigned>(now >> 32)};
    return std::mt19937_64(seq);
}

} // namespace

IpGenerator::Sequence IpGenerator::hostSequence(IpFamily family, const UInt128& address, int prefixLength)
{
    const int hostBits = maxPrefixLength(family) - prefixLength;
    // next and last are inclusive bounds, starting at the network address and its top address
    // before the host rule trims them.
    Sequence s{address, address | UInt128::lowMask(hostBits), family};
    if (hostBits >= 2) {
        ++s.next;
        if (family == IpFamily::IPv4)
            --s.last;
    }
    return s;
}

IpGenerator::IpGenerator(const QList<IpNetwork>& networks, bool shuffle, std::optional<std::uint64_t> seed)
    : m_shuffle(shuffle)
{
    if (!shuffle) {
        m_networks = networks;
        return;
    }
    m_random = seededRandom(seed);
    std::size_t chunks = 0;
    // The chunks are counted first so the reserve is exact and m_live never reallocates while it
    // is filled.
    for (const IpNetwork& n : networks)
        chunks += std::size_t{1} << chunkPlan(n.hostBits()).countLog2;
    m_live.reserve(chunks);
    for (const IpNetwork& n : networks) {
        const ChunkPlan plan = chunkPlan(n.hostBits());
        const int chunkPrefix = n.maxPrefixLength() - plan.chunkBits;
        // Chunk i starts at the network address plus i times the chunk size.
        for (std::uint64_t i = 0; i < (std::uint64_t{1} << plan.countLog2); ++i)
            m_live.push_back(
                hostSequence(n.family(), n.address() + (UInt128{i} << plan.chunkBits), chunkPrefix));
    }
    // The first pull starts the first pass: all sequences kept, none taken yet.
    m_position = m_kept = m_live.size();
}

std::optional<QString> IpGenerator::next()
{
    IpAddress a;
    if (!nextAddress(a))
        return std::nullopt;
    char buffer[IpAddress::MaxTextLength];
    const std::size_t length = formatAddress(a.family, a.value, buffer);
    return QString::fromLatin1(buffer, static_cast<qsizetype>(length));
}

IpGenerator ip_generator(const QList<IpNetwork>& networks, bool shuffle, std::optional<std::uint64_t> seed)
{
    return IpGenerator(networks, shuffle, seed);
}

AddressCount enumeration_size(const QList<IpNetwork>& networks, bool shuffle)
{
    AddressCount total;
    for (const IpNetwork& n : networks) {
        if (!shuffle) {
            total += hostCount(n.family(), n.hostBits());
        } else {
            const ChunkPlan plan = chunkPlan(n.hostBits());
            // Each chunk loses its own first address, and for IPv4 its last, so splitting lowers
            // the total: an IPv4 /16 gives 256 × 254 = 65024 rather than 65534.
            total += hostCount(n.family(), plan.chunkBits) << plan.countLog2;
        }
    }
    return total;
}
