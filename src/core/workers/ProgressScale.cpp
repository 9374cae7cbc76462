#include "workers/ProgressScale.h"

#include <algorithm>
#include <limits>

namespace {

// floor(total / 2^shift) for a total below 2^(31 + shift), built bit by bit from the
// top with the additions and comparisons that AddressCount offers.
int dividedByPowerOfTwo(const AddressCount& total, int shift)
{
    int quotient = 0;
    AddressCount product; // quotient * 2^shift
    for (int bit = 30; bit >= 0; --bit) {
        const AddressCount candidate = product + AddressCount::powerOfTwo(bit + shift);
        if (candidate <= total) {
            product = candidate;
            quotient |= 1 << bit;
        }
    }
    return quotient;
}

} // namespace

ProgressScale::ProgressScale(const AddressCount& total) : m_total(total)
{
    // 2^(31 + shift) must stay within what powerOfTwo takes (exponent <= 191).
    while (m_shift < 160 && !(m_total < AddressCount::powerOfTwo(31 + m_shift)))
        ++m_shift;
    m_maximum = dividedByPowerOfTwo(m_total, m_shift);
}

int ProgressScale::scaled(std::uint64_t steps) const noexcept
{
    const std::uint64_t v = m_shift >= 64 ? 0 : steps >> m_shift;
    return v > std::uint64_t(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max() : int(v);
}

int ProgressScale::advance(int dt)
{
    if (dt <= 0)
        return 0;
    const int before = value();
    const std::uint64_t room = std::numeric_limits<std::uint64_t>::max() - m_steps;
    m_steps += std::min<std::uint64_t>(std::uint64_t(dt), room);
    return value() - before;
}
