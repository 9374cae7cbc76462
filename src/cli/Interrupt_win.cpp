#include "Interrupt.h"

#include <cstdlib>

#include <windows.h>

// Ctrl-C and Ctrl-Break reach a console program through the console's control handler,
// on a thread the system starts for each event. The C runtime's SIGINT emulation would
// end the program with its own status; this one ends it with 130, as on Linux.

namespace {

// Set once the command keeps Ctrl-C's plain effect: ending the program at once.
std::atomic<bool> g_plain{false};

BOOL WINAPI onControl(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        return FALSE; // closing the console, logging off: the system's way
    if (g_plain.load())
        std::_Exit(Interrupt::kExitCode);
    Interrupt::onInterrupt();
    return TRUE;
}

} // namespace

namespace Interrupt {

bool ignoredAtStart()
{
    // A program started in a new process group without Ctrl-C (start /b, the scheduler)
    // never gets CTRL_C_EVENT; there is nothing of the sort to check here.
    return false;
}

void install()
{
    g_plain.store(false);
    SetConsoleCtrlHandler(onControl, TRUE);
}

void restoreDefault()
{
    // Called after install(): the handler is in place and now just ends the program.
    g_plain.store(true);
    if (wasRequested())
        std::_Exit(kExitCode);
}

} // namespace Interrupt
