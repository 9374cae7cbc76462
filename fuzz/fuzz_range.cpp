// Range texts and address enumeration.
//
// The input is read three ways: as one range text, as a comma-separated list of range
// texts (the networks of one scan), and, when long enough, as a raw family, address and
// prefix length. Every accepted text must match a slow reference reading built on the C
// library's inet_pton, format back to a text that reads as the same network, and give
// counts and enumerated addresses that agree with a slow reference for small networks.

#include "FuzzCommon.h"

#include "ip/AddressCount.h"
#include "ip/IpAddress.h"
#include "ip/IpGenerator.h"
#include "ip/IpNetwork.h"
#include "ip/UInt128.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

namespace {

// Networks up to this many host bits are enumerated in full.
constexpr int kFullEnumerationBits = 10;
constexpr std::size_t kMaxListAddresses = 4096;

QString describe(const IpNetwork& n)
{
    return n.toString() + (n.family() == IpFamily::IPv4 ? QStringLiteral(" (v4)") : QStringLiteral(" (v6)"));
}

UInt128 fromBytes(const unsigned char* b, int count)
{
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    for (int i = 0; i < count; ++i) {
        high = (high << 8) | (low >> 56);
        low = (low << 8) | b[i];
    }
    return UInt128{high, low};
}

void toBytes(const UInt128& v, unsigned char* out16)
{
    for (int i = 0; i < 8; ++i) {
        out16[i] = static_cast<unsigned char>(v.high() >> (56 - 8 * i));
        out16[8 + i] = static_cast<unsigned char>(v.low() >> (56 - 8 * i));
    }
}

// The C library's reading of a bare address: IPv4 first, then IPv6.
std::optional<IpAddress> referenceAddress(const std::string& text)
{
    unsigned char buf[16];
    if (inet_pton(AF_INET, text.c_str(), buf) == 1)
        return IpAddress{IpFamily::IPv4, fromBytes(buf, 4)};
    if (inet_pton(AF_INET6, text.c_str(), buf) == 1)
        return IpAddress{IpFamily::IPv6, fromBytes(buf, 16)};
    return std::nullopt;
}

std::optional<int> referencePrefix(const std::string& text, IpFamily family)
{
    const int max = maxPrefixLength(family);
    if (!text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        const std::size_t first = text.find_first_not_of('0');
        if (first == std::string::npos)
            return 0;
        if (text.size() - first > 3)
            return std::nullopt;
        const int v = std::stoi(text.substr(first));
        return v <= max ? std::optional<int>(v) : std::nullopt;
    }
    if (family != IpFamily::IPv4)
        return std::nullopt;
    unsigned char m[4];
    if (inet_pton(AF_INET, text.c_str(), m) != 1)
        return std::nullopt;
    const std::uint32_t mask = (std::uint32_t{m[0]} << 24) | (m[1] << 16) | (m[2] << 8) | m[3];
    // Ones from the top, then zeros: a netmask. Ones from the bottom: a host mask.
    for (int p = 0; p <= 32; ++p) {
        const std::uint32_t net = p == 0 ? 0 : ~std::uint32_t{0} << (32 - p);
        if (mask == net)
            return p;
    }
    for (int p = 0; p <= 32; ++p) {
        const std::uint32_t host = p == 32 ? 0 : ~std::uint32_t{0} >> p;
        if (mask == host)
            return p;
    }
    return std::nullopt;
}

// The strict reading, written the slow way.
std::optional<IpNetwork> referenceRead(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() > 0x7f)
            return std::nullopt;
    }
    const std::string s = text.toStdString();
    if (s.empty() || s.find_first_of(" \t\n\r\v\f%") != std::string::npos ||
        std::count(s.begin(), s.end(), '/') > 1 || s.find('\0') != std::string::npos)
        return std::nullopt;
    const std::size_t slash = s.find('/');
    const auto address = referenceAddress(s.substr(0, slash));
    if (!address)
        return std::nullopt;
    int prefix = maxPrefixLength(address->family);
    if (slash != std::string::npos) {
        const auto p = referencePrefix(s.substr(slash + 1), address->family);
        if (!p)
            return std::nullopt;
        prefix = *p;
    }
    return IpNetwork::fromParts(address->family, address->value, prefix);
}

