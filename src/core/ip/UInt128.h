#pragma once

#include <QString>

#include <compare>
#include <cstdint>

// Unsigned 128-bit integer made of two 64-bit halves, wrapping modulo 2^128 like the
// built-in unsigned types. Written out by hand because MSVC has no __int128; it offers
// only what address arithmetic needs.
class UInt128
{
public:
    constexpr UInt128() noexcept = default;
    // Implicit, so plain 64-bit numbers mix freely with UInt128 in arithmetic and comparisons,
    // with a high half of 0.
    constexpr UInt128(std::uint64_t low) noexcept : m_low(low) {}
    constexpr UInt128(std::uint64_t high, std::uint64_t low) noexcept : m_high(high), m_low(low) {}

    // All 128 bits set; lowMask shifts zeros in from the bottom and inverts, e.g. lowMask(8) is
    // ~(max() << 8), only the low 8 bits set, and lowMask(128) is 0.
    static constexpr UInt128 max() noexcept { return {~std::uint64_t{0}, ~std::uint64_t{0}}; }
    // The lowest `bits` bits set (0 to 128): the host mask of a network with that many host bits.
    static constexpr UInt128 lowMask(int bits) noexcept { return ~(max() << bits); }

    constexpr std::uint64_t high() const noexcept { return m_high; }
    constexpr std::uint64_t low() const noexcept { return m_low; }

    constexpr UInt128& operator+=(const UInt128& o) noexcept
    {
        const std::uint64_t low = m_low + o.m_low;
        // A wrapped unsigned sum is smaller than the operand it started from, so low < m_low
        // detects the carry into the high half, e.g. (2^64-1) + 1 gives low 0 and carries 1.
        m_high += o.m_high + (low < m_low ? 1 : 0);
        m_low = low;
        return *this;
    }
    constexpr UInt128& operator-=(const UInt128& o) noexcept
    {
        const std::uint64_t low = m_low - o.m_low;
        // A borrow shows as the difference wrapping above the original low half, e.g. 0 - 1 gives
        // 2^64-1 > 0, so one more is taken from the high half.
        m_high -= o.m_high + (low > m_low ? 1 : 0);
        m_low = low;
        return *this;
    }
    constexpr UInt128& operator++() noexcept
    {
        // Only a low half that wraps to 0 carries; the maximum value wraps to 0, modulo 2^128.
        if (++m_low == 0)
            ++m_high;
        return *this;
    }
    constexpr UInt128& operator--() noexcept
    {
        // The post-decrement tests the old value, so only a low half of 0 borrows from the high
        // half.
        if (m_low-- == 0)
            --m_high;
        return *this;
    }
    // Shifts by 128 or more give 0, unlike the built-in types, so that masks need no special case.
    constexpr UInt128& operator<<=(int n) noexcept
    {
        // Negative counts are handled like oversized ones and clear the value.
        if (n >= 128 || n < 0) {
            m_high = m_low = 0;
        } else if (n >= 64) {
            // From 64 on the low half moves wholly into the high half; the split keeps every
            // built-in shift below 64 bits.
            m_high = m_low << (n - 64);
            m_low = 0;
        } else if (n > 0) {
            // Here n is 1 to 63, so 64 - n is in range too; the low half's top n bits move into
            // the bottom of the high half.
            m_high = (m_high << n) | (m_low >> (64 - n));
            m_low <<= n;
        }
        return *this;
    }
    constexpr UInt128& operator>>=(int n) noexcept
    {
        if (n >= 128 || n < 0) {
            m_high = m_low = 0;
        } else if (n >= 64) {
            // Mirror of the left shift: the high half's upper bits become the whole low half.
            m_low = m_high >> (n - 64);
            m_high = 0;
        } else if (n > 0) {
            // The high half's low n bits fill the top n bits of the low half.
            m_low = (m_low >> n) | (m_high << (64 - n));
            m_high >>= n;
        }
        return *this;
    }
    constexpr UInt128& operator&=(const UInt128& o) noexcept
    {
        m_high &= o.m_high;
        m_low &= o.m_low;
        return *this;
    }
    constexpr UInt128& operator|=(const UInt128& o) noexcept
    {
        m_high |= o.m_high;
        m_low |= o.m_low;
        return *this;
    }
    constexpr UInt128& operator^=(const UInt128& o) noexcept
    {
        m_high ^= o.m_high;
        m_low ^= o.m_low;
        return *this;
    }

    friend constexpr UInt128 operator+(UInt128 a, const UInt128& b) noexcept { return a += b; }
    friend constexpr UInt128 operator-(UInt128 a, const UInt128& b) noexcept { return a -= b; }
    friend constexpr UInt128 operator<<(UInt128 a, int n) noexcept { return a <<= n; }
    friend constexpr UInt128 operator>>(UInt128 a, int n) noexcept { return a >>= n; }
    friend constexpr UInt128 operator&(UInt128 a, const UInt128& b) noexcept { return a &= b; }
    friend constexpr UInt128 operator|(UInt128 a, const UInt128& b) noexcept { return a |= b; }
    friend constexpr UInt128 operator^(UInt128 a, const UInt128& b) noexcept { return a ^= b; }
    friend constexpr UInt128 operator~(const UInt128& a) noexcept { return {~a.m_high, ~a.m_low}; }

    friend constexpr bool operator==(const UInt128&, const UInt128&) noexcept = default;
    // The high halves decide first, so the order equals that of the 128-bit numeric values.
    friend constexpr std::strong_ordering operator<=>(const UInt128& a, const UInt128& b) noexcept
    {
        if (a.m_high != b.m_high)
            return a.m_high <=> b.m_high;
        return a.m_low <=> b.m_low;
    }

    // Exact only up to 2^53; larger values are rounded to the nearest double.
    double toDouble() const noexcept;
    // Exact decimal text.
    QString toString() const;

private:
    // The value is m_high * 2^64 + m_low.
    std::uint64_t m_high = 0;
    std::uint64_t m_low = 0;
};
