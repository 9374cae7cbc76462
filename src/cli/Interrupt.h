#pragma once

#include <atomic>

// Ctrl-C handling. The first SIGINT asks the running command to stop: it sets the flag
// below and clears the scanner's running flag if one is registered; the command then
// winds down and prints what it has. A second SIGINT ends the process at once with 130.
namespace Interrupt {

inline constexpr int kExitCode = 130;

void install();

// True once the first SIGINT has arrived; a speed test takes it as its stop flag.
const std::atomic<bool>& requested();
bool wasRequested();

// While set, the first SIGINT also stores false here (the scanner's running flag). A
// SIGINT that came before the call is applied at once.
void setScanRunningFlag(std::atomic<bool>* running);

} // namespace Interrupt
