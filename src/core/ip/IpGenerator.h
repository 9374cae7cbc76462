#pragma once

#include "ip/AddressCount.h"
#include "ip/IpAddress.h"
#include "ip/IpNetwork.h"
#include "ip/UInt128.h"

#include <QList>
#include <QString>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

// Lazy sequence of the host addresses of a list of networks, in order or randomised.
//
// Host addresses of a network (or chunk): IPv4 up to /30 without its first and last
// address, IPv6 up to /126 without its first; /31, /32, /127 and /128 in full. Always
// ascending.
//
// In order: every network in list order, its host addresses ascending.
// Randomised: every network is cut into chunks (up to 256 addresses: itself; up to 131072:
// its /24 or /120 subnets; larger: its 512 subnets one prefix length 9 longer), the host rule
// applies per chunk, and each pass takes the next address of every live chunk in a fresh
// uniformly random order. A chunk is dropped as soon as it has given its last address.
//
// State is fixed at construction (one small record per chunk, at most 512 per network) and
// never grows; pulling allocates nothing except the QString that next() returns. Networks
// are neither merged nor de-duplicated. Used by one thread at a time.
class IpGenerator
{
public:
    // `seed` makes the randomised order reproducible (tests); without it every generator is
    // seeded from std::random_device and the clock.
    explicit IpGenerator(const QList<IpNetwork>& networks, bool shuffle = true,
                         std::optional<std::uint64_t> seed = std::nullopt);

    // The next address as a number; false once the sequence is finished (and ever after).
    bool nextAddress(IpAddress& out) { return m_shuffle ? nextShuffled(out) : nextInOrder(out); }
    // The next address text, nothing once the sequence is finished.
    std::optional<QString> next();
    // So that a generator can serve directly as the scanner's address source.
    std::optional<QString> operator()() { return next(); }

    bool isShuffled() const noexcept { return m_shuffle; }

private:
    struct Sequence
    {
        UInt128 next;
        UInt128 last;
        IpFamily family;
    };
    static Sequence hostSequence(IpFamily family, const UInt128& address, int prefixLength);

    bool nextInOrder(IpAddress& out)
    {
        while (!m_hasCurrent) {
            if (m_networkIndex == m_networks.size())
                return false;
            const IpNetwork& n = m_networks[m_networkIndex++];
            m_current = hostSequence(n.family(), n.address(), n.prefixLength());
            m_hasCurrent = true;
        }
        out.family = m_current.family;
        out.value = m_current.next;
        if (m_current.next == m_current.last)
            m_hasCurrent = false;
        else
            ++m_current.next;
        return true;
    }

    bool nextShuffled(IpAddress& out)
    {
        if (m_position == m_live.size()) {
            // The kept sequences, compacted at the front in this pass's order, are the next
            // pass's live list; the pass starts with a fresh shuffle.
            m_live.resize(m_kept);
            m_position = 0;
            m_kept = 0;
            if (m_live.empty())
                return false;
            std::shuffle(m_live.begin(), m_live.end(), m_random);
        }
        Sequence& s = m_live[m_position++];
        out.family = s.family;
        out.value = s.next;
        if (s.next != s.last) {
            ++s.next;
            m_live[m_kept++] = s;
        }
        return true;
    }

    bool m_shuffle;

    QList<IpNetwork> m_networks;
    qsizetype m_networkIndex = 0;
    Sequence m_current{};
    bool m_hasCurrent = false;

    std::vector<Sequence> m_live;
    std::size_t m_position = 0;
    std::size_t m_kept = 0;
    std::mt19937_64 m_random;
};

// `ip_generator(networks, shuffle)`: the lazy address sequence of the networks; `shuffle`
// selects the randomised mode.
IpGenerator ip_generator(const QList<IpNetwork>& networks, bool shuffle = true,
                         std::optional<std::uint64_t> seed = std::nullopt);

// How many addresses a full enumeration in that mode produces (less than
// total_address_count(), which counts the left-out addresses too).
AddressCount enumeration_size(const QList<IpNetwork>& networks, bool shuffle);
