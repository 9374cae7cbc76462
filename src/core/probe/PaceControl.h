#pragma once

#include "probe/ProbeEngine.h"

#include <chrono>
#include <cstdint>

// How a finished probe's connection ended, as far as the pace of a run is concerned.
enum class ConnectionEnd : std::uint8_t
{
    NotConnected, // no TCP connection: refused, unreachable, no answer to the connect
    Intact,       // connected, and the exchange ended on its own (an answer or a refusal in it)
    Cut,          // connected (or reset right after the handshake), then reset, closed early
                  // or silent until the time limit
};

// Decides the limit on new connections of one run: the rate asked for, halved when the
// network starts cutting connections and raised again, step by step, when it is calm.
//
// The signal is the share of established connections that the network cut, judged over
// windows of kWindow established connections. Connects that fail or time out never count:
// in a scan most addresses do not answer at all, so their share says nothing about the
// network's mood, while a connection that was accepted and then reset or left silent is
// what a middlebox does when it decides to drop a scanner. A window jumps when fewer than
// half as many of its connections stay intact as in the run's calm windows before it
// (intact / n < usual intact / 2); the first window only sets the usual share, so a network
// that cuts everything from the start (a blocked name) never halves the pace. A run without a
// rate is never held back: a starved machine times out its own connections, and a speed test
// of a list must not end up crawling because of it.
//
// Pure logic: the caller passes the clock and applies limit().
class PaceControl
{
public:
    using Clock = std::chrono::steady_clock;

    static constexpr int kWindow = 20;
    // The floor is this fraction of the pace being recovered to, and never below 1/s
    // unless that pace itself is lower.
    static constexpr double kFloorDivisor = 8;
    // Each calm window while held below that pace gives back this fraction of it.
    static constexpr double kRecoveryStep = 0.1;

    explicit PaceControl(double rate);

    // Connections per second allowed now; 0 means no limit.
    double limit() const { return m_limit; }
    const PaceReport& report() const { return m_report; }

    // A probe has ended. True when the limit changed.
    bool ended(ConnectionEnd end, Clock::time_point now);

private:
    bool judge();
    double floor() const;

    double m_limit;
    double m_ceiling; // the pace recovered to: the rate asked for
    int m_windowConnected = 0;
    int m_windowCut = 0;
    std::uint64_t m_usualConnected = 0;
    std::uint64_t m_usualCut = 0;
    PaceReport m_report;
};
