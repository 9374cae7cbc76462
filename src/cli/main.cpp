#include "CliLanguage.h"
#include "CliOptions.h"
#include "CliOutput.h"
#include "CliText.h"
#include "Commands.h"
#include "ElevationGuard.h"
#include "Interrupt.h"
#include "StoredSettings.h"
#include "probe/LocalProxyTally.h"

#include <QCoreApplication>

#include <cstdio>

using namespace CliOutput;

int main(int argc, char** argv)
{
    // First of all, so that a Ctrl-C at any moment of a test, scan or expand, even before
    // the command line or the settings have been read, ends it with 130 and what it has.
    const bool handleInterrupt = !Interrupt::ignoredAtStart();
    if (handleInterrupt)
        Interrupt::install();

    QCoreApplication app(argc, argv);
    CliLanguage::install();
    prepareStdout();
    // Test-only: the command-line tests put a loopback server behind a delay relay to stand
    // for a remote address reached through a local proxy.
    if (qEnvironmentVariableIsSet("PINGLARK_TEST_LOOPBACK_IS_REMOTE"))
        setTreatLoopbackAsRemoteForTesting(true);

    const CliParseResult parsed = parseCommandLine(QCoreApplication::arguments().mid(1));
    const CliOptions& options = parsed.options;
    const bool stoppable = !options.help && !options.version &&
                           (options.command == CliCommand::Test || options.command == CliCommand::Scan ||
                            options.command == CliCommand::Expand || options.command == CliCommand::Repin ||
                            options.command == CliCommand::Check);
    if (handleInterrupt && (!parsed.ok() || !stoppable))
        Interrupt::restoreDefault();
    if (const QString refusal = refusalUnderElevatedHelper(parsed); !refusal.isEmpty()) {
        error(refusal);
        return ExitCode::BadInput;
    }
    if (!parsed.ok()) {
        error(parsed.error);
        const QString name = commandName(options.command);
        const QString hint =
            CliText::tr("Try 'pinglark-cli %1--help'.").arg(name.isEmpty() ? QString() : name + u' ') +
            QLatin1String(lineEnd());
        writeText(hint, true);
        return ExitCode::BadInput;
    }
    if (options.help) {
        writeText(helpText(options.command));
        return finish() ? ExitCode::Success : ExitCode::NothingAnswered;
    }
    if (options.version) {
        writeLine(QStringLiteral("pinglark-cli %1").arg(QLatin1String(PINGLARK_VERSION)));
        return finish() ? ExitCode::Success : ExitCode::NothingAnswered;
    }

    // Downloads and hosts edits are short and have nothing partial to print, so Ctrl-C
    // keeps its default effect there (restored above).
    switch (options.command) {
    case CliCommand::Test:
        return runTest(options, readStoredSettings());
    case CliCommand::Scan:
        return runScan(options, readStoredSettings());
    case CliCommand::Expand:
        return runExpand(options);
    case CliCommand::HostsWrite:
        return runHostsWrite(options, readStoredSettings());
    case CliCommand::HostsShow:
        return runHostsShow(options, readStoredSettings());
    case CliCommand::HostsRemove:
        return runHostsRemove(options, readStoredSettings());
    case CliCommand::HostsHistory:
        return runHostsHistory(options);
    case CliCommand::HostsUndo:
        return runHostsUndo(options);
    case CliCommand::HostsRestore:
        return runHostsRestore(options);
    case CliCommand::Repin:
        return runRepin(options, readStoredSettings());
    case CliCommand::Import:
        return runImport(options);
    case CliCommand::Check:
        return runCheck(options, readStoredSettings());
    case CliCommand::ScheduleOn:
        return runScheduleOn(options);
    case CliCommand::ScheduleOff:
        return runScheduleOff(options);
    case CliCommand::ScheduleStatus:
        return runScheduleStatus(options);
    case CliCommand::Hosts: // only ever asked for help
    case CliCommand::Schedule:
    case CliCommand::None:
        break;
    }
    writeText(helpText(CliCommand::None));
    return ExitCode::BadInput;
}
