#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

enum class CliCommand
{
    None, // the tool itself: --help, --version
    Test,
    Scan,
    Expand,
    HostsWrite,
    HostsShow,
    HostsRemove,
    HostsHistory,
    HostsUndo,
    HostsRestore,
    Hosts, // only for help: the "hosts" subcommands
    Repin,
    Import,
    Check,
    Schedule, // only for help: the "schedule" subcommands
    ScheduleOn,
    ScheduleOff,
    ScheduleStatus,
};

enum class OutputFormat
{
    Plain,
    Csv,
    Json,
};

// Everything the command line says, checked for form and range. Values left unset fall
// back to the settings store (or to the scan dialog's defaults) when the command runs.
struct CliOptions
{
    CliCommand command = CliCommand::None;
    bool help = false;
    bool version = false;
    // test: FILE or "-"; scan, expand, repin --scan: ranges; hosts write, check: the
    // address; hosts restore: the version; import: the URL or, with --online, the list names.
    QStringList positionals;

    std::optional<QString> host;
    std::optional<QString> requestTemplate;
    std::optional<int> workers;
    std::optional<double> timeout;
    std::optional<int> repeat;
    std::optional<QStringList> hosts;
    QString caFile;
    QString hostsFile;

    OutputFormat format = OutputFormat::Plain;
    bool writeHosts = false;
    bool keepGoing = false; // test, scan --then-test: every probe, also after a failure

    std::optional<int> limit;
    bool random = false;
    bool thenTest = false;
    std::optional<std::uint64_t> count;

    bool online = false;
    QList<int> onlineLists; // indexes into ONLINE_SERVICES, in the order given, each once

    bool check = false;        // hosts show: probe the pinned addresses
    bool force = false;        // hosts restore: even after an outside edit
    qint64 restoreVersion = 0; // hosts restore
    bool dryRun = false;       // repin
    bool scan = false;         // repin: candidates from a scan
    std::optional<int> maxMs;  // repin
    QString from;              // repin: candidates from this file
    // repin: the scheduled run, restricted as the administrator helper (ElevationGuard.h)
    bool scheduled = false;
    std::optional<int> every; // schedule on: hours between runs
};

struct CliParseResult
{
    CliOptions options;
    QString error; // empty when the command line is usable

    bool ok() const { return error.isEmpty(); }
};

// `args` without the program name.
CliParseResult parseCommandLine(const QStringList& args);

// The --help text of the tool (CliCommand::None) or of one command, in English.
QString helpText(CliCommand command);

// Whether the command edits the hosts file or reads its history ("hosts ...").
bool isHostsCommand(CliCommand command);
// Whether it is one of "schedule on", "schedule off" and "schedule status".
bool isScheduleCommand(CliCommand command);

// The command's name as typed ("hosts write"), empty for the tool itself.
QString commandName(CliCommand command);

// The names --online accepts, in the order of ONLINE_SERVICES.
const QStringList& onlineListNames();
