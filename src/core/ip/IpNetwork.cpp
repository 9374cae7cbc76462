/*
 * Reads and checks CIDR ranges. read() refuses in a fixed order (empty, blanks, several slashes,
 * zone suffix, bad address, bad prefix, host bits set) and returns the error, a message and the
 * offending text. fromString keeps only the network. fromParts checks parts that are already
 * numeric. total_address_count sums network sizes into an AddressCount so that an IPv6 /0 does not
 * wrap.
 */
#include "ip/IpNetwork.h"

#include <bit>

namespace {

RangeReadResult refuse(RangeError error, QString reason, QString subject = {})
{
    return RangeReadResult{std::nullopt, error, std::move(reason), std::move(subject)};
}

// Prefix length written as decimal digits; leading zeros are harmless and accepted.
std::optional<int> parseDecimalPrefix(QStringView text, int max)
{
    if (text.isEmpty())
        return std::nullopt;
    int value = 0;
    for (const QChar c : text) {
        // Signs are refused as well, so "-1" and "+8" never parse.
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
        // Checking after each digit stops overflow on long input; leading zeros leave value at 0,
        // so "0024" reads as 24.
        if (value > max)
            return std::nullopt;
    }
    return value;
}

// A dotted IPv4 netmask (ones from the top) or, failing that, a host mask (ones from the
// bottom). 0.0.0.0 and 255.255.255.255 fit both and are read as netmasks: /0 and /32.
std::optional<int> parseDottedMask(QStringView text)
{
    const auto mask = IpAddress::parseIPv4(text);
    if (!mask)
        return std::nullopt;
    const std::uint32_t inverted = ~*mask;
    if ((inverted & (inverted + 1)) == 0)
        return std::popcount(*mask);
    if ((*mask & (*mask + 1)) == 0)
        return 32 - std::popcount(*mask);
    return std::nullopt;
}

} // namespace

std::optional<IpNetwork> IpNetwork::fromParts(IpFamily family, const UInt128& address, int prefixLength)
{
    const int max = ::maxPrefixLength(family);
    if (prefixLength < 0 || prefixLength > max)
        return std::nullopt;
    if (family == IpFamily::IPv4 && address > UInt128{0xffffffffu})
        return std::nullopt;
    // Host bits must be clear, so the address has to be the network's first.
    if ((address & UInt128::lowMask(max - prefixLength)) != UInt128{})
        return std::nullopt;
    return IpNetwork(family, address, prefixLength);
}

RangeReadResult IpNetwork::read(QStringView text)
{
    if (text.isEmpty())
        return refuse(RangeError::Empty, QStringLiteral("the range is empty"));
    for (const QChar c : text) {
        if (c.isSpace())
            return refuse(RangeError::Blank, QStringLiteral("the range contains a blank"));
    }
    if (text.count(u'/') > 1)
        return refuse(RangeError::ManySlashes, QStringLiteral("the range contains more than one \"/\""));
    // A zone only names a link on this machine; the scanned ranges are global networks.
    if (text.contains(u'%'))
        return refuse(RangeError::ZoneSuffix, QStringLiteral("a zone suffix (\"%\") is not accepted"));

    const qsizetype slash = text.indexOf(u'/');
    const QStringView addressText = slash < 0 ? text : text.first(slash);
    const auto address = IpAddress::fromString(addressText);
    if (!address)
        return refuse(RangeError::BadAddress,
                      QStringLiteral("\"%1\" is not an IPv4 or IPv6 address").arg(addressText.toString()),
                      addressText.toString());

    const int max = ::maxPrefixLength(address->family);
    // Without a slash the range is a single address, /32 or /128.
    int prefix = max;
    if (slash >= 0) {
        const QStringView prefixText = text.sliced(slash + 1);
        std::optional<int> parsed = parseDecimalPrefix(prefixText, max);
        if (!parsed && address->family == IpFamily::IPv4 && prefixText.contains(u'.'))
            parsed = parseDottedMask(prefixText);
        if (!parsed) {
            return refuse(RangeError::BadPrefix,
                          address->family == IpFamily::IPv4
                              ? QStringLiteral("\"%1\" is not a prefix length from 0 to 32, a netmask "
                                               "or a host mask")
                                    .arg(prefixText.toString())
                              : QStringLiteral("\"%1\" is not a prefix length from 0 to 128")
                                    .arg(prefixText.toString()),
                          prefixText.toString());
        }
        prefix = *parsed;
    }

    const UInt128 hostMask = UInt128::lowMask(max - prefix);
    if ((address->value & hostMask) != UInt128{}) {
        const IpNetwork masked(address->family, address->value & ~hostMask, prefix);
        return refuse(RangeError::HostBitsSet,
                      QStringLiteral("host bits are set (the network would be %1)").arg(masked.toString()),
                      masked.toString());
    }
    return RangeReadResult{IpNetwork(address->family, address->value, prefix), RangeError::None, {}, {}};
}

std::optional<IpNetwork> IpNetwork::fromString(QStringView text)
{
    // The error details are dropped; callers that need the reason use read().
    return read(text).network;
}

QString IpNetwork::toString() const
{
    return addressToString(m_family, m_address) + u'/' + QString::number(m_prefixLength);
}

AddressCount total_address_count(const QList<IpNetwork>& networks)
{
    AddressCount total;
    for (const IpNetwork& network : networks)
        total += network.addressCount();
    return total;
}
