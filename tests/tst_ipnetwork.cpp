/*
 * Checks IP network parsing and formatting, the 128-bit unsigned integer and the wider address
 * count, using Qt Test data-driven slots. Each *_data slot fills a table; QtTest then runs the
 * matching slot once per row, and that slot fetches the columns by name with QFETCH. The read
 * tests go through IpNetwork::read, whose result holds the network, an error kind and a reason,
 * and they also check that fromString agrees with it. Formatting is checked against fixed strings
 * and, for IPv4 and random IPv6 values, against QHostAddress. The UInt128 and AddressCount slots
 * cover wrap-around, shifts at word edges, decimal text and sums beyond 128 bits.
 */
#include "ip/AddressCount.h"
#include "ip/IpAddress.h"
#include "ip/IpNetwork.h"
#include "ip/UInt128.h"

#include <QHostAddress>
#include <QRandomGenerator>
#include <QtTest>

#include <limits>

using namespace Qt::StringLiterals;

// Registering these types lets QTest::addColumn and QFETCH carry RangeError, UInt128 and
// AddressCount values through the data tables.
Q_DECLARE_METATYPE(RangeError)
Q_DECLARE_METATYPE(UInt128)
Q_DECLARE_METATYPE(AddressCount)

// Readable values in failure messages.
char* toString(const UInt128& v)
{
    // Prints both 64-bit halves as 16 zero-padded hex digits, so UInt128(1, 0) reads
    // 0x0000000000000001:0000000000000000 and the split between the halves stays visible.
    return qstrdup(qPrintable(u"0x%1:%2"_s.arg(qulonglong(v.high()), 16, 16, QChar(u'0'))
                                  .arg(qulonglong(v.low()), 16, 16, QChar(u'0'))));
}
char* toString(const AddressCount& v)
{
    return qstrdup(qPrintable(v.toString()));
}
char* toString(const IpNetwork& n)
{
    return qstrdup(qPrintable(n.toString()));
}

// Each private slot is one test function. For a slot X, QtTest calls X_data first and then runs X
// once per row that X_data added.
class TestIpNetwork : public QObject
{
    Q_OBJECT

private slots:
    void readValid_data();
    void readValid();
    void readInvalid_data();
    void readInvalid();
    void hostBitsReasonNamesTheNetwork();
    void fromParts();

    void formatIPv6_data();
    void formatIPv6();
    void formatIPv6MatchesQt();
    void formatIPv4();

    void uint128Arithmetic();
    void uint128Shifts_data();
    void uint128Shifts();
    void decimalText_data();
    void decimalText();
    void addressCountSums();
    void addressCountCompares();
};

