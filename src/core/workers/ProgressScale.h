#pragma once

#include "ip/AddressCount.h"

#include <QString>

#include <cstdint>

// Maps a count that can exceed what a progress bar takes (an int) onto one that fits.
// Totals up to 2^31 - 1 are shown 1:1; larger ones are divided by the smallest power of
// two 2^shift that brings them below 2^31. The bar value is always the exact number of
// finished steps divided (rounding down) by the same power, so the remainders of
// successive updates carry over and the bar never runs ahead of the work.
class ProgressScale
{
public:
    ProgressScale() = default;
    explicit ProgressScale(const AddressCount& total);

    const AddressCount& total() const noexcept { return m_total; }
    int shift() const noexcept { return m_shift; }
    // floor(total / 2^shift), at most 2^31 - 1.
    int maximum() const noexcept { return m_maximum; }

    // Adds `dt` finished steps (negative values are ignored) and returns by how much the
    // bar value grows.
    int advance(int dt);
    std::uint64_t steps() const noexcept { return m_steps; }
    // floor(steps / 2^shift).
    int value() const noexcept { return scaled(m_steps); }

private:
    int scaled(std::uint64_t steps) const noexcept;

    AddressCount m_total;
    int m_shift = 0;
    int m_maximum = 0;
    std::uint64_t m_steps = 0;
};
