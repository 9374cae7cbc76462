#pragma once

#include "ip/UInt128.h"

#include <QString>

#include <compare>
#include <concepts>
#include <cstdint>
#include <optional>

// A number of addresses, exact up to 2^192 - 1. One IPv6 /0 alone holds 2^128 addresses,
// one more than UInt128 can hold, so sums of network sizes keep a third 64-bit word; it
// would take 2^64 whole IPv6 spaces to wrap it.
class AddressCount
{
public:
    constexpr AddressCount() noexcept = default;
    constexpr AddressCount(std::uint64_t n) noexcept : m_low(n) {}
    constexpr AddressCount(const UInt128& n) noexcept : m_low(n) {}

    // 2^exponent, exponent from 0 to 191.
    static constexpr AddressCount powerOfTwo(int exponent) noexcept
    {
        AddressCount c;
        if (exponent >= 128)
            c.m_top = std::uint64_t{1} << (exponent - 128);
        else
            c.m_low = UInt128{1} << exponent;
        return c;
    }

    constexpr AddressCount& operator+=(const AddressCount& o) noexcept
    {
        const UInt128 low = m_low + o.m_low;
        m_top += o.m_top + (low < m_low ? 1 : 0);
        m_low = low;
        return *this;
    }
    friend constexpr AddressCount operator+(AddressCount a, const AddressCount& b) noexcept { return a += b; }

    friend constexpr bool operator==(const AddressCount&, const AddressCount&) noexcept = default;
    friend constexpr std::strong_ordering operator<=>(const AddressCount& a, const AddressCount& b) noexcept
    {
        if (a.m_top != b.m_top)
            return a.m_top <=> b.m_top;
        return a.m_low <=> b.m_low;
    }
    // Comparisons with any built-in integer, negative ones included, without a cast at the call site
    // (the progress display compares with 2^31 - 1).
    template <std::integral T> friend constexpr bool operator==(const AddressCount& a, T b) noexcept
    {
        return (a <=> b) == 0;
    }
    template <std::integral T>
    friend constexpr std::strong_ordering operator<=>(const AddressCount& a, T b) noexcept
    {
        if constexpr (std::signed_integral<T>) {
            if (b < 0)
                return std::strong_ordering::greater;
        }
        return a <=> AddressCount(static_cast<std::uint64_t>(b));
    }

    // The value when it fits in 64 bits.
    constexpr std::optional<std::uint64_t> toUInt64() const noexcept
    {
        if (m_top != 0 || m_low.high() != 0)
            return std::nullopt;
        return m_low.low();
    }
    double toDouble() const noexcept;
    // Exact decimal text.
    QString toString() const;

private:
    UInt128 m_low;
    std::uint64_t m_top = 0;
};