// Each row pairs an accepted input with the canonical text of the parsed network. Bare addresses
// gain the full-length prefix, dotted masks become a prefix length, and IPv6 is written in
// lowercase and compressed.
void TestIpNetwork::readValid_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("network");

    QTest::newRow("ipv4 range") << u"142.250.0.0/15"_s << u"142.250.0.0/15"_s;
    QTest::newRow("bare ipv4") << u"1.2.3.4"_s << u"1.2.3.4/32"_s;
    QTest::newRow("ipv4 /0") << u"0.0.0.0/0"_s << u"0.0.0.0/0"_s;
    QTest::newRow("ipv4 /32 with prefix") << u"10.0.0.7/32"_s << u"10.0.0.7/32"_s;
    QTest::newRow("parts of 0 and 255") << u"0.255.0.0/16"_s << u"0.255.0.0/16"_s;
    // The prefix /08 is accepted as 8, although readInvalid_data rejects a leading zero in an
    // address part or a mask part.
    QTest::newRow("prefix with leading zero") << u"10.0.0.0/08"_s << u"10.0.0.0/8"_s;
    QTest::newRow("netmask") << u"10.1.0.0/255.255.0.0"_s << u"10.1.0.0/16"_s;
    QTest::newRow("netmask /23") << u"10.1.2.0/255.255.254.0"_s << u"10.1.2.0/23"_s;
    QTest::newRow("host mask") << u"10.1.0.0/0.0.255.255"_s << u"10.1.0.0/16"_s;
    QTest::newRow("host mask /31") << u"10.1.0.0/0.0.0.1"_s << u"10.1.0.0/31"_s;
    QTest::newRow("all-ones mask is /32") << u"1.2.3.4/255.255.255.255"_s << u"1.2.3.4/32"_s;
    QTest::newRow("all-zeros mask is /0") << u"0.0.0.0/0.0.0.0"_s << u"0.0.0.0/0"_s;

    QTest::newRow("ipv6 range") << u"2001:4860:4802:32::/112"_s << u"2001:4860:4802:32::/112"_s;
    QTest::newRow("ipv6 full form") << u"2001:4860:4802:0032:0000:0000:0000:0000/112"_s
                                    << u"2001:4860:4802:32::/112"_s;
    QTest::newRow("ipv6 upper case") << u"2A00:1450:4010:C0D::/112"_s << u"2a00:1450:4010:c0d::/112"_s;
    QTest::newRow("ipv6 /0") << u"::/0"_s << u"::/0"_s;
    QTest::newRow("bare ::") << u"::"_s << u"::/128"_s;
    QTest::newRow("bare ::1") << u"::1"_s << u"::1/128"_s;
    QTest::newRow(":: at the end") << u"1:2:3:4:5:6:7::"_s << u"1:2:3:4:5:6:7:0/128"_s;
    QTest::newRow(":: at the start") << u"::2:3:4:5:6:7:8"_s << u"0:2:3:4:5:6:7:8/128"_s;
    // The dotted tail fills the last two groups. 1.2 becomes 0x0102, written 102, and 3.4 becomes
    // 0x0304, written 304.
    QTest::newRow("ipv4 tail") << u"1:2:3:4:5:6:1.2.3.4"_s << u"1:2:3:4:5:6:102:304/128"_s;
    QTest::newRow("mapped range") << u"::ffff:1.2.3.0/120"_s << u"::ffff:102:300/120"_s;
    QTest::newRow("ipv6 /127") << u"2001:db8::/127"_s << u"2001:db8::/127"_s;
}

void TestIpNetwork::readValid()
{
    QFETCH(QString, text);
    QFETCH(QString, network);

    // The result tests true only on success. On failure, its reason is printed as the failure
    // message.
    const RangeReadResult r = IpNetwork::read(text);
    QVERIFY2(r, qPrintable(r.reason));
    QCOMPARE(r.error, RangeError::None);
    QCOMPARE(r.network->toString(), network);
    // Reading the written form gives the same network back.
    QCOMPARE(IpNetwork::fromString(network), r.network);
}

