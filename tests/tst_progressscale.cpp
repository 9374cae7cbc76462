/*
 * Checks ProgressScale, which maps an AddressCount total onto an int progress bar. A right shift
 * is chosen so that the shifted total fits in an int. advance() adds raw step counts and returns
 * how far the bar moves. value(), steps() and total() report the bar position, the exact step
 * count and the total.
 */
#include "ip/AddressCount.h"
#include "workers/ProgressScale.h"

#include <QtTest>

#include <limits>

Q_DECLARE_METATYPE(AddressCount)

namespace {
constexpr int intMax = std::numeric_limits<int>::max();
}

class TestProgressScale : public QObject
{
    Q_OBJECT

private slots:
    void maximum_data()
    {
        QTest::addColumn<AddressCount>("total");
        QTest::addColumn<int>("shift");
        QTest::addColumn<int>("maximum");
        QTest::newRow("empty") << AddressCount() << 0 << 0;
        QTest::newRow("one address") << AddressCount(1) << 0 << 1;
        QTest::newRow("IPv4 /24") << AddressCount(256) << 0 << 256;
        QTest::newRow("INT_MAX") << AddressCount(std::uint64_t(intMax)) << 0 << intMax;
        // The shift is the smallest that brings the total to INT_MAX or below: 2^31 needs 1
        // (giving 2^30), 2^32 - 1 also needs 1 (giving exactly INT_MAX), and 2^64 needs 34 because
        // 33 still leaves 2^31.
        QTest::newRow("2^31") << AddressCount::powerOfTwo(31) << 1 << (1 << 30);
        QTest::newRow("IPv4 /0") << AddressCount::powerOfTwo(32) << 2 << (1 << 30);
        // An IPv4 /0 and a /32: the odd address rounds down, the bar never claims more.
        QTest::newRow("IPv4 /0 + /32") << AddressCount::powerOfTwo(32) + AddressCount(1) << 2 << (1 << 30);
        QTest::newRow("2^32 - 1") << AddressCount((std::uint64_t(1) << 32) - 1) << 1 << intMax;
        QTest::newRow("IPv6 /64") << AddressCount::powerOfTwo(64) << 34 << (1 << 30);
        QTest::newRow("IPv6 /0") << AddressCount::powerOfTwo(128) << 98 << (1 << 30);
        QTest::newRow("two IPv6 /0") << AddressCount::powerOfTwo(128) + AddressCount::powerOfTwo(128) << 99
                                     << (1 << 30);
        // 2^128 + 2^127 shifted by 98 is 2^30 + 2^29, that is 3 << 29, still below INT_MAX, so the
        // extra half does not raise the shift.
        QTest::newRow("IPv6 /0 + /1")
            << AddressCount::powerOfTwo(128) + AddressCount::powerOfTwo(127) << 98 << (3 << 29);
    }

    void maximum()
    {
        QFETCH(AddressCount, total);
        const ProgressScale scale(total);
        QTEST(scale.shift(), "shift");
        QTEST(scale.maximum(), "maximum");
        QCOMPARE(scale.total(), total);
        QCOMPARE(scale.value(), 0);
    }

    // Remainders carry over between updates: the bar value is always the exact step
    // count divided by the scale, whatever the batch sizes were.
    void advanceCarriesRemainder()
    {
        ProgressScale scale(AddressCount::powerOfTwo(33)); // shift 3
        QCOMPARE(scale.shift(), 3);
        int bar = 0;
        // Zero and negative batches add nothing, so -5 leaves the count as it was. After 1, 3, 3,
        // 1 the sum is 8 and the bar has moved 8 >> 3 = 1.
        const int batches[] = {1, 3, 3, 1, 7, 9, 0, -5, 100};
        std::uint64_t sum = 0;
        for (int dt : batches) {
            bar += scale.advance(dt);
            sum += std::uint64_t(std::max(dt, 0));
            QCOMPARE(scale.steps(), sum);
            QCOMPARE(bar, int(sum >> 3));
            QCOMPARE(scale.value(), bar);
        }
    }

    void unscaledIsOneToOne()
    {
        ProgressScale scale{AddressCount(256)};
        QCOMPARE(scale.advance(5), 5);
        QCOMPARE(scale.advance(249), 249);
        QCOMPARE(scale.value(), 254);
        QVERIFY(scale.value() <= scale.maximum());
    }

    void hugeTotalNeverMoves()
    {
        ProgressScale scale(AddressCount::powerOfTwo(128));
        for (int i = 0; i < 1000; ++i)
            QCOMPARE(scale.advance(intMax), 0);
        QCOMPARE(scale.steps(), std::uint64_t(intMax) * 1000);
    }
};

QTEST_GUILESS_MAIN(TestProgressScale)
#include "tst_progressscale.moc"