// glibc writes IPv4-compatible (::a.b.c.d) and IPv4-mapped (::ffff:a.b.c.d) addresses with
// a dotted tail; the same text with the tail as two hexadecimal groups is the RFC 5952
// form without it.
QString withHexTail(const QString& libc)
{
    const qsizetype colon = libc.lastIndexOf(u':');
    if (!libc.contains(u'.') || colon < 0)
        return libc;
    const QStringList octets = libc.mid(colon + 1).split(u'.');
    FUZZ_CHECK(octets.size() == 4);
    const unsigned high = (octets[0].toUInt() << 8) | octets[1].toUInt();
    const unsigned low = (octets[2].toUInt() << 8) | octets[3].toUInt();
    return libc.left(colon + 1) + QString::number(high, 16) + u':' + QString::number(low, 16);
}

void checkAddressText(IpFamily family, const UInt128& value)
{
    char buffer[IpAddress::MaxTextLength];
    const std::size_t length = formatAddress(family, value, buffer);
    FUZZ_CHECK(length > 0 && length <= IpAddress::MaxTextLength);
    const QString text = QString::fromLatin1(buffer, static_cast<qsizetype>(length));
    FUZZ_CHECK(text == addressToString(family, value));

    const auto back = IpAddress::fromString(text);
    FUZZ_CHECK_MSG(back && back->family == family && back->value == value, text);

    unsigned char bytes[16];
    toBytes(value, bytes);
    char libc[INET6_ADDRSTRLEN];
    if (family == IpFamily::IPv4) {
        FUZZ_CHECK(inet_ntop(AF_INET, bytes + 12, libc, sizeof libc));
        FUZZ_CHECK_MSG(text == QLatin1String(libc), text + QStringLiteral(" vs ") + QLatin1String(libc));
    } else {
        // A dotted tail is allowed for mapped addresses only (RFC 5952 section 5).
        FUZZ_CHECK(inet_ntop(AF_INET6, bytes, libc, sizeof libc));
        const QString theirs = QLatin1String(libc);
        const bool mapped = value.high() == 0 && (value.low() >> 32) == 0xffff;
        FUZZ_CHECK_MSG(text == withHexTail(theirs) || (mapped && text == theirs),
                       text + QStringLiteral(" vs ") + theirs);
    }
}

// Host addresses of one network or chunk, the slow way; only for small ones.
std::vector<UInt128> referenceHosts(IpFamily family, const UInt128& network, int hostBits)
{
    const std::uint64_t size = std::uint64_t{1} << hostBits;
    std::vector<UInt128> out;
    for (std::uint64_t offset = 0; offset < size; ++offset) {
        const bool first = offset == 0;
        const bool last = offset == size - 1;
        if (hostBits >= 2 && (first || (last && family == IpFamily::IPv4)))
            continue;
        out.push_back(network | UInt128{offset});
    }
    return out;
}

// How randomised mode cuts a network: 2^countLog2 chunks of chunkBits host bits.
struct Cut
{
    int chunkBits;
    int countLog2;
};

Cut referenceCut(int hostBits)
{
    // Address counts: up to 256 one chunk; up to 131072 chunks of 256; above, 512 chunks.
    if (hostBits <= 8)
        return {hostBits, 0};
    if (hostBits <= 17)
        return {8, hostBits - 8};
    return {hostBits - 9, 9};
}

BigCount referenceHostCount(IpFamily family, int hostBits)
{
    if (hostBits < 2)
        return BigCount(std::uint64_t{1} << hostBits);
    BigCount c = BigCount::powerOfTwo(hostBits);
    c -= family == IpFamily::IPv4 ? 2 : 1;
    return c;
}

BigCount referenceEnumerationSize(const IpNetwork& n, bool shuffle)
{
    if (!shuffle)
        return referenceHostCount(n.family(), n.hostBits());
    const Cut cut = referenceCut(n.hostBits());
    return referenceHostCount(n.family(), cut.chunkBits).shiftLeft(cut.countLog2);
}

// At most `count` addresses.
std::vector<IpAddress> pull(IpGenerator& gen, std::size_t count)
{
    std::vector<IpAddress> out;
    IpAddress a;
    while (out.size() < count && gen.nextAddress(a))
        out.push_back(a);
    return out;
}

// One chunk of the reference cut, with its host addresses.
struct RefChunk
{
    IpFamily family;
    std::vector<UInt128> hosts;
};