void TestIpNetwork::readInvalid_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<RangeError>("error");

    // A null string gives Empty, while text of blanks alone gives Blank.
    QTest::newRow("empty") << QString() << RangeError::Empty;
    QTest::newRow("leading blank") << u" 142.250.0.0/15"_s << RangeError::Blank;
    QTest::newRow("trailing blank") << u"142.250.0.0/15 "_s << RangeError::Blank;
    QTest::newRow("blank after slash") << u"142.250.0.0/ 15"_s << RangeError::Blank;
    QTest::newRow("trailing newline") << u"142.250.0.0/15\n"_s << RangeError::Blank;
    QTest::newRow("tab") << u"1.2.3.4\t"_s << RangeError::Blank;
    // The tab, the newline and U+00A0 show that blanks cover more than the ASCII space.
    QTest::newRow("no-break space") << u"\u00a01.2.3.4"_s << RangeError::Blank;
    QTest::newRow("only blanks") << u"   "_s << RangeError::Blank;

    QTest::newRow("host bits set") << u"142.250.0.1/15"_s << RangeError::HostBitsSet;
    QTest::newRow("host bits set /31") << u"10.0.0.1/31"_s << RangeError::HostBitsSet;
    QTest::newRow("host bits set netmask") << u"10.1.2.3/255.255.255.0"_s << RangeError::HostBitsSet;
    QTest::newRow("all-zeros mask is /0, not /32") << u"1.2.3.4/0.0.0.0"_s << RangeError::HostBitsSet;
    QTest::newRow("ipv6 host bits set") << u"2001:db8::1/64"_s << RangeError::HostBitsSet;
    QTest::newRow("ipv6 /0 host bits set") << u"::1/0"_s << RangeError::HostBitsSet;

    QTest::newRow("two slashes") << u"10.0.0.0/8/8"_s << RangeError::ManySlashes;
    QTest::newRow("double slash") << u"10.0.0.0//8"_s << RangeError::ManySlashes;

    // The % zone suffix is reported as ZoneSuffix wherever it stands, even after the prefix.
    QTest::newRow("zone") << u"fe80::1%eth0"_s << RangeError::ZoneSuffix;
    QTest::newRow("zone with prefix") << u"fe80::%1/64"_s << RangeError::ZoneSuffix;
    QTest::newRow("zone after prefix") << u"fe80::/64%1"_s << RangeError::ZoneSuffix;

    QTest::newRow("part above 255") << u"1.2.3.256"_s << RangeError::BadAddress;
    QTest::newRow("leading zero") << u"01.2.3.4"_s << RangeError::BadAddress;
    QTest::newRow("leading zero 00") << u"1.2.3.00"_s << RangeError::BadAddress;
    QTest::newRow("four digits") << u"1.2.3.0004"_s << RangeError::BadAddress;
    QTest::newRow("three parts") << u"1.2.3"_s << RangeError::BadAddress;
    QTest::newRow("five parts") << u"1.2.3.4.5"_s << RangeError::BadAddress;
    QTest::newRow("empty part") << u"1..2.3"_s << RangeError::BadAddress;
    QTest::newRow("trailing dot") << u"1.2.3.4."_s << RangeError::BadAddress;
    QTest::newRow("sign") << u"+1.2.3.4"_s << RangeError::BadAddress;
    QTest::newRow("hex part") << u"0x1.2.3.4"_s << RangeError::BadAddress;
    // A bare integer, a sign, a hex part and a full-width digit are all refused. An IPv4 address
    // is read here only as four dotted decimal parts.
    QTest::newRow("single number") << u"16909060"_s << RangeError::BadAddress;
    QTest::newRow("full-width digit") << u"\uff11.2.3.4"_s << RangeError::BadAddress;
    QTest::newRow("no address") << u"/24"_s << RangeError::BadAddress;
    QTest::newRow("host name") << u"example.com"_s << RangeError::BadAddress;

    QTest::newRow("two ::") << u"1::2::3"_s << RangeError::BadAddress;
    QTest::newRow(":::") << u":::"_s << RangeError::BadAddress;
    QTest::newRow("nine groups") << u"1:2:3:4:5:6:7:8:9"_s << RangeError::BadAddress;
    QTest::newRow("seven groups") << u"1:2:3:4:5:6:7"_s << RangeError::BadAddress;
    // Eight explicit groups plus :: would need :: to stand for zero groups, so the text is
    // rejected.
    QTest::newRow(":: for no group") << u"1:2:3:4::5:6:7:8"_s << RangeError::BadAddress;
    QTest::newRow("eight groups then ::") << u"1:2:3:4:5:6:7:8::"_s << RangeError::BadAddress;
    QTest::newRow("five hex digits") << u"12345::"_s << RangeError::BadAddress;
    QTest::newRow("leading single colon") << u":1::"_s << RangeError::BadAddress;
    QTest::newRow("trailing single colon") << u"1::2:"_s << RangeError::BadAddress;
    QTest::newRow("not hex") << u"g::"_s << RangeError::BadAddress;
    QTest::newRow("ipv4 tail not last") << u"::1.2.3.4:5"_s << RangeError::BadAddress;
    QTest::newRow("ipv4 tail before ::") << u"1.2.3.4::"_s << RangeError::BadAddress;
    QTest::newRow("ipv4 tail leading zero") << u"::ffff:01.2.3.4"_s << RangeError::BadAddress;
    // A dotted tail counts as two groups, so seven groups before it would make nine.
    QTest::newRow("ipv4 tail too long") << u"1:2:3:4:5:6:7:1.2.3.4"_s << RangeError::BadAddress;
    QTest::newRow("brackets") << u"[::1]"_s << RangeError::BadAddress;

    // Faults after the slash are reported as BadPrefix. This includes dotted masks with a gap, a
    // leading zero or too few parts, and any mask given for an IPv6 address.
    QTest::newRow("prefix above 32") << u"10.0.0.0/33"_s << RangeError::BadPrefix;
    QTest::newRow("prefix above 128") << u"::/129"_s << RangeError::BadPrefix;
    QTest::newRow("missing prefix") << u"10.0.0.0/"_s << RangeError::BadPrefix;
    QTest::newRow("signed prefix") << u"10.0.0.0/+8"_s << RangeError::BadPrefix;
    QTest::newRow("negative prefix") << u"10.0.0.0/-8"_s << RangeError::BadPrefix;
    QTest::newRow("prefix with letter") << u"10.0.0.0/8a"_s << RangeError::BadPrefix;
    // A prefix too large for any integer type still reports BadPrefix, not a wrapped value that
    // might look valid.
    QTest::newRow("huge prefix") << u"10.0.0.0/99999999999999999999"_s << RangeError::BadPrefix;
    QTest::newRow("full-width prefix") << u"10.0.0.0/\uff18"_s << RangeError::BadPrefix;
    QTest::newRow("mask with gap") << u"10.0.0.0/255.0.255.0"_s << RangeError::BadPrefix;
    QTest::newRow("mask with leading zero") << u"10.0.0.0/255.255.255.00"_s << RangeError::BadPrefix;
    QTest::newRow("mask of three parts") << u"10.0.0.0/255.0.0"_s << RangeError::BadPrefix;
    QTest::newRow("ipv6 takes no mask") << u"2001:db8::/ffff:ffff::"_s << RangeError::BadPrefix;
    QTest::newRow("ipv6 takes no dotted mask") << u"::/255.255.255.0"_s << RangeError::BadPrefix;
}

