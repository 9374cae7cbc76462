#pragma once

#include "CliOptions.h"
#include "StoredSettings.h"
#include "probe/ProbeEngine.h"

#include <optional>

class LocalProxyTally;
class StdinFeed;
struct SpeedtestReport;

// The scan dialog's defaults, which 'scan' and 'repin --scan' use: the program asks for
// these per scan rather than storing them.
constexpr int kScanDefaultLimit = 35;
constexpr int kScanDefaultWorkers = 128;
constexpr double kScanDefaultTimeout = 1.5;

// Each command returns the process's exit status (see CliOutput::ExitCode; 130 after Ctrl-C).
int runTest(const CliOptions& options, const StoredSettings& stored);
int runScan(const CliOptions& options, const StoredSettings& stored);
int runExpand(const CliOptions& options);
int runHostsWrite(const CliOptions& options, const StoredSettings& stored);
int runHostsShow(const CliOptions& options, const StoredSettings& stored);
int runHostsRemove(const CliOptions& options, const StoredSettings& stored);
int runHostsHistory(const CliOptions& options);
int runHostsUndo(const CliOptions& options);
int runHostsRestore(const CliOptions& options);
int runRepin(const CliOptions& options, const StoredSettings& stored);
int runImport(const CliOptions& options);
int runCheck(const CliOptions& options, const StoredSettings& stored);
int runScheduleOn(const CliOptions& options);
int runScheduleOff(const CliOptions& options);
int runScheduleStatus(const CliOptions& options);

// The speed-test half that 'test' and 'scan --then-test' share: run the test, print the
// report, pin the fastest address when asked. `total` is known unless the addresses come
// from `feed`. When nothing passes, one line on standard error counts the failures by
// kind; `nothingToTest` is that line when there was no address at all. At the end one line
// warns when the test's probes, or those of `scanned` before it, were answered by a local
// proxy.
int runSpeedtestAndReport(const CliOptions& options, const StoredSettings& stored, SpeedtestParams params,
                          std::optional<double> total, const StdinFeed* feed, const QString& nothingToTest,
                          const LocalProxyTally* scanned = nullptr);
// Prints a report whose addresses were not speed-tested (a scan cancelled before its test),
// with the scan's local-proxy warning.
int printUntestedReport(const CliOptions& options, const StoredSettings& stored,
                        const SpeedtestReport& report, const LocalProxyTally& scanned);
