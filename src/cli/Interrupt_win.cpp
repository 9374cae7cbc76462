#include "Interrupt.h"

#include <csignal>

namespace {

extern "C" void onSigint(int)
{
    // The C runtime resets the handler to the default before calling it.
    std::signal(SIGINT, onSigint);
    Interrupt::onInterrupt();
}

} // namespace

namespace Interrupt {

bool ignoredAtStart()
{
    return false;
}

void install()
{
    std::signal(SIGINT, onSigint);
}

void restoreDefault()
{
    std::signal(SIGINT, SIG_DFL);
    if (wasRequested())
        std::raise(SIGINT);
}

} // namespace Interrupt
