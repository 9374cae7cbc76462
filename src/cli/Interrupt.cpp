/*
 * Holds the state that the Ctrl-C handler shares with the commands: whether a stop was asked, and
 * which scanner running flag to clear. Both are lock-free atomics, so the handler may touch them.
 */
#include "Interrupt.h"

#include <cstdlib>

namespace {

std::atomic<bool> g_requested{false};
std::atomic<std::atomic<bool>*> g_scanRunning{nullptr};

static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<std::atomic<bool>*>::is_always_lock_free);

} // namespace

namespace Interrupt {

void onInterrupt()
{
    // exchange returns the previous value. true means this is the second Ctrl-C, which ends the
    // process at once with 130.
    if (g_requested.exchange(true))
        std::_Exit(kExitCode);
    if (std::atomic<bool>* running = g_scanRunning.load())
        running->store(false);
}

const std::atomic<bool>& requested()
{
    return g_requested;
}

bool wasRequested()
{
    return g_requested.load();
}

void setScanRunningFlag(std::atomic<bool>* running)
{
    g_scanRunning.store(running);
    // A Ctrl-C that came before the flag was registered still stops the scanner as soon as it
    // registers.
    if (running && g_requested.load())
        running->store(false);
}

} // namespace Interrupt
