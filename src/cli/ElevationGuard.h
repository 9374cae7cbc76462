#pragma once

#include "CliOptions.h"

#include <QString>

// Under pkexec (PKEXEC_UID set), or on Windows elevated across the UAC prompt, the command
// line runs as administrator with arguments that any process of the user may have chosen.
// It then does only what the window asks of it on the system's hosts file: "hosts write
// ADDRESS --hosts NAMES"; "hosts undo" and "hosts restore VERSION [--force]", which only
// ever put back a text that root's own history kept (undo, and restore without --force,
// only while the file is what root's last change wrote); "hosts history --json", which
// shows the window root's versions of the file; "schedule on [--every HOURS] [--hosts
// NAMES]" and "schedule off", whose scheduled command line is the program's own; and
// "repin --scheduled [--hosts NAMES]", the scheduled run itself. Anything else (another
// command, --hosts-file, the stored host list of root's settings for a write, help) is
// refused. The names must be DNS host names, at most kElevatedMaxHosts of them, and none
// that the file maps to a loopback address (checked by the write itself, before it writes).
//
// The scheduled run ("repin --scheduled", which the schedule starts as root or SYSTEM)
// holds itself to the same rules wherever it runs: the parser lets it take only --hosts
// and --json, and its names are checked here.

// Whether this run is one that pkexec started (ElevationGuard_posix.cpp), or on Windows one
// that runs elevated for a caller without elevation (ElevationGuard_win.cpp).
bool underElevatedHelper();

// Returns the refusal to print, or an empty text when the run may go on (the scheduled
// run's names are checked outside the helper too).
QString refusalUnderElevatedHelper(const CliParseResult& parsed);
