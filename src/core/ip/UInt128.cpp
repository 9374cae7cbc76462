/*
 * Converts a 128-bit value to a double and to exact decimal text, the latter by way of
 * AddressCount.
 */
#include "ip/UInt128.h"

#include "ip/AddressCount.h"

#include <cmath>

double UInt128::toDouble() const noexcept
{
    return std::ldexp(static_cast<double>(m_high), 64) + static_cast<double>(m_low);
}

QString UInt128::toString() const
{
    return AddressCount(*this).toString();
}
