#pragma once

#include "probe/AsioTypes.h"

#include <deque>

namespace ProbeDetail {

// A counting semaphore that grants permits strictly in the order they were asked for.
class FifoSemaphore
{
public:
    FifoSemaphore(const Exec& ex, int permits) : exec_(ex), permits_(permits) {}

    Task<void> acquire()
    {
        if (permits_ > 0 && waiters_.empty()) {
            --permits_;
            co_return;
        }
        Timer wake(exec_, Clock::time_point::max());
        waiters_.push_back(&wake);
        co_await wake.async_wait(nothrow); // release() hands its permit over by cancelling
    }

    void release()
    {
        if (waiters_.empty()) {
            ++permits_;
            return;
        }
        Timer* next = waiters_.front();
        waiters_.pop_front();
        next->cancel();
    }

private:
    Exec exec_;
    int permits_;
    std::deque<Timer*> waiters_;
};

} // namespace ProbeDetail
