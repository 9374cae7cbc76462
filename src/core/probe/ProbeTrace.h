#pragma once

#include "probe/ProbeEngine.h"

#include <chrono>
#include <optional>

namespace ProbeDetail {

using Clock = std::chrono::steady_clock;

// The timing record of one request: the clock at the start of the connection, at the end
// of the TCP connect, at the end of the TLS handshake, and at the arrival of the response
// head (or at the failure). The phases come from the same readings as the latency, so
// they add up to it.
struct ProbeTrace
{
    std::optional<Clock::time_point> start_time;
    std::optional<Clock::time_point> connected;
    std::optional<Clock::time_point> handshake_done;
    std::optional<Clock::time_point> end_time;
    int finished_messages = 0; // TLS Finished messages seen so far, either way

    void record_start() { start_time = Clock::now(); }
    void record_end() { end_time = Clock::now(); }
    double duration() const { return seconds(*end_time - *start_time); }

    static double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

    ProbeTiming timing(bool tls) const
    {
        ProbeTiming t;
        if (!start_time || !end_time)
            return t;
        t.phase = ProbePhase::Connect;
        if (!connected) {
            t.connect = seconds(*end_time - *start_time);
            return t;
        }
        t.connect = seconds(*connected - *start_time);
        Clock::time_point from = *connected;
        if (tls) {
            if (!handshake_done) {
                t.phase = ProbePhase::Tls;
                t.tls = seconds(*end_time - *connected);
                return t;
            }
            t.tls = seconds(*handshake_done - *connected);
            from = *handshake_done;
        }
        t.phase = ProbePhase::Request;
        t.request = seconds(*end_time - from);
        return t;
    }
};

} // namespace ProbeDetail
