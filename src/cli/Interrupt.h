#pragma once

#include <atomic>

// Ctrl-C handling. The first SIGINT asks the running command to stop: it sets the flag
// below and clears the scanner's running flag if one is registered; the probe engine,
// which takes the flag as its owner's stop, aborts the probes under way, and the command
// prints what has finished. A second SIGINT ends the process at once with 130.
namespace Interrupt {

inline constexpr int kExitCode = 130;

void install();

// True once the first SIGINT has arrived; speed tests and scans take it as their stop flag.
const std::atomic<bool>& requested();
bool wasRequested();

// While set, the first SIGINT also stores false here (the scanner's running flag). A
// SIGINT that came before the call is applied at once.
void setScanRunningFlag(std::atomic<bool>* running);

} // namespace Interrupt
