#include "probe/PaceControl.h"

#include <algorithm>

PaceControl::PaceControl(double rate, Clock::time_point start)
    : m_limit(rate > 0 ? rate : 0), m_ceiling(m_limit), m_windowStart(start)
{
    m_report.rate = m_limit;
    m_report.final_rate = m_limit;
}

double PaceControl::floor() const
{
    return std::min(m_ceiling, std::max(m_ceiling / kFloorDivisor, 1.0));
}

bool PaceControl::ended(ConnectionEnd end, Clock::time_point now)
{
    if (end == ConnectionEnd::NotConnected)
        return false;
    ++m_windowConnected;
    if (end == ConnectionEnd::Cut)
        ++m_windowCut;
    if (m_windowConnected < kWindow)
        return false;
    const bool changed = judge(now);
    m_windowConnected = 0;
    m_windowCut = 0;
    m_windowOpened = 0;
    m_windowStart = now;
    return changed;
}

bool PaceControl::judge(Clock::time_point now)
{
    const double share = double(m_windowCut) / double(m_windowConnected);
    const bool haveUsual = m_usualConnected > 0;
    const double usual = haveUsual ? double(m_usualCut) / double(m_usualConnected) : 0;
    // Fewer than half as many intact as usual, in whole numbers: (n - cut) / n < (U - C) / 2U.
    const std::uint64_t n = std::uint64_t(m_windowConnected);
    const std::uint64_t intact = n - std::uint64_t(m_windowCut);
    const bool jumped = haveUsual && 2 * m_usualConnected * intact < n * (m_usualConnected - m_usualCut);
    if (!jumped) {
        m_usualConnected += std::uint64_t(m_windowConnected);
        m_usualCut += std::uint64_t(m_windowCut);
        // Calm: give some of the pace back.
        if (m_limit <= 0 || m_limit >= m_ceiling)
            return false;
        m_limit = std::min(m_ceiling, m_limit + m_ceiling * kRecoveryStep);
        // Without a rate of its own, a run that has recovered runs free again.
        if (m_report.rate <= 0 && m_limit >= m_ceiling)
            m_limit = 0;
        m_report.final_rate = m_limit;
        return true;
    }

    const double before = m_limit;
    if (before <= 0) {
        // No limit yet: start from the pace the run had in this window.
        const double seconds = std::chrono::duration<double>(now - m_windowStart).count();
        const double observed = seconds > 0 ? double(m_windowOpened) / seconds : 0;
        m_ceiling = std::max(observed, 1.0);
    }
    const double pace = before > 0 ? before : m_ceiling;
    const double halved = std::max(floor(), pace / 2);
    // Held at the floor already: nothing changes, and nothing more is counted.
    if (before > 0 && halved >= before)
        return false;
    if (m_report.slowdowns == 0) {
        m_report.from = pace;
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