void TestIpNetwork::readInvalid()
{
    QFETCH(QString, text);
    QFETCH(RangeError, error);

    const RangeReadResult r = IpNetwork::read(text);
    // If a network was produced anyway, the failure message names it.
    QVERIFY2(!r, qPrintable(r.network ? r.network->toString() : QString()));
    QCOMPARE(r.error, error);
    // Every rejection must carry a reason, and fromString must refuse the same text.
    QVERIFY(!r.reason.isEmpty());
    QVERIFY(!IpNetwork::fromString(text));
}

void TestIpNetwork::hostBitsReasonNamesTheNetwork()
{
    QCOMPARE(IpNetwork::read(u"142.250.0.1/15").reason,
             u"host bits are set (the network would be 142.250.0.0/15)"_s);
    QVERIFY(IpNetwork::read(u"2001:db8::1/64").reason.contains(u"2001:db8::/64"));
}

void TestIpNetwork::fromParts()
{
    // fromParts takes the address as a number; 0x0a000000 is 10.0.0.0. It refuses set host bits
    // and a prefix outside 0 to 32 for IPv4.
    QCOMPARE(IpNetwork::fromParts(IpFamily::IPv4, 0x0a000000u, 8), IpNetwork::fromString(u"10.0.0.0/8"));
    QVERIFY(!IpNetwork::fromParts(IpFamily::IPv4, 0x0a000001u, 8));
    QVERIFY(!IpNetwork::fromParts(IpFamily::IPv4, 0, 33));
    QVERIFY(!IpNetwork::fromParts(IpFamily::IPv4, 0, -1));
    // UInt128{1, 0} is 2^64. It is too large for IPv4, but it is a valid IPv6 value whose low 64
    // bits are clear under /64.
    QVERIFY(!IpNetwork::fromParts(IpFamily::IPv4, UInt128{1, 0}, 32));
    QVERIFY(IpNetwork::fromParts(IpFamily::IPv6, UInt128{1, 0}, 64));
    QVERIFY(!IpNetwork::fromParts(IpFamily::IPv6, UInt128{1, 1}, 64));

    // At /0 all 128 bits are host bits, so the last address is the all-ones value.
    const IpNetwork v6all = *IpNetwork::fromParts(IpFamily::IPv6, 0, 0);
    QCOMPARE(v6all.hostBits(), 128);
    QCOMPARE(v6all.lastAddress(), UInt128::max());
    const IpNetwork v4 = *IpNetwork::fromString(u"192.168.4.0/22");
    QCOMPARE(v4.lastAddress(), UInt128{0xc0a807ffu});
}

