/*
 * Tests IpGenerator, which turns a list of networks into their host addresses either in order or
 * randomised, together with enumeration_size, which must predict how many addresses come out. In
 * order, each network yields ascending addresses without its first one and, for IPv4 up to /30,
 * without its last one. Randomised, each network is cut into chunks of 2^max(8, host bits - 9)
 * addresses, so at most 512 chunks per network. Each chunk also loses its first address (and for
 * IPv4 its last), and output goes in passes: the k-th address of every chunk, in a fresh shuffle
 * each pass. Addresses come as text from next() or as IpAddress values from nextAddress(), and
 * equal seeds repeat a sequence.
 */
#include "ip/IpGenerator.h"
#include "ip/IpNetwork.h"

#include <QtTest>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Aborts the whole test binary via qFatal on a bad literal, since that is an error in the test
// data rather than in the generator.
QList<IpNetwork> networks(std::initializer_list<QStringView> texts)
{
    QList<IpNetwork> list;
    for (const QStringView text : texts) {
        const RangeReadResult r = IpNetwork::read(text);
        if (!r)
            qFatal("bad range in test: %s", qPrintable(r.reason));
        list.append(*r.network);
    }
    return list;
}

// Pulls addresses until nextAddress reports the end. On ::/0 this would never finish in practice,
// which is why lazyOnHugeRanges uses next() in counted loops instead.
std::vector<IpAddress> drain(IpGenerator& generator)
{
    std::vector<IpAddress> out;
    IpAddress a;
    while (generator.nextAddress(a))
        out.push_back(a);
    return out;
}

// Orders by family first, then by value. This gives one total order over mixed IPv4 and IPv6
// lists, so sorted sequences compare deterministically.
bool lessAddress(const IpAddress& a, const IpAddress& b)
{
    if (a.family != b.family)
        return a.family < b.family;
    return a.value < b.value;
}

std::vector<IpAddress> take(IpGenerator& generator, int n)
{
    std::vector<IpAddress> out;
    IpAddress a;
    // n is tested before nextAddress, so once n addresses are taken no further one is consumed. A
    // later take() on the same generator continues exactly where this one stopped.
    while (n-- > 0 && generator.nextAddress(a))
        out.push_back(a);
    return out;
}

QStringList texts(const std::vector<IpAddress>& addresses)
{
    QStringList list;
    for (const IpAddress& a : addresses)
        list.append(a.toString());
    return list;
}

} // namespace

class TestIpGenerator : public QObject
{
    Q_OBJECT

private slots:
    void counts_data();
    void counts();
    void smallNetworkSameInBothModes_data();
    void smallNetworkSameInBothModes();
    void randomisedLeavesOutChunkEnds_data();
    void randomisedLeavesOutChunkEnds();
    void passesInterleaveNetworks();
    void duplicatesAreKept();
    void emptyListAndEnd();
    void endsAtTopOfAddressSpace();
    void lazyOnHugeRanges();
    void texts();
    void seeds();
    void everyPassIsAFreshUniformShuffle();
    void servesAsAddressSource();
};

