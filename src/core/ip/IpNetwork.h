#pragma once

#include "ip/AddressCount.h"
#include "ip/IpAddress.h"
#include "ip/UInt128.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

struct RangeReadResult;

// Why a range text was refused; `reason` is a short English sentence fit for a command line.
enum class RangeError
{
    None,
    Empty,
    Blank,
    ManySlashes,
    ZoneSuffix,
    BadAddress,
    BadPrefix,
    HostBitsSet
};

// An IP network: family, network address (no host bit set) and prefix length.
class IpNetwork
{
public:
    // 0.0.0.0/32.
    IpNetwork() = default;

    // Nothing when the prefix length is out of range or a host bit is set.
    static std::optional<IpNetwork> fromParts(IpFamily family, const UInt128& address, int prefixLength);

    // Strict reading of a range text: an address, optionally "/" and a decimal prefix length
    // (for IPv4 also a dotted netmask or host mask). A bare address is a single-address
    // network. Refused: blanks anywhere, host bits set, a zone suffix ("%" and a zone name).
    static RangeReadResult read(QStringView text);
    static std::optional<IpNetwork> fromString(QStringView text);

    IpFamily family() const noexcept { return m_family; }
    const UInt128& address() const noexcept { return m_address; }
    int prefixLength() const noexcept { return m_prefixLength; }
    int maxPrefixLength() const noexcept { return ::maxPrefixLength(m_family); }
    int hostBits() const noexcept { return maxPrefixLength() - m_prefixLength; }
    // The address with every host bit set (the broadcast address for IPv4).
    UInt128 lastAddress() const noexcept { return m_address | UInt128::lowMask(hostBits()); }
    // 2^hostBits(); 2^128 for an IPv6 /0.
    AddressCount addressCount() const noexcept { return AddressCount::powerOfTwo(hostBits()); }

    // "address/prefix", the address written as formatAddress() does.
    QString toString() const;

    friend bool operator==(const IpNetwork&, const IpNetwork&) = default;

private:
    IpNetwork(IpFamily family, const UInt128& address, int prefixLength)
        : m_family(family), m_address(address), m_prefixLength(prefixLength)
    {
    }

    IpFamily m_family = IpFamily::IPv4;
    UInt128 m_address;
    int m_prefixLength = 32;
};

struct RangeReadResult
{
    std::optional<IpNetwork> network;
    RangeError error = RangeError::None;
    QString reason;
    // What the reason names, for those that name something: the address text
    // (BadAddress), the prefix text (BadPrefix) or the network it would be (HostBitsSet).
    QString subject;

    explicit operator bool() const noexcept { return network.has_value(); }
};

// Sum of the address counts of all networks, every address counted (also those that the
// enumeration leaves out).
AddressCount total_address_count(const QList<IpNetwork>& networks);
