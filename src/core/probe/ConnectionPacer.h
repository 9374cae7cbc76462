#pragma once

#include "probe/AsioTypes.h"
#include "probe/InFlight.h"

#include <boost/asio/this_coro.hpp>

#include <algorithm>
#include <chrono>
#include <deque>

namespace ProbeDetail {

// The token bucket of a run's new connections, on the run's own loop: one timer, no thread,
// no lock. Tokens accumulate from the monotonic clock at `rate` per second, so the count over
// a run stays exact however late a timer fires; waiting connections take them strictly in
// the order they asked. An idle bucket holds at most one token, so no burst builds up while
// nothing waits; tokens that accrue while connections wait are theirs, so a late wake-up
// costs none. A rate of 0 lets every connection through at once.
class ConnectionPacer
{
public:
    ConnectionPacer(const Exec& ex, double rate) : tick_(ex), rate_(std::max(rate, 0.0)) {}
    ConnectionPacer(const ConnectionPacer&) = delete;
    ConnectionPacer& operator=(const ConnectionPacer&) = delete;

    double rate() const { return rate_; }

    // Applies from now on, also to the connections already waiting.
    void set_rate(double rate)
    {
        refill(Clock::now());
        rate_ = std::max(rate, 0.0);
        dispatch();
    }

    // Waits until this connection may open. The owner's stop ends the wait early; the caller
    // then finds the run aborted.
    Task<void> admit(InFlight& in_flight)
    {
        if (rate_ <= 0)
            co_return;
        if (waiters_.empty()) {
            refill(Clock::now());
            if (tokens_ >= 1) {
                tokens_ -= 1;
                co_return;
            }
        }
        Waiter self{Timer(co_await asio::this_coro::executor, Clock::time_point::max())};
        waiters_.push_back(&self);
        if (waiters_.size() == 1)
            dispatch();
        const InFlight::Hook abortable(
            in_flight, [](void* w) { static_cast<Waiter*>(w)->wake.cancel(); }, &self);
        if (!self.granted)
            co_await self.wake.async_wait(nothrow);
        if (!self.granted) {
            waiters_.erase(std::find(waiters_.begin(), waiters_.end(), &self));
            if (waiters_.empty())
                tick_.cancel();
        }
    }

private:
    struct Waiter
    {
        Timer wake;
        bool granted = false;
    };

    void refill(Clock::time_point now)
    {
        if (rate_ > 0)
            tokens_ += std::chrono::duration<double>(now - stamp_).count() * rate_;
        stamp_ = now;
        if (waiters_.empty())
            tokens_ = std::min(tokens_, 1.0);
    }

    // Lets through the waiters whose tokens are there and sets the timer for the next one.
    void dispatch()
    {
        refill(Clock::now());
        while (!waiters_.empty() && (rate_ <= 0 || tokens_ >= 1)) {
            if (rate_ > 0)
                tokens_ -= 1;
            Waiter* next = waiters_.front();
            waiters_.pop_front();
            next->granted = true;
            next->wake.cancel();
        }
        // A pending tick would keep the run's loop alive after its last connection.
        if (waiters_.empty()) {
            tick_.cancel();
            return;
        }
        const std::chrono::duration<double> due((1 - tokens_) / rate_);
        tick_.expires_at(stamp_ + std::chrono::ceil<Clock::duration>(due));
        tick_.async_wait([this](const error_code& ec) {
            if (!ec)
                dispatch();
        });
    }

    Timer tick_;
    double rate_;
    double tokens_ = 1;
    Clock::time_point stamp_ = Clock::now();
    std::deque<Waiter*> waiters_;
};

} // namespace ProbeDetail
