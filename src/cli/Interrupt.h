#pragma once

#include <atomic>

// Ctrl-C handling. The first SIGINT asks the running command to stop: it sets the flag
// below and clears the scanner's running flag if one is registered; the probe engine,
// which takes the flag as its owner's stop, aborts the probes under way, and the command
// prints what has finished. A second SIGINT ends the process at once with 130.
// The platform's side (Interrupt_posix.cpp, Interrupt_win.cpp) installs the handler.
namespace Interrupt {

inline constexpr int kExitCode = 130;

// True when Ctrl-C was ignored when the program started, as for a job a shell runs in the
// background: Ctrl-C at the terminal is not meant for it then.
bool ignoredAtStart();

// Installs the handler. A launcher may hold SIGINT back until the program can take it (a
// blocked signal stays blocked across exec); from here on it can, and one already pending
// is taken now.
void install();

// Commands with nothing partial to print keep Ctrl-C's default effect. A Ctrl-C that came
// while the command line was read takes that effect now.
void restoreDefault();

// True once the first SIGINT has arrived; speed tests and scans take it as their stop flag.
const std::atomic<bool>& requested();
bool wasRequested();

// While set, the first SIGINT also stores false here (the scanner's running flag). A
// SIGINT that came before the call is applied at once.
void setScanRunningFlag(std::atomic<bool>* running);

// What the platform's handler does on each Ctrl-C. Only lock-free atomics and _Exit:
// nothing here may take a lock or allocate.
void onInterrupt();

} // namespace Interrupt
