#pragma once

#include "probe/AsioTypes.h"

#include <cstddef>

namespace ProbeDetail {

// Counts tasks still running and wakes one waiter when the last has ended.
class Latch
{
public:
    Latch(const Exec& ex, std::size_t count) : timer_(ex, Clock::time_point::max()), count_(count) {}
    void count_down()
    {
        if (--count_ == 0)
            timer_.cancel();
    }
    Task<void> wait()
    {
        if (count_ > 0)
            co_await timer_.async_wait(nothrow);
    }

private:
    Timer timer_;
    std::size_t count_;
};

} // namespace ProbeDetail
