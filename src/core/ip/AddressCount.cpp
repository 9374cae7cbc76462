/*
 * Turns the 192-bit count into a double or into exact decimal text. toString does long division of
 * six 32-bit limbs by 10^9.
 */
#include "ip/AddressCount.h"

#include <array>
#include <cmath>

double AddressCount::toDouble() const noexcept
{
    // m_top weighs 2^128, so ldexp scales it before the low 128 bits are added; precision beyond
    // 53 bits is lost.
    return std::ldexp(static_cast<double>(m_top), 128) + m_low.toDouble();
}

QString AddressCount::toString() const
{
    // Base-2^32 digits, most significant first; each round divides them by 10^9 and keeps
    // the remainder as nine decimal digits. Every step's dividend fits in 64 bits.
    std::array<std::uint32_t, 6> limbs{
        static_cast<std::uint32_t>(m_top >> 32),        static_cast<std::uint32_t>(m_top),
        static_cast<std::uint32_t>(m_low.high() >> 32), static_cast<std::uint32_t>(m_low.high()),
        static_cast<std::uint32_t>(m_low.low() >> 32),  static_cast<std::uint32_t>(m_low.low()),
    };
    constexpr std::uint32_t chunkBase = 1'000'000'000;
    char digits[64];
    // 64 chars are enough, since 2^192 - 1 has 58 decimal digits.
    int pos = sizeof(digits);
    bool nonZero = true;
    while (nonZero) {
        std::uint64_t rem = 0;
        nonZero = false;
        for (auto& limb : limbs) {
            const std::uint64_t cur = (rem << 32) | limb;
            limb = static_cast<std::uint32_t>(cur / chunkBase);
            rem = cur % chunkBase;
            nonZero = nonZero || limb != 0;
        }
        // Each chunk except the most significant gets nine digits, zero-padded. The last chunk
        // stops at its top non-zero digit, and a zero count still writes "0".
        for (int i = 0; i < 9 && (nonZero || rem != 0 || i == 0); ++i) {
            digits[--pos] = static_cast<char>('0' + rem % 10);
            rem /= 10;
        }
    }
    return QString::fromLatin1(digits + pos, static_cast<qsizetype>(sizeof(digits)) - pos);
}
