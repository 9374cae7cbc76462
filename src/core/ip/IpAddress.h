#pragma once

#include "ip/UInt128.h"

#include <QString>
#include <QStringView>

#include <cstddef>
#include <cstdint>
#include <optional>

enum class IpFamily : std::uint8_t
{
    IPv4,
    IPv6
};

constexpr int maxPrefixLength(IpFamily family) noexcept
{
    return family == IpFamily::IPv4 ? 32 : 128;
}

// One address as a number: IPv4 in the low 32 bits, IPv6 in all 128.
struct IpAddress
{
    // Longest text formatAddress() writes: "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff".
    static constexpr std::size_t MaxTextLength = 39;

    IpFamily family = IpFamily::IPv4;
    UInt128 value;

    // Strict reading of a bare address, IPv4 first. IPv4: four decimal parts 0-255 of at
    // most three digits, no leading zeros. IPv6: any RFC 4291 text form (at most one "::",
    // optional dotted IPv4 tail, which follows the IPv4 rules). No blanks, no zone suffix.
    static std::optional<IpAddress> fromString(QStringView text);
    static std::optional<std::uint32_t> parseIPv4(QStringView text);
    static std::optional<UInt128> parseIPv6(QStringView text);

    QString toString() const;

    friend bool operator==(const IpAddress&, const IpAddress&) = default;
};

// Writes the address text into `out`, which must hold IpAddress::MaxTextLength chars, and
// returns its length; no terminating NUL. IPv4 as a dotted quad. IPv6 in the RFC 5952
// recommended form (lower case, no leading zeros, the longest run of two or more zero
// groups as "::", the first on a tie), for every address: an IPv4-mapped one is written
// in hexadecimal groups too (::ffff:7f00:1), never with a dotted tail.
std::size_t formatAddress(IpFamily family, const UInt128& value, char* out) noexcept;
QString addressToString(IpFamily family, const UInt128& value);