// Randomised mode: pass k gives the k-th host address of every chunk that has one, each
// chunk once, in any order.
void checkShuffledOrder(const std::vector<IpAddress>& got, const std::vector<RefChunk>& chunks)
{
    std::size_t pos = 0;
    for (std::size_t pass = 0;; ++pass) {
        // Repeated networks give the same address once per chunk that holds it.
        std::map<std::pair<int, UInt128>, int> expected;
        std::size_t count = 0;
        for (const RefChunk& c : chunks) {
            if (pass < c.hosts.size()) {
                ++expected[std::make_pair(int(c.family), c.hosts[pass])];
                ++count;
            }
        }
        if (count == 0)
            break;
        FUZZ_CHECK(got.size() - pos >= count);
        for (std::size_t i = 0; i < count; ++i) {
            const IpAddress& a = got[pos + i];
            const auto it = expected.find(std::make_pair(int(a.family), a.value));
            FUZZ_CHECK_MSG(it != expected.end() && it->second > 0, a.toString());
            --it->second;
        }
        pos += count;
    }
    FUZZ_CHECK(pos == got.size());
}

void checkEnumeration(const QList<IpNetwork>& networks, std::uint64_t seed)
{
    BigCount total;
    BigCount inOrder;
    BigCount shuffled;
    bool small = true;
    std::size_t smallTotal = 0;
    for (const IpNetwork& n : networks) {
        total += BigCount::powerOfTwo(n.hostBits());
        inOrder += referenceEnumerationSize(n, false);
        shuffled += referenceEnumerationSize(n, true);
        if (n.hostBits() > kFullEnumerationBits)
            small = false;
        else
            smallTotal += std::size_t{1} << n.hostBits();
    }
    FUZZ_CHECK(total_address_count(networks).toString() == total.toString());
    FUZZ_CHECK(enumeration_size(networks, false).toString() == inOrder.toString());
    FUZZ_CHECK(enumeration_size(networks, true).toString() == shuffled.toString());

    if (small && smallTotal <= kMaxListAddresses) {
        std::vector<IpAddress> expectInOrder;
        std::vector<RefChunk> chunks;
        for (const IpNetwork& n : networks) {
            for (const UInt128& v : referenceHosts(n.family(), n.address(), n.hostBits()))
                expectInOrder.push_back({n.family(), v});
            const Cut cut = referenceCut(n.hostBits());
            for (int i = 0; i < (1 << cut.countLog2); ++i) {
                const UInt128 chunk = n.address() | (UInt128{std::uint64_t(i)} << cut.chunkBits);
                chunks.push_back({n.family(), referenceHosts(n.family(), chunk, cut.chunkBits)});
            }
        }
        IpGenerator plain(networks, false);
        FUZZ_CHECK(pull(plain, expectInOrder.size() + 1) == expectInOrder);
        IpAddress after;
        FUZZ_CHECK(!plain.nextAddress(after));

        IpGenerator random(networks, true, seed);
        checkShuffledOrder(pull(random, expectInOrder.size() + 1), chunks);
        FUZZ_CHECK(!random.nextAddress(after));
        FUZZ_CHECK(!random.next());
        return;
    }

    // Large networks: in order, up to the first large one and two of its addresses.
    IpGenerator plain(networks, false);
    for (const IpNetwork& n : networks) {
        if (n.hostBits() <= kFullEnumerationBits) {
            for (const UInt128& v : referenceHosts(n.family(), n.address(), n.hostBits())) {
                IpAddress a;
                FUZZ_CHECK(plain.nextAddress(a) && a.family == n.family() && a.value == v);
            }
            continue;
        }
        for (std::uint64_t offset = 1; offset <= 2; ++offset) {
            IpAddress a;
            FUZZ_CHECK(plain.nextAddress(a));
            FUZZ_CHECK_MSG(a.family == n.family() && a.value == (n.address() | UInt128{offset}),
                           describe(n) + u' ' + a.toString());
        }
        break;
    }

    // Randomised: the first pass gives the first host address of every chunk, once each.
    std::vector<RefChunk> firsts;
    for (const IpNetwork& n : networks) {
        const Cut cut = referenceCut(n.hostBits());
        FUZZ_CHECK(cut.countLog2 <= 9);
        for (int i = 0; i < (1 << cut.countLog2); ++i) {
            const UInt128 chunk = n.address() | (UInt128{std::uint64_t(i)} << cut.chunkBits);
            firsts.push_back(
                {n.family(), {referenceHosts(n.family(), chunk, std::min(cut.chunkBits, 2))[0]}});
        }
    }
    IpGenerator random(networks, true, seed);
    checkShuffledOrder(pull(random, firsts.size()), firsts);
}