void TestIpGenerator::counts_data()
{
    QTest::addColumn<QString>("range");
    QTest::addColumn<int>("inOrder");
    QTest::addColumn<int>("randomised");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");

    // Randomised counts follow from chunks: a /23 splits into two /24 chunks of 254 (508), a /16
    // into 256 of 254 (65024), and a /14 into 512 /23 chunks of 510 (261120).
    QTest::newRow("v4 /24") << u"10.0.0.0/24"_s << 254 << 254 << u"10.0.0.1"_s << u"10.0.0.254"_s;
    QTest::newRow("v4 /23") << u"10.0.0.0/23"_s << 510 << 508 << u"10.0.0.1"_s << u"10.0.1.254"_s;
    QTest::newRow("v4 /16") << u"10.0.0.0/16"_s << 65534 << 65024 << u"10.0.0.1"_s << u"10.0.255.254"_s;
    QTest::newRow("v4 /15") << u"142.250.0.0/15"_s << 131070 << 130048 << u"142.250.0.1"_s
                            << u"142.251.255.254"_s;
    QTest::newRow("v4 /14") << u"10.0.0.0/14"_s << 262142 << 261120 << u"10.0.0.1"_s << u"10.3.255.254"_s;
    QTest::newRow("v4 /25") << u"10.0.0.128/25"_s << 126 << 126 << u"10.0.0.129"_s << u"10.0.0.254"_s;
    QTest::newRow("v4 /30") << u"10.0.0.4/30"_s << 2 << 2 << u"10.0.0.5"_s << u"10.0.0.6"_s;
    QTest::newRow("v4 /31") << u"10.0.0.4/31"_s << 2 << 2 << u"10.0.0.4"_s << u"10.0.0.5"_s;
    QTest::newRow("v4 /32") << u"10.0.0.7"_s << 1 << 1 << u"10.0.0.7"_s << u"10.0.0.7"_s;
    // IPv6 leaves out only the first address. A /112 gives 65535 in order and 256 chunks of 255
    // (65280) randomised; /127 and /128 keep every address.
    QTest::newRow("v6 /120") << u"2001:db8::/120"_s << 255 << 255 << u"2001:db8::1"_s << u"2001:db8::ff"_s;
    QTest::newRow("v6 /112") << u"2001:db8::/112"_s << 65535 << 65280 << u"2001:db8::1"_s
                             << u"2001:db8::ffff"_s;
    QTest::newRow("v6 /111") << u"2001:db8::/111"_s << 131071 << 130560 << u"2001:db8::1"_s
                             << u"2001:db8::1:ffff"_s;
    QTest::newRow("v6 /110") << u"2001:db8::/110"_s << 262143 << 261632 << u"2001:db8::1"_s
                             << u"2001:db8::3:ffff"_s;
    QTest::newRow("v6 /126") << u"2001:db8::/126"_s << 3 << 3 << u"2001:db8::1"_s << u"2001:db8::3"_s;
    QTest::newRow("v6 /127") << u"2001:db8::/127"_s << 2 << 2 << u"2001:db8::"_s << u"2001:db8::1"_s;
    QTest::newRow("v6 /128") << u"2001:db8::5"_s << 1 << 1 << u"2001:db8::5"_s << u"2001:db8::5"_s;
}

// Counts in both modes, the in-order sequence strictly ascending from the first to the last
// host address, and enumeration_size() agreeing with what is produced.
void TestIpGenerator::counts()
{
    QFETCH(QString, range);
    QFETCH(int, inOrder);
    QFETCH(int, randomised);
    QFETCH(QString, first);
    QFETCH(QString, last);

    const QList<IpNetwork> list = networks({range});

    IpGenerator ordered = ip_generator(list, false);
    const std::vector<IpAddress> seq = drain(ordered);
    QCOMPARE(int(seq.size()), inOrder);
    QCOMPARE(seq.front().toString(), first);
    QCOMPARE(seq.back().toString(), last);
    // The comparator flags the first pair that is not strictly ascending. Finding none proves both
    // the order and the absence of repeats.
    QVERIFY(std::adjacent_find(seq.begin(), seq.end(), [](const IpAddress& a, const IpAddress& b) {
                return !(a.value < b.value);
            }) == seq.end());
    QCOMPARE(enumeration_size(list, false), inOrder);

    IpGenerator shuffled = ip_generator(list, true);
    QCOMPARE(int(drain(shuffled).size()), randomised);
    QCOMPARE(enumeration_size(list, true), randomised);
}

void TestIpGenerator::smallNetworkSameInBothModes_data()
{
    QTest::addColumn<QString>("range");
    // Each range here has at most 8 host bits, so it forms a single chunk, and the randomised
    // passes reduce to one address per pass in ascending order.
    for (const auto r : {u"10.0.0.0/24", u"10.0.0.0/26", u"10.0.0.4/30", u"10.0.0.4/31", u"10.0.0.4",
                         u"2001:db8::/120", u"2001:db8::/127", u"2001:db8::1", u"::ffff:1.2.3.0/120"})
        QTest::newRow(qPrintable(QStringView(r).toString())) << QStringView(r).toString();
}

void TestIpGenerator::smallNetworkSameInBothModes()
{
    QFETCH(QString, range);
    const QList<IpNetwork> list = networks({range});
    IpGenerator ordered(list, false);
    IpGenerator shuffled(list, true);
    QCOMPARE(drain(shuffled), drain(ordered));
}

void TestIpGenerator::randomisedLeavesOutChunkEnds_data()
{
    QTest::addColumn<QString>("range");
    QTest::addColumn<int>("chunkHostBits");

    QTest::newRow("v4 /23: /24 chunks") << u"10.0.0.0/23"_s << 8;
    QTest::newRow("v4 /20: /24 chunks") << u"10.0.16.0/20"_s << 8;
    QTest::newRow("v4 /14: /23 chunks") << u"10.0.0.0/14"_s << 9;
    QTest::newRow("v6 /112: /120 chunks") << u"2001:db8::/112"_s << 8;
    QTest::newRow("v6 /108: /117 chunks") << u"2001:db8::/108"_s << 11;
}