// Rows check the compression rules. Groups are lowercase without leading zeros, and :: replaces
// only a run of two or more zero groups: the longest run, or the first of equally long runs.
void TestIpNetwork::formatIPv6_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");

    QTest::newRow("compress longest") << u"2001:0db8:0000:0000:0000:0000:0000:0001"_s << u"2001:db8::1"_s;
    QTest::newRow("lower case") << u"2001:DB8::ABCD"_s << u"2001:db8::abcd"_s;
    QTest::newRow("no leading zeros") << u"0001:0020:0300:4000:0:0:0:00a0"_s << u"1:20:300:4000::a0"_s;
    QTest::newRow("single zero group kept") << u"2001:db8:0:1:1:1:1:1"_s << u"2001:db8:0:1:1:1:1:1"_s;
    QTest::newRow("longer run wins") << u"2001:0:0:1:0:0:0:1"_s << u"2001:0:0:1::1"_s;
    // The runs at groups 2–3 and 5–6 are both two long, so the first run is compressed.
    QTest::newRow("first of equal runs") << u"2001:db8:0:0:1:0:0:1"_s << u"2001:db8::1:0:0:1"_s;
    QTest::newRow("first of equal runs at start") << u"0:0:1:0:0:1:0:0"_s << u"::1:0:0:1:0:0"_s;
    QTest::newRow("alternating zeros") << u"1:0:1:0:1:0:1:0"_s << u"1:0:1:0:1:0:1:0"_s;
    QTest::newRow("unspecified") << u"0:0:0:0:0:0:0:0"_s << u"::"_s;
    QTest::newRow("loopback") << u"0:0:0:0:0:0:0:1"_s << u"::1"_s;
    QTest::newRow("run at end") << u"1:0:0:0:0:0:0:0"_s << u"1::"_s;
    QTest::newRow("seven zeros then one") << u"0:0:0:0:0:0:0:8"_s << u"::8"_s;
    QTest::newRow("last group zero") << u"1:2:3:4:5:6:7:0"_s << u"1:2:3:4:5:6:7:0"_s;
    QTest::newRow("first group zero") << u"0:2:3:4:5:6:7:8"_s << u"0:2:3:4:5:6:7:8"_s;
    QTest::newRow("all ones") << u"ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"_s
                              << u"ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"_s;
    // IPv4-mapped addresses keep the one text form: hexadecimal groups, no dotted tail.
    QTest::newRow("mapped dotted") << u"::ffff:192.0.2.1"_s << u"::ffff:c000:201"_s;
    QTest::newRow("mapped loopback") << u"::ffff:127.0.0.1"_s << u"::ffff:7f00:1"_s;
    QTest::newRow("mapped from hex") << u"0:0:0:0:0:ffff:c000:0201"_s << u"::ffff:c000:201"_s;
    QTest::newRow("mapped zero") << u"::ffff:0:0"_s << u"::ffff:0:0"_s;
    QTest::newRow("mapped broadcast") << u"::ffff:255.255.255.255"_s << u"::ffff:ffff:ffff"_s;
    // Other embedded-IPv4 forms, such as compatible, translated and NAT64 addresses, are also
    // written with hex groups only.
    QTest::newRow("compatible stays hex") << u"::192.0.2.1"_s << u"::c000:201"_s;
    QTest::newRow("translated stays hex") << u"::ffff:0:c000:201"_s << u"::ffff:0:c000:201"_s;
    QTest::newRow("nat64 stays hex") << u"64:ff9b::192.0.2.1"_s << u"64:ff9b::c000:201"_s;
    QTest::newRow("near mapped") << u"1::ffff:c000:201"_s << u"1::ffff:c000:201"_s;
}

void TestIpNetwork::formatIPv6()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);

    // parseIPv6 returns an optional number. Formatting that number and parsing the output again
    // must give back the same value.
    const auto value = IpAddress::parseIPv6(input);
    QVERIFY(value);
    QCOMPARE(addressToString(IpFamily::IPv6, *value), expected);
    QCOMPARE(IpAddress::parseIPv6(expected), value);
}

