/*
 * Supplies the help texts of the schedule command and its three subcommands, and registers them in
 * a table that pairs each command with its typed name, its allowed options and its help function.
 * The parser searches this table, along with the probe and hosts tables, to find a command's name,
 * options and help. The name strings here are what users type and what 'help' topics must match
 * exactly. The help functions are stored rather than called, so each text is built and translated
 * when its help is asked for, not when the table is built.
 */
#include "CliCommandTable.h"
#include "CliText.h"

namespace {

// Help of the bare 'schedule' entry, reached by 'schedule --help' and 'help schedule'; the doubled
// backslashes print as single ones in the task path.
QString helpSchedule()
{
    // Adjacent literals are joined by the compiler, so the catalogue sees the whole text as one
    // message to translate.
    return CliHelp::tr("Usage: pinglark-cli schedule SUBCOMMAND [OPTION...]\n"
                       "\n"
                       "Turns the keeper's schedule on or off and shows how it stands. The keeper is\n"
                       "'pinglark-cli repin --scheduled', run as the administrator: on Linux by the\n"
                       "systemd timer pinglark-repin.timer, on Windows by the task \\Pinglark\\Re-pin of\n"
                       "the Task Scheduler (as SYSTEM, at logon, every N hours and after the network\n"
                       "changes). Each run is recorded; 'schedule status' shows the record.\n"
                       "\n"
                       "Subcommands:\n"
                       "  on [--every 6h] [--hosts H1,H2]   turn the schedule on (as administrator)\n"
                       "  off                               turn it off (as administrator)\n"
                       "  status [--json]                   show the schedule and the last runs\n"
                       "\n"
                       "'pinglark-cli schedule SUBCOMMAND --help' describes a subcommand.\n");
}

// Builds the help from three separately translated pieces: a common introduction, a paragraph for
// this platform and the options with the exit status.
QString helpScheduleOn()
{
#ifdef Q_OS_WIN
    // Chosen by Q_OS_WIN when the program is built, so each build carries only its own platform's
    // paragraph.
    const QString where =
        CliHelp::tr("Registers the task \\Pinglark\\Re-pin in the Task Scheduler: it runs the installed\n"
                    "pinglark-cli.exe as SYSTEM, so no prompt comes up, at each logon, every --every\n"
                    "hours and a minute after the computer connects to a network. Only a\n"
                    "pinglark-cli.exe under Program Files (where the setup installs it) is\n"
                    "scheduled: a copy that a user could replace is refused. Needs an administrator's\n"
                    "console. The uninstaller removes the task.\n");
#else
    // Every build without Q_OS_WIN gets this paragraph, including the crontab fallback for systems
    // without systemd.
    const QString where =
        CliHelp::tr("Enables pinglark-repin.timer with a drop-in of the program's own for the interval\n"
                    "(/etc/systemd/system/pinglark-repin.timer.d/pinglark-schedule.conf) and one for\n"
                    "the service's command line, then starts it: the timer runs once every --every\n"
                    "hours, at the same hours each day, and five minutes after each boot. Only a\n"
                    "pinglark-cli that root owns in folders only root may change is scheduled.\n"
                    "Needs root. Without systemd nothing is changed, and the line to put into\n"
                    "root's crontab is printed instead. 'systemctl list-timers pinglark-repin.timer'\n"
                    "shows the timer.\n");
#endif
    // The options listed here must stay in step with the table below, which grants 'schedule on'
    // only --every and --hosts; the parser reads the table, not this text.
    return CliHelp::tr("Usage: pinglark-cli schedule on [OPTION...]\n"
                       "\n"
                       "Turns on the keeper's schedule, or changes it: 'pinglark-cli repin --scheduled'\n"
                       "runs as the administrator. The scheduled run is restricted as the administrator\n"
                       "helper is: the system's hosts file, DNS host names only (no name of the\n"
                       "machine's own), its candidates the standby list and the built-in list, its\n"
                       "probes those of the administrator's settings.\n"
                       "\n") +
           where +
           CliHelp::tr("\n"
                       "Options:\n"
                       "      --every HOURS        hours between runs: 1h, 2h, 3h, 4h, 6h, 8h, 12h or 24h\n"
                       "                           (default 6h)\n"
                       "      --hosts H1,H2        host names to pin, at most 16 DNS names (default: the\n"
                       "                           administrator's settings)\n"
                       "  -h, --help               show this help\n"
                       "\n"
                       "Exit status: 0 when the schedule is on, 2 on bad usage, 3 when it could not be\n"
                       "turned on (not the administrator, no scheduler, a program a user could replace,\n"
                       "the scheduler's refusal).\n");
}

// The table gives 'schedule off' no options of its own, so only --help, which every command
// accepts, gets past the parser.
QString helpScheduleOff()
{
    return CliHelp::tr("Usage: pinglark-cli schedule off [OPTION...]\n"
                       "\n"
                       "Turns the keeper's schedule off: on Linux pinglark-repin.timer is disabled and\n"
                       "stopped and the program's drop-ins are removed; on Windows the task\n"
                       "\\Pinglark\\Re-pin is deleted. The record of the runs stays. Needs the\n"
                       "administrator.\n"
                       "\n"
                       "Options:\n"
                       "  -h, --help               show this help\n"
                       "\n"
                       "Exit status: 0 when the schedule is off, 2 on bad usage, 3 when it could not be\n"
                       "turned off.\n");
}

// No arg() follows tr(), so %ProgramData% stays in the text exactly as written.
QString helpScheduleStatus()
{
    // Only --json is listed, the one option the table grants this subcommand.
    return CliHelp::tr(
        "Usage: pinglark-cli schedule status [OPTION...]\n"
        "\n"
        "Shows whether the schedule is on, its interval and host names, when it runs\n"
        "next, the standby addresses and the scheduled keeper's last runs, newest first:\n"
        "when, what it did (kept, switched to a standby, pinned, nothing passed, a write\n"
        "that failed or did not hold), the address pinned and its time, and what\n"
        "changed and why. The record is the administrator's (on Linux\n"
        "/var/lib/pinglark/keeper, on Windows %ProgramData%\\Pinglark\\keeper), which\n"
        "every user may read.\n"
        "\n"
        "Options:\n"
        "      --json               print {\"schedule\": {\"status\", \"every_hours\", \"hosts\",\n"
        "                           \"next_run\", \"last_run\", \"where\", \"detail\"}, \"folder\",\n"
        "                           \"error\", \"runs\": [{\"time\", \"duration_ms\", \"outcome\",\n"
        "                           \"reason\", \"before\", \"address\", \"mean\", \"noticed\",\n"
        "                           \"standbys\", \"candidates\", \"version\", \"detail\", ...}],\n"
        "                           \"standbys\": {\"host\", \"time\", \"addresses\"}}\n"
        "  -h, --help               show this help\n"
        "\n"
        "Exit status: 0, or 2 on bad usage.\n");
}

} // namespace

// The function-local static is built once, on the first call, and keeps one address, so the
// pointers that the option parser hands out into it stay valid.
const QList<CliCommandSpec>& scheduleCommands()
{
    // The parser strips the first nine characters, 'schedule ' with its space, to get a subcommand
    // word: 'schedule status'.mid(9) is 'status', so every subcommand name here must keep that
    // prefix.
    static const QList<CliCommandSpec> commands = {
        {CliCommand::Schedule, QLatin1String("schedule"), {}, helpSchedule},
        {CliCommand::ScheduleOn, QLatin1String("schedule on"), {Opt::Every, Opt::Hosts}, helpScheduleOn},
        {CliCommand::ScheduleOff, QLatin1String("schedule off"), {}, helpScheduleOff},
        {CliCommand::ScheduleStatus, QLatin1String("schedule status"), {Opt::Json}, helpScheduleStatus},
    };
    return commands;
}