// The randomised addresses are the in-order ones minus the first address of every chunk
// (and for IPv4 the last), each exactly once, and every chunk still comes out ascending.
void TestIpGenerator::randomisedLeavesOutChunkEnds()
{
    QFETCH(QString, range);
    QFETCH(int, chunkHostBits);

    const QList<IpNetwork> list = networks({range});
    const bool v4 = list.front().family() == IpFamily::IPv4;
    // Covers the host bits of one chunk; 8 gives the low 8 bits. offset is then an address's
    // position inside its chunk.
    const UInt128 chunkMask = UInt128::lowMask(chunkHostBits);

    IpGenerator ordered(list, false);
    std::vector<IpAddress> expected;
    for (const IpAddress& a : drain(ordered)) {
        const UInt128 offset = a.value & chunkMask;
        if (offset != UInt128{} && !(v4 && offset == chunkMask))
            expected.push_back(a);
    }

    IpGenerator shuffled(list, true);
    const std::vector<IpAddress> got = drain(shuffled);

    // Keyed by the chunk's base (host bits cleared). Each new address of a chunk must exceed the
    // previous one.
    std::map<UInt128, UInt128> lastInChunk;
    for (const IpAddress& a : got) {
        const UInt128 chunk = a.value & ~chunkMask;
        const auto it = lastInChunk.find(chunk);
        if (it != lastInChunk.end())
            QVERIFY(it->second < a.value);
        lastInChunk[chunk] = a.value;
    }
    // Chunks per network are capped at 2^9: a /20 with /24 chunks gives 2^4 = 16, and a /14 with
    // /23 chunks gives 2^9 = 512.
    QCOMPARE(int(lastInChunk.size()), 1 << std::min(9, list.front().hostBits() - chunkHostBits));

    std::vector<IpAddress> sorted = got;
    // Sorting turns the comparison into a multiset check: every expected address appears exactly
    // once, in any order.
    std::sort(sorted.begin(), sorted.end(), lessAddress);
    QCOMPARE(sorted, expected);
}

// Pass k yields the k-th host address of every network (here: chunk) that still has one,
// IPv4 and IPv6 together.
void TestIpGenerator::passesInterleaveNetworks()
{
    const QList<IpNetwork> list =
        networks({u"10.0.0.0/29", u"10.0.1.0/30", u"10.0.2.9", u"2001:db8::/126", u"10.0.3.0/31"});
    std::vector<std::vector<IpAddress>> hostsOf;
    for (const IpNetwork& n : list) {
        // A one-network in-order generator gives that network's host list, so hosts[pass] is the
        // address that pass must contain.
        IpGenerator one({n}, false);
        hostsOf.push_back(drain(one));
    }
    // 6, 2, 1, 3 and 2 host addresses.
    const std::vector<int> passSizes{5, 4, 2, 1, 1, 1};

    for (std::uint64_t seed = 1; seed <= 50; ++seed) {
        IpGenerator generator(list, true, seed);
        const std::vector<IpAddress> got = drain(generator);
        QCOMPARE(int(got.size()), 14);
        std::size_t at = 0;
        for (std::size_t pass = 0; pass < passSizes.size(); ++pass) {
            std::vector<IpAddress> expected;
            for (const auto& hosts : hostsOf) {
                if (pass < hosts.size())
                    expected.push_back(hosts[pass]);
            }
            // got is cut into consecutive slices of each pass's size. Sorting both sides ignores
            // the random order inside a pass, but not which pass an address landed in.
            std::vector<IpAddress> produced(got.begin() + long(at), got.begin() + long(at + expected.size()));
            std::sort(expected.begin(), expected.end(), lessAddress);
            std::sort(produced.begin(), produced.end(), lessAddress);
            QCOMPARE(produced, expected);
            at += expected.size();
            QCOMPARE(int(expected.size()), passSizes[pass]);
        }
    }
}

