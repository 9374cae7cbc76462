/*
 * Parses and prints IP addresses as numbers. parseIPv4 reads a strict dotted quad into 32 bits.
 * parseIPv6 splits at the single "::", reads each side with parseFields (which hands a dotted tail
 * to parseIPv4), then right-aligns the tail groups among eight. fromString tries IPv4 first.
 * formatAddress writes the text into the caller's buffer through the small writers here, choosing
 * the longest zero run for "::"; addressToString wraps the result in a QString.
 */
#include "ip/IpAddress.h"

#include <array>

namespace {

int hexDigitValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// One 16-bit group: one to four hexadecimal digits.
std::optional<std::uint16_t> parseGroup(QStringView field)
{
    // Five digits could exceed 16 bits (e.g. "10000"), so v never overflows.
    if (field.isEmpty() || field.size() > 4)
        return std::nullopt;
    unsigned v = 0;
    for (const QChar c : field) {
        const int d = hexDigitValue(c.unicode());
        if (d < 0)
            return std::nullopt;
        v = v * 16 + static_cast<unsigned>(d);
    }
    return static_cast<std::uint16_t>(v);
}

// Reads the colon-separated fields of one side of "::" into `groups`, appending. Only the
// last field of the whole address may be a dotted IPv4 tail, worth two groups.
bool parseFields(QStringView side, bool mayEndInIPv4, std::array<std::uint16_t, 8>& groups, int& count)
{
    if (side.isEmpty())
        return true;
    qsizetype start = 0;
    while (true) {
        const qsizetype colon = side.indexOf(u':', start);
        // An empty field, from a leading, trailing or doubled colon outside "::" (e.g. ":1::"),
        // fails in parseGroup.
        const QStringView field = colon < 0 ? side.sliced(start) : side.sliced(start, colon - start);
        const bool lastField = colon < 0;
        // A dotted field anywhere else, or left of "::", goes to parseGroup and fails on the '.'.
        if (lastField && mayEndInIPv4 && field.contains(u'.')) {
            const auto v4 = IpAddress::parseIPv4(field);
            if (!v4 || count > 6)
                return false;
            groups[count++] = static_cast<std::uint16_t>(*v4 >> 16);
            groups[count++] = static_cast<std::uint16_t>(*v4 & 0xffff);
        } else {
            const auto g = parseGroup(field);
            if (!g || count > 7)
                return false;
            groups[count++] = *g;
        }
        if (lastField)
            return true;
        start = colon + 1;
    }
}

char* writeDecimalByte(char* out, unsigned v) noexcept
{
    // No leading zeros are written, yet inner zeros are kept: 7 gives "7", 42 gives "42", 105
    // gives "105".
    if (v >= 100) {
        *out++ = static_cast<char>('0' + v / 100);
        v %= 100;
        *out++ = static_cast<char>('0' + v / 10);
    } else if (v >= 10) {
        *out++ = static_cast<char>('0' + v / 10);
    }
    *out++ = static_cast<char>('0' + v % 10);
    return out;
}

char* writeIPv4(char* out, std::uint32_t v) noexcept
{
    out = writeDecimalByte(out, v >> 24);
    *out++ = '.';
    out = writeDecimalByte(out, (v >> 16) & 0xff);
    *out++ = '.';
    out = writeDecimalByte(out, (v >> 8) & 0xff);
    *out++ = '.';
    return writeDecimalByte(out, v & 0xff);
}

char* writeHexGroup(char* out, unsigned g) noexcept
{
    static constexpr char hex[] = "0123456789abcdef";
    int shift = 12;
    // Leading zero nibbles are skipped, but never nibble 0, so a zero group prints as "0" and
    // 0x0a0 as "a0".
    while (shift > 0 && ((g >> shift) & 0xf) == 0)
        shift -= 4;
    for (; shift >= 0; shift -= 4)
        *out++ = hex[(g >> shift) & 0xf];
    return out;
}

} // namespace

std::optional<std::uint32_t> IpAddress::parseIPv4(QStringView text)
{
    std::uint32_t value = 0;
    int parts = 0;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (true) {
        const qsizetype begin = i;
        unsigned part = 0;
        while (i < n && text[i] >= u'0' && text[i] <= u'9') {
            part = part * 10 + static_cast<unsigned>(text[i].unicode() - u'0');
            ++i;
            // The three-digit limit caps part at 999 before the 255 test.
            if (i - begin > 3)
                return std::nullopt;
        }
        const qsizetype digits = i - begin;
        // An empty part and leading zeros such as "01" are refused; "0" alone passes.
        if (digits == 0 || part > 255 || (digits > 1 && text[begin] == u'0'))
            return std::nullopt;
        value = (value << 8) | part;
        ++parts;
        if (i == n)
            break;
        if (text[i] != u'.' || parts == 4)
            return std::nullopt;
        ++i;
    }
    if (parts != 4)
        return std::nullopt;
    return value;
}

