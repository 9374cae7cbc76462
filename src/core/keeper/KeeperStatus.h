#pragma once

#include "keeper/KeeperRun.h"
#include "keeper/RepinSchedule.h"
#include "keeper/StandbyList.h"

#include <QList>
#include <QString>

// How the keeper stands, as `pinglark-cli schedule status` prints it and the window shows
// it: the schedule, the newest runs of the scheduled keeper's record and its standby list.
struct KeeperStatus
{
    RepinScheduleState schedule;
    QString folder;        // the keeper folder read
    QList<KeeperRun> runs; // newest first
    QString error;         // the record is there but could not be read
    StandbyList standbys;
    QString standbyError;

    // The newest run, or nothing before the first.
    const KeeperRun* last() const { return runs.isEmpty() ? nullptr : &runs.first(); }
    // The newest run that probed the pin or pinned one: the pin's last check.
    const KeeperRun* lastCheck() const;

    // Asks the scheduler and reads the record and standby list of `folder` (the scheduled
    // keeper's when empty): at most `maxRuns` runs. Runs systemctl or asks the Task
    // Scheduler, which takes a few hundredths of a second: call it off the GUI thread when
    // that matters.
    static KeeperStatus gather(int maxRuns = 10, const QString& folder = {});
    // The same without asking the scheduler (`schedule` stays Unknown).
    static KeeperStatus readRecord(int maxRuns = 10, const QString& folder = {});

    // {"schedule": {"status": "on"|"off"|"no-scheduler"|"unknown", "every_hours", "hosts",
    // "next_run", "last_run", "where", "detail"}, "folder", "error", "runs": [KeeperRun],
    // "standbys": {"host", "time", "addresses": [{"address", "mean"}]}}.
    QJsonObject toJson() const;
    static QLatin1String scheduleStatusName(RepinScheduleState::Status status);
};
