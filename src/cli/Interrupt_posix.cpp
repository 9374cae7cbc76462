/*
 * Installs and removes the POSIX SIGINT handler, which forwards each signal to
 * Interrupt::onInterrupt.
 */
#include "Interrupt.h"

#include <csignal>

namespace {

extern "C" void onSigint(int)
{
    Interrupt::onInterrupt();
}

} // namespace

namespace Interrupt {

bool ignoredAtStart()
{
    struct sigaction current = {};
    // Reads the current disposition without changing it; a failed query counts as not ignored.
    return sigaction(SIGINT, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

void install()
{
    struct sigaction action = {};
    action.sa_handler = onSigint;
    sigemptyset(&action.sa_mask);
    // Restarting keeps blocking reads and writes from failing with EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);

    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, SIGINT);
    // Unblocking only after the handler is in place lets a SIGINT the launcher held back arrive
    // now and reach the handler, not the default action.
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
}

void restoreDefault()
{
    std::signal(SIGINT, SIG_DFL);
    // With the default action back, re-raising a Ctrl-C that already came ends the process as the
    // signal would have.
    if (wasRequested())
        std::raise(SIGINT);
}

} // namespace Interrupt
