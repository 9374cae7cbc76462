#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

// The schedule of the keeper: `pinglark-cli repin --scheduled` run as the administrator,
// so that no prompt comes up at each run.
// - Linux (RepinSchedule_posix.cpp): the systemd timer pinglark-repin.timer, with a drop-in
//   of the program's own for the interval and one for the service's command line; turned
//   on with "enable --now", off with "disable --now". Without systemd nothing is changed
//   and crontabLine() says what root's crontab would hold.
// - Windows (RepinSchedule_win.cpp): the task \Pinglark\Re-pin of the Task Scheduler,
//   run as SYSTEM at logon, every N hours and after the network changes.
// The command line of the scheduled run is the program's own: "repin --scheduled" and the
// vetted host names, nothing a user typed beyond them. The scheduled run restricts itself
// as the administrator helper does (the system's hosts file, DNS names, no input file).
// Turning the schedule on or off needs the administrator (root); asking how it stands
// does not.

struct RepinScheduleState
{
    enum class Status
    {
        Off,
        On,
        NoScheduler, // Linux without systemd, or the timer is not installed: `detail`
        Unknown,     // the scheduler could not be asked: `detail`
    };
    Status status = Status::Unknown;
    // The interval in hours; 0 when the schedule is not the program's own (the timer
    // turned on by hand runs daily).
    int everyHours = 0;
    // The host names of the scheduled run; empty: those of the administrator's settings.
    QStringList hosts;
    std::optional<QDateTime> nextRun; // UTC, when the scheduler says
    std::optional<QDateTime> lastRun; // UTC, when the scheduler says
    QString where;                    // "pinglark-repin.timer", "\Pinglark\Re-pin"
    QString detail;
    bool on() const { return status == Status::On; }
};

struct RepinScheduleResult
{
    enum class Status
    {
        Done,
        NoScheduler,        // nothing changed: systemd is not running (crontabLine() instead)
        NeedsAdministrator, // run as root / elevated
        UnsafeProgram,      // the program sits where a user could replace it: `detail`
        NotInstalled,       // the timer units are not installed: `detail`
        Refused,            // an interval or host name that is not allowed: `detail`
        Failed,             // the scheduler refused or failed: `detail`
    };
    Status status = Status::Done;
    QString detail;
    bool ok() const { return status == Status::Done; }
};

namespace RepinSchedule {

// The intervals the schedule takes, in hours: those that divide a day, so that the runs
// fall at the same hours every day.
inline constexpr int kHours[] = {1, 2, 3, 4, 6, 8, 12, 24};
inline constexpr int kDefaultHours = 6;

// "6h" or "6", one of kHours; nothing for anything else.
std::optional<int> parseEvery(const QString& text);
// Whether the names may go into the schedule: at most kElevatedMaxHosts DNS host names
// (is_dns_host_name), none twice. An empty list means the settings' names.
bool hostsAllowed(const QStringList& hosts);

// The arguments of the scheduled run: "repin", "--scheduled" and, with names, "--hosts"
// and the names joined by commas.
QStringList runArguments(const QStringList& hosts);
// The line of root's crontab that runs `program` so, every `everyHours` hours.
QString crontabLine(int everyHours, const QStringList& hosts, const QString& program);

// The pinglark-cli the schedule runs: this process's own program (a test seam aside).
QString program();
// Why the administrator must not run `program` on a schedule: it, or a folder above it,
// could be replaced or changed by a user other than the administrator (a copy in the
// Downloads folder, a build tree); on Windows it must sit under Program Files. Empty when
// it may.
QString unsafeProgramReason(const QString& program);

RepinScheduleResult turnOn(int everyHours, const QStringList& hosts);
RepinScheduleResult turnOff();
RepinScheduleState query();

// Test seams. `root`: the drop-ins and units are looked for below this folder instead of
// "/"; with the system's systemctl (`program` empty) every call gets --root and works
// offline (enable, disable, is-enabled). `program`: a stand-in for systemctl, called as on
// a running system. Empty values restore the system's.
void setSystemctlForTesting(const QString& program, const QString& root);
// The program the schedule runs, and whether its place is checked; empty restores it.
void setProgramForTesting(const QString& path, bool checkPlace = true);
// Acts as the administrator (or not) whatever the process is; nullopt restores it.
void setAdministratorForTesting(std::optional<bool> administrator);

} // namespace RepinSchedule