std::optional<UInt128> IpAddress::parseIPv6(QStringView text)
{
    std::array<std::uint16_t, 8> head{};
    std::array<std::uint16_t, 8> tail{};
    int headCount = 0;
    int tailCount = 0;

    // A second search from gap + 1 also catches ":::", whose second "::" starts at index 1.
    const qsizetype gap = text.indexOf(u"::");
    if (gap < 0) {
        if (!parseFields(text, true, head, headCount) || headCount != 8)
            return std::nullopt;
    } else {
        if (text.indexOf(u"::", gap + 1) >= 0)
            return std::nullopt;
        const QStringView before = text.first(gap);
        const QStringView after = text.sliced(gap + 2);
        // Only the side after "::" holds the address's last field, so only it may end in a dotted
        // tail.
        if (!parseFields(before, false, head, headCount) || !parseFields(after, true, tail, tailCount))
            return std::nullopt;
        // "::" stands for at least one zero group.
        if (headCount + tailCount > 7)
            return std::nullopt;
    }

    // Head groups fill from the front, tail groups end at index 7, and the gap stays zero: "1::2"
    // gives 1,0,0,0,0,0,0,2.
    std::array<std::uint16_t, 8> groups{};
    for (int i = 0; i < headCount; ++i)
        groups[static_cast<std::size_t>(i)] = head[static_cast<std::size_t>(i)];
    for (int i = 0; i < tailCount; ++i)
        groups[static_cast<std::size_t>(8 - tailCount + i)] = tail[static_cast<std::size_t>(i)];

    std::uint64_t high = 0;
    std::uint64_t low = 0;
    // Groups 0-3 form the high word and 4-7 the low word, with the first group most significant.
    for (std::size_t i = 0; i < 4; ++i) {
        high = (high << 16) | groups[i];
        low = (low << 16) | groups[i + 4];
    }
    return UInt128{high, low};
}

std::optional<IpAddress> IpAddress::fromString(QStringView text)
{
    // A bare dotted quad gives only two IPv6 groups, so the two readings never both succeed.
    if (const auto v4 = parseIPv4(text))
        return IpAddress{IpFamily::IPv4, UInt128{*v4}};
    if (const auto v6 = parseIPv6(text))
        return IpAddress{IpFamily::IPv6, *v6};
    return std::nullopt;
}

QString IpAddress::toString() const
{
    return addressToString(family, value);
}

std::size_t formatAddress(IpFamily family, const UInt128& value, char* out) noexcept
{
    char* const begin = out;
    if (family == IpFamily::IPv4)
        return static_cast<std::size_t>(writeIPv4(out, static_cast<std::uint32_t>(value.low())) - begin);

    std::array<unsigned, 8> groups{};
    for (int i = 0; i < 4; ++i) {
        groups[static_cast<std::size_t>(i)] = static_cast<unsigned>(value.high() >> (48 - 16 * i)) & 0xffff;
        groups[static_cast<std::size_t>(i + 4)] =
            static_cast<unsigned>(value.low() >> (48 - 16 * i)) & 0xffff;
    }

    // Longest run of zero groups, the first one on a tie; a lone zero group stays as "0".
    int bestStart = -1;
    // With bestLength starting at 1, only runs of two or more win, and bestStart stays -1 when
    // none does.
    int bestLength = 1;
    for (int i = 0; i < 8;) {
        if (groups[static_cast<std::size_t>(i)] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && groups[static_cast<std::size_t>(j)] == 0)
            ++j;
        if (j - i > bestLength) {
            bestStart = i;
            bestLength = j - i;
        }
        i = j;
    }

    // Groups 1,0,0,2,0,0,0,3 pick the run at index 4, of length 3, and print "1:0:0:2::3".
    for (int i = 0; i < 8; ++i) {
        if (i == bestStart) {
            *out++ = ':';
            *out++ = ':';
            i += bestLength - 1;
            continue;
        }
        // The group right after the run follows "::" directly, with no extra colon.
        if (i > 0 && i != bestStart + bestLength)
            *out++ = ':';
        out = writeHexGroup(out, groups[static_cast<std::size_t>(i)]);
    }
    return static_cast<std::size_t>(out - begin);
}

QString addressToString(IpFamily family, const UInt128& value)
{
    char buffer[IpAddress::MaxTextLength];
    const std::size_t length = formatAddress(family, value, buffer);
    return QString::fromLatin1(buffer, static_cast<qsizetype>(length));
}