// Qt's own formatter follows RFC 5952 as well (Qt is only the oracle here); addresses with
// many zero groups exercise the choice of the run. Addresses under ::/96 and ::ffff:0:0/96
// are left out: Qt writes both with a dotted tail, we write neither.
void TestIpNetwork::formatIPv6MatchesQt()
{
    // A fixed seed makes the 20000 addresses the same on every run, so a failure can be
    // reproduced.
    QRandomGenerator random(20240601);
    // Zero appears three times in the palette so that zero runs of many lengths and positions
    // occur. The other values test lowercase output and the trimming of leading zeros.
    const quint16 palette[] = {0, 0, 0, 1, 0xffff, 0x0db8, 0x00a0};
    for (int i = 0; i < 20000; ++i) {
        Q_IPV6ADDR raw;
        std::uint64_t high = 0;
        std::uint64_t low = 0;
        for (int g = 0; g < 8; ++g) {
            const quint16 v = palette[random.bounded(int(std::size(palette)))];
            // raw holds the address high byte first, as QHostAddress expects. The same group is
            // shifted into high for groups 0–3 and into low for groups 4–7.
            raw[2 * g] = static_cast<quint8>(v >> 8);
            raw[2 * g + 1] = static_cast<quint8>(v);
            (g < 4 ? high : low) = ((g < 4 ? high : low) << 16) | v;
        }
        const UInt128 value{high, low};
        // When high is zero and the top half of low is 0 or 0xffff, the value lies exactly in
        // ::/96 or ::ffff:0:0/96.
        if (high == 0 && ((low >> 32) == 0xffff || (low >> 32) == 0))
            continue;
        const QString ours = addressToString(IpFamily::IPv6, value);
        QCOMPARE(ours, QHostAddress(raw).toString());
        QCOMPARE(IpAddress::parseIPv6(ours), value);
    }
}

void TestIpNetwork::formatIPv4()
{
    // Values are integers with the first octet in the top byte, so 0x0a006409 splits into 0a 00 64
    // 09, which is 10.0.100.9.
    QCOMPARE(addressToString(IpFamily::IPv4, 0), u"0.0.0.0"_s);
    QCOMPARE(addressToString(IpFamily::IPv4, 0xffffffffu), u"255.255.255.255"_s);
    QCOMPARE(addressToString(IpFamily::IPv4, 0x0a006409u), u"10.0.100.9"_s);
    QCOMPARE(addressToString(IpFamily::IPv4, 0x8efa0a5au), u"142.250.10.90"_s);
    // Each value must survive a round trip through parseIPv4. Its text must also match
    // QHostAddress built from the same quint32, which takes the address in host order.
    for (std::uint32_t v : {0u, 1u, 0x01020304u, 0x7f000001u, 0xc0a80064u, 0xdeadbeefu}) {
        const QString text = addressToString(IpFamily::IPv4, v);
        QCOMPARE(IpAddress::parseIPv4(text), v);
        QCOMPARE(text, QHostAddress(v).toString());
    }
}

void TestIpNetwork::uint128Arithmetic()
{
    // The two-argument constructor takes the high and low 64-bit halves, and a single argument
    // fills only low. Addition and subtraction carry or borrow across the halves and wrap modulo
    // 2^128.
    const UInt128 lowMax{0, ~std::uint64_t{0}};
    QCOMPARE(lowMax + 1, UInt128(1, 0));
    QCOMPARE(UInt128(1, 0) - 1, lowMax);
    QCOMPARE(UInt128::max() + 1, UInt128{});
    QCOMPARE(UInt128{} - 1, UInt128::max());
    // In 5:3 minus 2:7, the low half borrows, so 3 - 7 wraps to 2^64 - 4. The high half then
    // becomes 5 - 2 - 1 = 2.
    QCOMPARE(UInt128(5, 3) - UInt128(2, 7), UInt128(2, ~std::uint64_t{0} - 3));

    UInt128 x = lowMax;
    QCOMPARE(++x, UInt128(1, 0));
    QCOMPARE(--x, lowMax);
    UInt128 top = UInt128::max();
    QCOMPARE(++top, UInt128{});

    // Comparison orders values by the high half first and uses the low half only when the high
    // halves are equal.
    QVERIFY(UInt128(1, 0) > lowMax);
    QVERIFY(UInt128(1, 5) < UInt128(2, 0));
    QVERIFY(UInt128(1, 5) > UInt128(1, 4));
    QCOMPARE(UInt128(0xf0, 0x0f) & UInt128(0x30, 0xff), UInt128(0x30, 0x0f));
    QCOMPARE(UInt128(0xf0, 0x0f) | UInt128(0x0f, 0xf0), UInt128(0xff, 0xff));
    QCOMPARE(UInt128(0xff, 0) ^ UInt128(0x0f, 1), UInt128(0xf0, 1));
    QCOMPARE(~UInt128{}, UInt128::max());

    QCOMPARE(UInt128::max().toString(), u"340282366920938463463374607431768211455"_s);
    QCOMPARE(UInt128(1, 0).toString(), u"18446744073709551616"_s);
    // QCOMPARE on doubles allows a tiny relative difference, so these lines check the converted
    // magnitude rather than every bit.
    QCOMPARE(UInt128::max().toDouble(), 3.402823669209385e38);
    QCOMPARE(UInt128(1, 0).toDouble(), 18446744073709551616.0);
    QCOMPARE(UInt128(12345).toDouble(), 12345.0);
}

