/*
 * Counts established connections in windows of kWindow and judges each full window against the
 * usual share from earlier calm windows. A jump halves the limit, but not below floor(), and a
 * calm window raises it by one step toward the ceiling. A zero or negative rate leaves the ceiling
 * at 0, so ended() never counts.
 */
#include "probe/PaceControl.h"

#include <algorithm>

PaceControl::PaceControl(double rate) : m_limit(rate > 0 ? rate : 0), m_ceiling(m_limit)
{
    m_report.rate = m_limit;
    m_report.final_rate = m_limit;
}

double PaceControl::floor() const
{
    // A ceiling of 100 gives 12.5, a ceiling of 4 gives 1, and a ceiling of 0.5 stays 0.5.
    return std::min(m_ceiling, std::max(m_ceiling / kFloorDivisor, 1.0));
}

bool PaceControl::ended(ConnectionEnd end, Clock::time_point)
{
    if (m_ceiling <= 0 || end == ConnectionEnd::NotConnected)
        return false;
    ++m_windowConnected;
    if (end == ConnectionEnd::Cut)
        ++m_windowCut;
    if (m_windowConnected < kWindow)
        return false;
    const bool changed = judge();
    m_windowConnected = 0;
    m_windowCut = 0;
    return changed;
}

bool PaceControl::judge()
{
    const double share = double(m_windowCut) / double(m_windowConnected);
    const bool haveUsual = m_usualConnected > 0;
    const double usual = haveUsual ? double(m_usualCut) / double(m_usualConnected) : 0;
    // Fewer than half as many intact as usual, in whole numbers: (n - cut) / n < (U - C) / 2U.
    const std::uint64_t n = std::uint64_t(m_windowConnected);
    const std::uint64_t intact = n - std::uint64_t(m_windowCut);
    // Example: with 100 usual connections, 10 of them cut, a window of 20 with 8 intact gives
    // 2·100·8 = 1600 < 20·90 = 1800, so it is a jump.
    const bool jumped = haveUsual && 2 * m_usualConnected * intact < n * (m_usualConnected - m_usualCut);
    if (!jumped) {
        // Only calm windows join the usual counts, so a stretch of cuts does not lower the
        // baseline it is measured against.
        m_usualConnected += std::uint64_t(m_windowConnected);
        m_usualCut += std::uint64_t(m_windowCut);
        // Calm: give some of the pace back.
        if (m_limit >= m_ceiling)
            return false;
        m_limit = std::min(m_ceiling, m_limit + m_ceiling * kRecoveryStep);
        m_report.final_rate = m_limit;
        return true;
    }

    const double before = m_limit;
    const double halved = std::max(floor(), before / 2);
    // Held at the floor already: nothing changes, and nothing more is counted.
    if (halved >= before)
        return false;
    if (m_report.slowdowns == 0) {
        m_report.from = before;
        m_report.cut_share = share;
        m_report.usual_share = usual;
        m_report.slowest = halved;
    }
    ++m_report.slowdowns;
    m_limit = halved;
    m_report.slowest = std::min(m_report.slowest, m_limit);
    m_report.final_rate = m_limit;
    return true;
}
