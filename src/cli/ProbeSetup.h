#pragma once

#include "CliOptions.h"
#include "StoredSettings.h"
#include "probe/ProbeEngine.h"

#include <optional>

// The probe settings of a run: options over stored settings, checked before any probe.
// Prints the reason and returns nothing when they cannot work: an empty or malformed host
// name, a request template that cannot be filled or gives no http(s) URL with an IP address
// (the probes' own checks), an unusable --ca-file. The rate is --rate, else `defaultRate`.
std::optional<ProbeSettings> setUpProbes(const CliOptions& options, const StoredSettings& stored,
                                         double defaultTimeout, int workers, double defaultRate);

// The probe options given on the command line that 'check' takes too (--host, --template,
// --ca-file), shell-quoted, each after a space; empty when none was given.
QString checkOptionsText(const CliOptions& options);
