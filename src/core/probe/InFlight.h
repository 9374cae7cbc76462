#pragma once

#include "probe/AsioTypes.h"

#include <boost/asio/this_coro.hpp>

#include <atomic>
#include <chrono>

namespace ProbeDetail {

// How often a run looks at its owner's stop flag; it bounds how long closing a window
// waits for the probes under way.
constexpr auto kStopPoll = std::chrono::milliseconds(25);

// What a run has in flight, so that it can be cut short when its owner goes away (a
// window closing, Ctrl-C). The owner's stop flag may be set from any thread or from a
// signal handler, so the run only polls it, on a timer of its own loop; once it is seen
// set, every registered connection is closed and every registered pause cancelled, and
// each task returns at its next step. Registering costs a few pointer writes.
class InFlight
{
public:
    // Keeps one connection or pause registered for as long as it lives.
    class Hook
    {
    public:
        using Cut = void (*)(void* target);
        Hook(InFlight& run, Cut cut, void* target) : run_(run), cut_(cut), target_(target), next_(run.head_)
        {
            if (next_)
                next_->prev_ = this;
            run_.head_ = this;
        }
        ~Hook()
        {
            (prev_ ? prev_->next_ : run_.head_) = next_;
            if (next_)
                next_->prev_ = prev_;
        }
        Hook(const Hook&) = delete;
        Hook& operator=(const Hook&) = delete;

    private:
        friend class InFlight;
        InFlight& run_;
        Cut cut_;
        void* target_;
        Hook* prev_ = nullptr;
        Hook* next_;
    };

    InFlight() = default;
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;

    bool aborted() const { return aborted_; }

    // Runs beside the run's body until the body has ended (finish) or `stop` is set.
    Task<void> watch(const std::atomic<bool>& stop)
    {
        Timer timer(co_await asio::this_coro::executor);
        watch_timer_ = &timer;
        struct Forget
        {
            Timer*& t;
            ~Forget() { t = nullptr; }
        } forget{watch_timer_};
        while (!finished_ && !stop.load(std::memory_order_relaxed)) {
            timer.expires_after(kStopPoll);
            co_await timer.async_wait(nothrow);
        }
        if (!finished_)
            abort();
    }

    // The body has ended: the watch ends too, so the loop runs out.
    void finish()
    {
        finished_ = true;
        if (watch_timer_)
            watch_timer_->cancel();
    }

private:
    void abort()
    {
        aborted_ = true;
        // Closing and cancelling only queue completions; no hook goes away during the walk.
        for (Hook* h = head_; h; h = h->next_)
            h->cut_(h->target_);
    }

    Hook* head_ = nullptr;
    Timer* watch_timer_ = nullptr;
    bool aborted_ = false;
    bool finished_ = false;
};

} // namespace ProbeDetail