void checkNetwork(const IpNetwork& n)
{
    FUZZ_CHECK(n.prefixLength() >= 0 && n.prefixLength() <= n.maxPrefixLength());
    FUZZ_CHECK((n.address() & UInt128::lowMask(n.hostBits())) == UInt128{});
    if (n.family() == IpFamily::IPv4)
        FUZZ_CHECK(n.address().high() == 0 && (n.address().low() >> 32) == 0);
    FUZZ_CHECK(n.addressCount().toString() == BigCount::powerOfTwo(n.hostBits()).toString());

    // The written form reads back as the same network, and writes the same again.
    const QString text = n.toString();
    const RangeReadResult again = IpNetwork::read(text);
    FUZZ_CHECK_MSG(again && *again.network == n, text);
    FUZZ_CHECK(again.network->toString() == text);
    checkAddressText(n.family(), n.address());
    checkAddressText(n.family(), n.lastAddress());
}

void checkText(const QString& text)
{
    const RangeReadResult r = IpNetwork::read(text);
    const std::optional<IpNetwork> reference = referenceRead(text);
    FUZZ_CHECK_MSG(r.network.has_value() == reference.has_value(), escaped(text));
    FUZZ_CHECK(IpNetwork::fromString(text) == r.network);
    if (!r) {
        FUZZ_CHECK(r.error != RangeError::None && !r.reason.isEmpty());
        return;
    }
    FUZZ_CHECK(r.error == RangeError::None && r.reason.isEmpty());
    FUZZ_CHECK_MSG(*r.network == *reference, escaped(text));
    checkNetwork(*r.network);

    // A bare address reads as the same address, whichever way it is asked for.
    if (!text.contains(u'/')) {
        const auto a = IpAddress::fromString(text);
        FUZZ_CHECK(a && a->family == r.network->family() && a->value == r.network->address());
        FUZZ_CHECK(r.network->prefixLength() == r.network->maxPrefixLength());
    }
}

std::uint64_t seedOf(const std::uint8_t* data, std::size_t size)
{
    std::uint64_t h = 1469598103934665603ull;
    for (std::size_t i = 0; i < size; ++i)
        h = (h ^ data[i]) * 1099511628211ull;
    return h;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    checkText(text);

    // Bare addresses, also those no range text accepts, against the C library.
    const std::string ascii(reinterpret_cast<const char*>(data), size);
    if (std::all_of(ascii.begin(), ascii.end(), [](char c) { return c > 0 && c < 0x7f; })) {
        const auto ours = IpAddress::fromString(text);
        const auto libc = referenceAddress(ascii);
        FUZZ_CHECK_MSG(ours.has_value() == libc.has_value(), escaped(text));
        if (ours)
            FUZZ_CHECK(*ours == *libc);
    }

    // The networks of one scan.
    const QStringList parts = text.split(u',');
    if (parts.size() > 1 && parts.size() <= 8) {
        QList<IpNetwork> networks;
        for (const QString& part : parts) {
            if (const auto n = IpNetwork::fromString(part))
                networks.append(*n);
        }
        checkEnumeration(networks, seedOf(data, size));
    } else if (const auto n = IpNetwork::fromString(text)) {
        checkEnumeration({*n}, seedOf(data, size));
    }

    // Raw family, address and prefix length, for addresses that texts rarely reach.
    if (size >= 18) {
        const IpFamily family = (data[0] & 1) ? IpFamily::IPv6 : IpFamily::IPv4;
        const int prefix = data[17] % (maxPrefixLength(family) + 1);
        UInt128 value = fromBytes(data + 1, 16);
        if (family == IpFamily::IPv4)
            value = value & UInt128::lowMask(32);
        checkAddressText(family, value);
        const UInt128 masked = value & ~UInt128::lowMask(maxPrefixLength(family) - prefix);
        FUZZ_CHECK(IpNetwork::fromParts(family, value, prefix).has_value() == (masked == value));
        const auto n = IpNetwork::fromParts(family, masked, prefix);
        FUZZ_CHECK(n.has_value());
        checkNetwork(*n);
        checkEnumeration({*n}, seedOf(data, size));
    }
    return 0;
}