void TestIpGenerator::duplicatesAreKept()
{
    const QList<IpNetwork> list = networks({u"10.0.0.0/30", u"10.0.0.0/29", u"10.0.0.0/30", u"10.0.0.1"});
    IpGenerator ordered(list, false);
    // The leading :: selects the namespace helper, which the slot texts() hides inside the class.
    const QStringList inOrder = ::texts(drain(ordered));
    QCOMPARE(inOrder, (QStringList{u"10.0.0.1"_s, u"10.0.0.2"_s, u"10.0.0.1"_s, u"10.0.0.2"_s, u"10.0.0.3"_s,
                                   u"10.0.0.4"_s, u"10.0.0.5"_s, u"10.0.0.6"_s, u"10.0.0.1"_s, u"10.0.0.2"_s,
                                   u"10.0.0.1"_s}));

    IpGenerator shuffled(list, true);
    QStringList randomised = ::texts(drain(shuffled));
    QCOMPARE(randomised.count(u"10.0.0.1"_s), 4);
    QStringList sortedInOrder = inOrder;
    sortedInOrder.sort();
    randomised.sort();
    QCOMPARE(randomised, sortedInOrder);
}

void TestIpGenerator::emptyListAndEnd()
{
    for (const bool shuffle : {false, true}) {
        IpGenerator empty({}, shuffle);
        // Calling next() after the end keeps returning an empty result rather than restarting.
        QVERIFY(!empty.next());
        QVERIFY(!empty.next());
        QCOMPARE(enumeration_size({}, shuffle), 0);

        IpGenerator one(networks({u"10.0.0.0/31"}), shuffle);
        QVERIFY(one.next());
        QVERIFY(one.next());
        QVERIFY(!one.next());
        QVERIFY(!one.next());
    }
}

// The last sequence of the address space ends at all-ones without wrapping to zero.
void TestIpGenerator::endsAtTopOfAddressSpace()
{
    for (const bool shuffle : {false, true}) {
        // A /124 at the very top gives 16 addresses minus the first, 15 in all. A wrap past
        // all-ones to zero would show as a high() that is not all ones.
        IpGenerator v6(networks({u"ffff:ffff:ffff:ffff:ffff:ffff:ffff:fff0/124"}), shuffle);
        const std::vector<IpAddress> got6 = drain(v6);
        QCOMPARE(int(got6.size()), 15);
        QVERIFY(std::all_of(got6.begin(), got6.end(),
                            [](const IpAddress& a) { return a.value.high() == ~0ull; }));
        if (!shuffle)
            QCOMPARE(got6.back().toString(), u"ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"_s);

        IpGenerator v6one(networks({u"ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"}), shuffle);
        QCOMPARE(::texts(drain(v6one)), QStringList{u"ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"_s});

        IpGenerator v4(networks({u"255.255.255.254/31"}), shuffle);
        QCOMPARE(::texts(drain(v4)).size(), 2);
    }
}

// A whole address space costs nothing up front and yields at once.
void TestIpGenerator::lazyOnHugeRanges()
{
    QElapsedTimer timer;
    timer.start();

    // ::/0 comes first in the list. After ::1, ::2 and 100000 further addresses, the next is
    // address 100003, which is ::1:86a3.
    IpGenerator ordered(networks({u"::/0", u"10.0.0.0/8"}), false);
    QCOMPARE(ordered.next(), u"::1"_s);
    QCOMPARE(ordered.next(), u"::2"_s);
    for (int i = 0; i < 100000; ++i)
        ordered.next();
    QCOMPARE(ordered.next(), u"::1:86a3"_s);

    // First pass over ::/0 and 0.0.0.0/0: the first host address of each of the 2 x 512 chunks
    // (/9 subnets), then the second ones.
    IpGenerator shuffled(networks({u"::/0", u"0.0.0.0/0"}), true);
    std::set<QString> firstPass;
    for (int i = 0; i < 1024; ++i)
        firstPass.insert(*shuffled.next());
    QCOMPARE(int(firstPass.size()), 1024);
    QVERIFY(firstPass.count(u"::1"_s));
    QVERIFY(firstPass.count(u"ff80::1"_s));
    QVERIFY(firstPass.count(u"0.0.0.1"_s));
    QVERIFY(firstPass.count(u"255.128.0.1"_s));
    QVERIFY(firstPass.count(u"10.0.0.1"_s));
    QVERIFY(!firstPass.count(u"10.0.0.2"_s));
    std::set<QString> secondPass;
    for (int i = 0; i < 1024; ++i)
        secondPass.insert(*shuffled.next());
    QVERIFY(secondPass.count(u"::2"_s));
    QVERIFY(secondPass.count(u"10.0.0.2"_s));

    // In order, ::/0 yields every address except ::, 2^128 - 1 in all.
    QCOMPARE(enumeration_size(networks({u"::/0"}), false).toString(),
             u"340282366920938463463374607431768211455"_s);
    // 512 chunks of 2^119 - 1 host addresses each, twice.
    QCOMPARE(enumeration_size(networks({u"::/0", u"::/0"}), true).toString(),
             u"680564733841876926926749214863536421888"_s);
    // The whole slot, huge ranges included, must finish within five seconds, which rules out
    // enumerating anything up front.
    QVERIFY(timer.elapsed() < 5000);
}