void TestIpNetwork::uint128Shifts_data()
{
    // The shift counts sit on each word edge. 63, 64 and 65 move a bit across the halves, and 128
    // shifts everything out to zero, a count that is undefined for a native 128-bit-wide shift.
    QTest::addColumn<int>("n");
    QTest::addColumn<UInt128>("left");  // 1 << n
    QTest::addColumn<UInt128>("right"); // max >> n
    QTest::addColumn<UInt128>("mask");  // lowMask(n)

    const std::uint64_t ones = ~std::uint64_t{0};
    // lowMask(n) has its n lowest bits set, so lowMask(0) is zero and lowMask(128) is all ones.
    QTest::newRow("0") << 0 << UInt128(1) << UInt128::max() << UInt128{};
    QTest::newRow("1") << 1 << UInt128(2) << UInt128(ones >> 1, ones) << UInt128(1);
    QTest::newRow("63") << 63 << UInt128(std::uint64_t{1} << 63) << UInt128(1, ones) << UInt128(ones >> 1);
    QTest::newRow("64") << 64 << UInt128(1, 0) << UInt128(ones) << UInt128(ones);
    QTest::newRow("65") << 65 << UInt128(2, 0) << UInt128(ones >> 1) << UInt128(1, ones);
    QTest::newRow("127") << 127 << UInt128(std::uint64_t{1} << 63, 0) << UInt128(1)
                         << UInt128(ones >> 1, ones);
    QTest::newRow("128") << 128 << UInt128{} << UInt128{} << UInt128::max();
}

void TestIpNetwork::uint128Shifts()
{
    QFETCH(int, n);
    QFETCH(UInt128, left);
    QFETCH(UInt128, right);
    QFETCH(UInt128, mask);

    QCOMPARE(UInt128(1) << n, left);
    QCOMPARE(UInt128::max() >> n, right);
    QCOMPARE(UInt128::lowMask(n), mask);
    // This check is skipped at 128, where left is already zero and shifting it back cannot recover
    // the bit.
    if (n < 128)
        QCOMPARE(left >> n, UInt128(1));
}

