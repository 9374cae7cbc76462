#pragma once

#include "hosts/HostsChange.h"
#include "hosts/HostsResult.h"
#include "keeper/KeeperRun.h"
#include "keeper/StandbyList.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The keeper's one decision, shared by repin (scheduled or by hand) and the window: check
// the pinned address; when it failed, is slow or is missing, re-test the standby addresses
// (seconds) and pin the fastest that passes within the limit; only when none does, run the
// full test of the candidates, keep its fastest as the new standby list and pin the
// fastest. Every run is recorded (KeeperLog) with what it found and did.
//
// Probing and writing are the caller's hooks, so that the command line shows its progress
// line and the window runs it on a worker thread; the write goes through one hook, called
// at most once per run.

// The stages of a run that probe.
enum class KeeperStage
{
    Pin,        // the pinned address
    Standbys,   // the standby list, all at once
    Candidates, // the full test
};

// A stage's test as the keeper needs it.
struct KeeperTest
{
    QList<KeeperProbe> passed; // fastest first
    QList<KeeperProbe> failed;
    bool isEmpty() const { return passed.isEmpty() && failed.isEmpty(); }
};

struct KeeperOptions
{
    QString hostsPath;
    QStringList hosts; // pinned together; the first one's pin is checked
    QString probeHost; // the probes' host name: a standby list for another is not used
    HostsPinRule rule = HostsPinRule::AnyName;
    int maxMs = 300; // slowest mean that keeps a pin or takes a standby
    int repeat = 3;  // probes per address of the pin check and the full test
    int standbyRepeat = 2;
    bool dryRun = false; // nothing written, saved or recorded
    // The keeper folder of the standby list and the record; empty: KeeperFolder::own().
    QString folder;
};

struct KeeperHooks
{
    // Tests `ips` with `repeat` probes each (KeeperSpeedtest.h has the usual one). Nothing
    // when the run was stopped meanwhile.
    std::function<std::optional<KeeperTest>(KeeperStage stage, const QStringList& ips, int repeat)> test;
    // The full test's candidates, asked for only when it runs (a scan may take minutes).
    // Nothing when the run was stopped meanwhile.
    std::function<std::optional<QStringList>()> candidates;
    // The run's one write: pins `ip` for every host. Unset: pin_hosts(hostsPath, ip,
    // hosts, rule).
    std::function<HostsResult(const QString& ip)> pin;
    // Optional: told when a stage starts.
    std::function<void(KeeperStage stage, const QStringList& ips)> stageStarted;
};

class Keeper
{
public:
    Keeper(KeeperOptions options, KeeperHooks hooks);

    // Runs the decision once and records it (except a dry run or when the record's folder
    // cannot be used: recordError()). Blocks for as long as its tests take.
    KeeperRun run();

    // What the last run() found, for a caller that reports more than the record.
    const KeeperTest& pinTest() const { return m_pinTest; }
    const KeeperTest& standbyTest() const { return m_standbyTest; }
    const KeeperTest& candidateTest() const { return m_candidateTest; }
    // The hosts file's read (Failed) or the write (WriteFailed, WriteReverted) result.
    const HostsResult& hostsResult() const { return m_hostsResult; }
    // Whether the failed run had not begun probing (the file unreadable or not writable),
    // and whether it was the read that failed.
    bool failedBeforeProbing() const { return m_failedBeforeProbing; }
    bool readFailed() const { return m_readFailed; }
    // The run before this one in the record, when there was one for this file.
    const std::optional<KeeperRun>& previous() const { return m_previous; }
    // Why the run, or the standby list after it, could not be kept; empty when they were.
    const QString& recordError() const { return m_recordError; }

    const KeeperOptions& options() const { return m_options; }
    QString folder() const;

private:
    KeeperRun decide(KeeperRun run, const std::optional<QString>& pin);
    std::optional<KeeperTest> test(KeeperStage stage, const QStringList& ips, int repeat);
    KeeperRun pinAddress(KeeperRun run, const KeeperProbe& best, KeeperRun::Outcome outcome);
    void notice(KeeperRun& run, const std::optional<QString>& pinned);
    void finish(KeeperRun& run, qint64 elapsedMs);

    KeeperOptions m_options;
    KeeperHooks m_hooks;
    KeeperTest m_pinTest;
    KeeperTest m_standbyTest;
    KeeperTest m_candidateTest;
    HostsResult m_hostsResult;
    bool m_failedBeforeProbing = false;
    bool m_readFailed = false;
    std::optional<KeeperRun> m_previous;
    QString m_recordError;
    QByteArray m_fileBytes;
};
