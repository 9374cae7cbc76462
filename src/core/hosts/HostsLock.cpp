#include "hosts/HostsLock.h"

#include <atomic>

namespace {

std::atomic<int>& waitOverride()
{
    static std::atomic<int> ms{-1};
    return ms;
}

} // namespace

void HostsLock::setWaitForTesting(int ms)
{
    waitOverride() = ms;
}

int HostsLock::waitMs()
{
    const int ms = waitOverride();
    return ms < 0 ? kWaitMs : ms;
}