// Rows sit on both sides of 10^9, 10^19, 2^64 and 2^128. The 2^191 row shows that AddressCount
// holds values no UInt128 can.
void TestIpNetwork::decimalText_data()
{
    QTest::addColumn<AddressCount>("value");
    QTest::addColumn<QString>("text");

    QTest::newRow("0") << AddressCount() << u"0"_s;
    QTest::newRow("7") << AddressCount(7) << u"7"_s;
    QTest::newRow("10^9 - 1") << AddressCount(999'999'999) << u"999999999"_s;
    QTest::newRow("10^9") << AddressCount(1'000'000'000) << u"1000000000"_s;
    QTest::newRow("10^9 + 1") << AddressCount(1'000'000'001) << u"1000000001"_s;
    QTest::newRow("10^19") << AddressCount(10'000'000'000'000'000'000u) << u"10000000000000000000"_s;
    QTest::newRow("2^64 - 1") << AddressCount(~std::uint64_t{0}) << u"18446744073709551615"_s;
    QTest::newRow("2^64") << AddressCount::powerOfTwo(64) << u"18446744073709551616"_s;
    QTest::newRow("2^128 - 1") << AddressCount(UInt128::max())
                               << u"340282366920938463463374607431768211455"_s;
    QTest::newRow("2^128") << AddressCount::powerOfTwo(128) << u"340282366920938463463374607431768211456"_s;
    QTest::newRow("2^191") << AddressCount::powerOfTwo(191)
                           << u"3138550867693340381917894711603833208051177722232017256448"_s;
}

void TestIpNetwork::decimalText()
{
    QFETCH(AddressCount, value);
    QFETCH(QString, text);

    QCOMPARE(value.toString(), text);
    // toUInt64 gives a value only when the count fits in 64 bits. When it does, UInt128's own
    // decimal text must agree.
    if (const auto small = value.toUInt64())
        QCOMPARE(UInt128(*small).toString(), text);
}

void TestIpNetwork::addressCountSums()
{
    // addressCount is 2 raised to the number of host bits. ::/0 gives 2^128, one more than UInt128
    // can hold.
    const IpNetwork v6all = *IpNetwork::fromString(u"::/0");
    const IpNetwork v4all = *IpNetwork::fromString(u"0.0.0.0/0");
    QCOMPARE(v6all.addressCount(), AddressCount::powerOfTwo(128));
    QCOMPARE(v4all.addressCount(), AddressCount(std::uint64_t{1} << 32));
    QCOMPARE(IpNetwork::fromString(u"1.2.3.4")->addressCount(), 1);
    QCOMPARE(IpNetwork::fromString(u"::1")->addressCount(), 1);

    // Three whole IPv6 spaces and one IPv4 space: past 2^129, no wrap.
    const AddressCount sum = total_address_count({v6all, v4all, v6all, v6all});
    // 3 × 2^128 + 2^32 = 1020847100762815390390123822299599601664.
    QCOMPARE(sum.toString(), u"1020847100762815390390123822299599601664"_s);
    QCOMPARE(sum.toDouble(), 1.0208471007628154e39);
    QVERIFY(sum > AddressCount::powerOfTwo(129));
    QVERIFY(!sum.toUInt64());

    // An empty list sums to zero.
    QCOMPARE(total_address_count({}), 0);

    QList<IpNetwork> defaults;
    for (const auto text :
         {u"142.250.0.0/15", u"108.177.0.0/17", u"172.217.0.0/16", u"172.253.0.0/16", u"216.58.192.0/19",
          u"72.14.192.0/18", u"74.125.0.0/16", u"2001:4860:4802:32::/112", u"2607:f8b0:4000:80a::/112",
          u"2607:f8b0:4005:801::/112", u"2a00:1450:4010:c0d::/112"})
        defaults.append(*IpNetwork::fromString(QStringView(text)));
    // The IPv4 sizes are /15 = 131072, /17 = 32768, three /16 = 196608, /19 = 8192 and /18 =
    // 16384. The four IPv6 /112 add 4 × 65536 = 262144, for a total of 647168.
    QCOMPARE(total_address_count(defaults), 647168);
    QCOMPARE(total_address_count(defaults).toUInt64(), std::uint64_t{647168});

    // A carry out of the 128-bit part.
    AddressCount carry(UInt128::max());
    carry += AddressCount(1);
    QCOMPARE(carry, AddressCount::powerOfTwo(128));
}

void TestIpNetwork::addressCountCompares()
{
    // AddressCount compares directly with int and uint64 values, negatives included; a zero count
    // is above -1.
    const int intMax = std::numeric_limits<int>::max();
    const AddressCount slash1 = IpNetwork::fromString(u"0.0.0.0/1")->addressCount();
    const AddressCount slash2 = IpNetwork::fromString(u"0.0.0.0/2")->addressCount();
    // A /1 holds 2^31 addresses, one more than the int maximum 2^31 - 1, while a /2 holds 2^30.
    QVERIFY(slash1 > intMax);
    QVERIFY(slash2 <= intMax);
    QVERIFY(slash2 < intMax);
    QVERIFY(AddressCount(intMax) == intMax);
    QVERIFY(AddressCount() > -1);
    QVERIFY(AddressCount() == 0);
    QVERIFY(AddressCount::powerOfTwo(128) > std::numeric_limits<std::uint64_t>::max());
    // 2^64 exceeds the uint64 maximum by one, so the comparison must not narrow the count to 64
    // bits.
    QVERIFY(AddressCount::powerOfTwo(64) > std::numeric_limits<std::uint64_t>::max());
    QVERIFY(AddressCount(std::numeric_limits<std::uint64_t>::max()) ==
            std::numeric_limits<std::uint64_t>::max());
    QCOMPARE(AddressCount::powerOfTwo(63).toUInt64(), std::uint64_t{1} << 63);
    // toUInt64 gives nothing from 2^64 up, while 2^63 still fits.
    QVERIFY(!AddressCount::powerOfTwo(64).toUInt64());
}

// QTEST_APPLESS_MAIN runs the slots without creating any application object.
QTEST_APPLESS_MAIN(TestIpNetwork)
#include "tst_ipnetwork.moc"
