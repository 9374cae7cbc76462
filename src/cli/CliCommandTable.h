#pragma once

#include "CliOptions.h"

#include <QLatin1String>
#include <QList>
#include <QString>

// The commands of pinglark-cli: for each, its name, the options it takes and its --help
// text, side by side, so that a command's options and their description change together.
// CliOptions.cpp reads the options; the help texts are in CliCommandsProbe.cpp and
// CliCommandsHosts.cpp.

// Every option of the command line; CliOptions.cpp has their names and values.
enum class Opt
{
    Help,
    Host,
    Template,
    Workers,
    Timeout,
    Repeat,
    Hosts,
    CaFile,
    HostsFile,
    Csv,
    Json,
    WriteHosts,
    Limit,
    Random,
    ThenTest,
    Count,
    Online,
    KeepGoing,
    Check,
    Force,
    DryRun,
    MaxMs,
    From,
    Scan,
    Every,
    Scheduled,
};

struct CliCommandSpec
{
    CliCommand command;
    QLatin1String name; // as typed: "hosts write"; empty for the tool itself
    QList<Opt> options; // besides --help, which every command takes
    QString (*help)();
};

// The options of every command that probes.
inline QList<Opt> probeOptions()
{
    return {Opt::Host, Opt::Template, Opt::Workers, Opt::Timeout, Opt::CaFile};
}

// The output and pinning options of test (and of scan --then-test).
inline QList<Opt> testOutputOptions()
{
    return {Opt::Repeat, Opt::KeepGoing, Opt::Csv, Opt::Json, Opt::WriteHosts, Opt::Hosts, Opt::HostsFile};
}

// The tool itself, test, scan, expand, import and check.
const QList<CliCommandSpec>& probeCommands();
// hosts and its subcommands (in the order the help lists them), and repin.
const QList<CliCommandSpec>& hostsCommands();
// schedule and its subcommands.
const QList<CliCommandSpec>& scheduleCommands();

// Help parts that several commands share.
QString probeOptionsHelp(const QString& workers, const QString& workersDefault,
                         const QString& timeoutDefault);
QString testOutputHelp();
