#pragma once

#include "keeper/KeeperRun.h"
#include "keeper/RepinSchedule.h"

#include <QCoreApplication>
#include <QList>
#include <QString>

#include <optional>

// What the window and its tray icon say of the pin's health: the address the hosts file
// pins for the first host name now, the keeper's last check and what it did, and the
// schedule's next run. Built from plain facts, so that it is the same wherever it shows.
// Texts are looked up in the context KeeperHealth.
class KeeperHealth
{
    Q_DECLARE_TR_FUNCTIONS(KeeperHealth)

public:
    enum class Level
    {
        Unknown, // nothing checked the pin yet, or it changed since the last check
        Healthy, // the last check found it answering, and it is still pinned
        Problem, // the last check failed, nothing passed, a write was blocked, or the pin is gone
    };

    struct Facts
    {
        QString host;                  // the first host name to pin
        std::optional<QString> pinned; // what the hosts file pins for it now
        QString hostsError;            // why the hosts file could not be read; empty when it was
        RepinScheduleState schedule;   // Unknown until the scheduler has been asked
        QList<KeeperRun> runs;         // the keeper's runs for this file, newest first
    };

    explicit KeeperHealth(Facts facts);

    const Facts& facts() const { return m_facts; }
    Level level() const;
    // Whether there is anything to show: a run, or the schedule on.
    bool worthShowing() const;

    // "translate.googleapis.com → 142.250.1.1", or that nothing is pinned.
    QString pinText() const;
    // "Last check 2026-12-17 10:42: 142.250.1.1 passed (85ms)"; empty before the first run.
    QString checkText() const;
    // "Scheduled check: every 6 hours, next 2026-12-17 16:42", or that it is off; empty
    // while the scheduler has not answered yet.
    QString scheduleText() const;
    // The lines above that are not empty, one per line.
    QString text() const;
    // The tray icon's tooltip: the program's name, then the lines.
    QString toolTip() const;

    // What a run found and did, in a sentence.
    static QString runText(const KeeperRun& run);
    // A time of the record in local time, as the window shows it.
    static QString timeText(const QDateTime& utc);

    struct Notice
    {
        QString title;
        QString text;
        bool warning = false;
    };
    // The notification a run calls for: the keeper switched addresses, nothing passed, or
    // a write failed or was reverted. Nothing for a run that kept the pin.
    static std::optional<Notice> notice(const KeeperRun& run);
    // How a run is remembered as told of: its start time, to the millisecond.
    static QString mark(const KeeperRun& run);
    // The runs newer than the one `mark` names, newest first; all of them when `mark` is
    // empty or names no time.
    static QList<KeeperRun> since(const QList<KeeperRun>& newestFirst, const QString& mark);

private:
    // The newest run that says something of the pin (an interrupted one does not).
    const KeeperRun* lastCheck() const;

    Facts m_facts;
};