void TestIpGenerator::texts()
{
    IpGenerator v6(networks({u"2001:db8::/126", u"::ffff:10.0.0.0/127"}), false);
    QStringList got;
    // The loop ends at the empty optional. The IPv4-mapped /127 keeps both its addresses, written
    // in hexadecimal IPv6 form.
    while (const auto t = v6.next())
        got.append(*t);
    QCOMPARE(got, (QStringList{u"2001:db8::1"_s, u"2001:db8::2"_s, u"2001:db8::3"_s, u"::ffff:a00:0"_s,
                               u"::ffff:a00:1"_s}));
}

void TestIpGenerator::seeds()
{
    const QList<IpNetwork> list = networks({u"10.0.0.0/20", u"2001:db8::/116"});
    IpGenerator a(list, true, 42);
    IpGenerator b(list, true, 42);
    IpGenerator c(list, true, 43);
    const std::vector<IpAddress> seqA = drain(a);
    QCOMPARE(drain(b), seqA);
    QVERIFY(drain(c) != seqA);

    // Unseeded generators differ from run to run (32 chunks: equal first passes are
    // practically impossible).
    IpGenerator d(list, true);
    IpGenerator e(list, true);
    // take() is enough here, since the first pass over the 32 chunks already tells the two runs
    // apart.
    QVERIFY(take(d, 32) != take(e, 32));
}

// Four /31 networks: each pass orders the four, so there are 24 orders per pass. Over many
// generators every order of the first pass is about equally frequent, and the second pass is
// shuffled anew rather than repeating the first.
void TestIpGenerator::everyPassIsAFreshUniformShuffle()
{
    // Each /31 has two addresses, so every generator gives exactly two passes of four.
    const QList<IpNetwork> list = networks({u"10.0.0.0/31", u"10.0.0.2/31", u"10.0.0.4/31", u"10.0.0.6/31"});
    const int runs = 24000;
    std::map<QString, int> firstOrders;
    int sameOrderTwice = 0;
    for (int run = 0; run < runs; ++run) {
        // Seeds are spread deterministically, so the statistics come out the same on every run.
        IpGenerator g(list, true, std::uint64_t(run) * 7919 + 1);
        // Network index of each address of the first two passes, e.g. "2031".
        QString first;
        QString second;
        for (const IpAddress& a : take(g, 4))
            first += QChar(u'0' + int(a.value.low() & 7) / 2);
        for (const IpAddress& a : take(g, 4))
            second += QChar(u'0' + int(a.value.low() & 7) / 2);
        ++firstOrders[first];
        sameOrderTwice += first == second ? 1 : 0;
    }
    QCOMPARE(int(firstOrders.size()), 24);
    // Chi-square against 24000 / 24 = 1000 expected occurrences of each order.
    double chiSquare = 0;
    for (const auto& [order, n] : firstOrders)
        chiSquare += (n - 1000.0) * (n - 1000.0) / 1000.0;
    // 23 degrees of freedom: the 99.9th percentile is 49.7.
    QVERIFY2(chiSquare < 49.7, qPrintable(QString::number(chiSquare)));
    // Expected 1000 (1 in 24).
    QVERIFY2(sameOrderTwice > 850 && sameOrderTwice < 1150, qPrintable(QString::number(sameOrderTwice)));
}

void TestIpGenerator::servesAsAddressSource()
{
    // The generator converts to a std::function returning optional text, so it can stand wherever
    // such a callable is expected.
    std::function<std::optional<QString>()> source = ip_generator(networks({u"10.0.0.0/30"}), false);
    QCOMPARE(source(), u"10.0.0.1"_s);
    QCOMPARE(source(), u"10.0.0.2"_s);
    // After the /30's two host addresses, the source signals the end with an empty optional.
    QVERIFY(!source());
}

// The test runs without any application object.
QTEST_APPLESS_MAIN(TestIpGenerator)
#include "tst_ipgenerator.moc"
