#include "Interrupt.h"

#include <QtGlobal>

#include <csignal>

#ifdef Q_OS_WIN
#include <cstdlib>
#else
#include <unistd.h>
#endif

namespace {

std::atomic<bool> g_requested{false};
std::atomic<std::atomic<bool>*> g_scanRunning{nullptr};

static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<std::atomic<bool>*>::is_always_lock_free);

// Only lock-free atomics and _exit: nothing here may take a lock or allocate.
extern "C" void onInterrupt(int)
{
    if (g_requested.exchange(true)) {
#ifdef Q_OS_WIN
        std::_Exit(Interrupt::kExitCode);
#else
        _exit(Interrupt::kExitCode);
#endif
    }
    if (std::atomic<bool>* running = g_scanRunning.load())
        running->store(false);
#ifdef Q_OS_WIN
    // The C runtime resets the handler to the default before calling it.
    std::signal(SIGINT, onInterrupt);
#endif
}

} // namespace

namespace Interrupt {

void install()
{
#ifdef Q_OS_WIN
    std::signal(SIGINT, onInterrupt);
#else
    struct sigaction action = {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    // Restarting keeps blocking reads and writes from failing with EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
#endif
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
    if (running && g_requested.load())
        running->store(false);
}

} // namespace Interrupt
