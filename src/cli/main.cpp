#include "CliOptions.h"
#include "CliOutput.h"
#include "Commands.h"
#include "Interrupt.h"
#include "PkexecGuard.h"
#include "StoredSettings.h"

#include <QCoreApplication>

#include <cstdio>

using namespace CliOutput;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    prepareStdout();

    const CliParseResult parsed = parseCommandLine(QCoreApplication::arguments().mid(1));
    const CliOptions& options = parsed.options;
    if (const QString refusal = refusalUnderPkexec(parsed); !refusal.isEmpty()) {
        error(refusal);
        return ExitCode::BadInput;
    }
    if (!parsed.ok()) {
        error(parsed.error);
        const QString name = commandName(options.command);
        const QString hint =
            QStringLiteral("Try 'pinglark-cli %1--help'.\n").arg(name.isEmpty() ? QString() : name + u' ');
        std::fputs(hint.toLocal8Bit().constData(), stderr);
        return ExitCode::BadInput;
    }
    if (options.help) {
        write(helpText(options.command).toLocal8Bit());
        return finish() ? ExitCode::Success : ExitCode::NothingAnswered;
    }
    if (options.version) {
        writeLine(QStringLiteral("pinglark-cli %1").arg(QLatin1String(PINGLARK_VERSION)));
        return finish() ? ExitCode::Success : ExitCode::NothingAnswered;
    }

    // Downloads and hosts edits are short and have nothing partial to print, so Ctrl-C
    // keeps its default effect there.
    switch (options.command) {
    case CliCommand::Test:
        Interrupt::install();
        return runTest(options, readStoredSettings());
    case CliCommand::Scan:
        Interrupt::install();
        return runScan(options, readStoredSettings());
    case CliCommand::Expand:
        Interrupt::install();
        return runExpand(options);
    case CliCommand::HostsWrite:
        return runHostsWrite(options, readStoredSettings());
    case CliCommand::Import:
        return runImport(options);
    case CliCommand::None:
        break;
    }
    write(helpText(CliCommand::None).toLocal8Bit());
    return ExitCode::BadInput;
}
