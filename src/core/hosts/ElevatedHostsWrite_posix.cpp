#include "hosts/ElevatedHostsWrite.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>

// pkexec on the installed pinglark-cli, which the polkit action names.

namespace {

// pkexec's exit statuses for "the command never ran".
constexpr int kNotAuthorized = 126;
constexpr int kNoAgent = 127;

} // namespace

QString ElevatedHostsWrite::program()
{
    if (!programOverride().isEmpty())
        return programOverride();
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    return QStandardPaths::findExecutable(QStringLiteral("pkexec"));
#else
    return {};
#endif
}

QString ElevatedHostsWrite::cliPath()
{
    // The command line installed beside the running program: the polkit action names that
    // path, whatever prefix the package or install chose. A build tree has none there.
    if (!cliOverride().isEmpty())
        return cliOverride();
    const QString dir = QCoreApplication::applicationDirPath();
    return dir.isEmpty() ? QString() : dir + QStringLiteral("/pinglark-cli");
}

QStringList ElevatedHostsWrite::arguments(const QString& ip, const QStringList& hosts)
{
    // Without an agent of the desktop, pkexec would fall back to prompting on the
    // terminal the program was started from, where nobody looks: fail with 127 instead.
    return QStringList{QStringLiteral("--disable-internal-agent"), cliPath()} + helperArguments(ip, hosts);
}

QStringList ElevatedHostsWrite::undoArguments()
{
    return QStringList{QStringLiteral("--disable-internal-agent"), cliPath()} + helperUndoArguments();
}

QStringList ElevatedHostsWrite::historyArguments()
{
    return QStringList{QStringLiteral("--disable-internal-agent"), cliPath()} + helperHistoryArguments();
}

QStringList ElevatedHostsWrite::restoreArguments(qint64 id, bool force)
{
    return QStringList{QStringLiteral("--disable-internal-agent"), cliPath()} +
           helperRestoreArguments(id, force);
}

QStringList ElevatedHostsWrite::scheduleArguments(bool on, int everyHours, const QStringList& hosts)
{
    return QStringList{QStringLiteral("--disable-internal-agent"), cliPath()} +
           helperScheduleArguments(on, everyHours, hosts);
}

QStringList ElevatedHostsWrite::repinArguments(const QStringList& hosts)
{
    return QStringList{QStringLiteral("--disable-internal-agent"), cliPath()} + helperRepinArguments(hosts);
}

ElevatedHostsWrite::Outcome ElevatedHostsWrite::outcomeOf(QProcess::ExitStatus exitStatus, int exitCode,
                                                          const QByteArray& stderrBytes)
{
    const QString text = QString::fromLocal8Bit(stderrBytes).trimmed();
    if (exitStatus == QProcess::CrashExit)
        return {Outcome::Status::Failed,
                text.isEmpty() ? QStringLiteral("the administrator helper stopped unexpectedly") : text};
    if (exitCode == 0)
        return {Outcome::Status::Ok, text};
    if (exitCode == kNotAuthorized || exitCode == kNoAgent)
        return {Outcome::Status::NotAuthorized, text};
    return {Outcome::Status::Failed,
            text.isEmpty() ? QStringLiteral("the administrator helper ended with status %1").arg(exitCode)
                           : text};
}

void ElevatedHostsWrite::run(const QStringList& arguments, bool keepOutput)
{
    m_done = false;
    m_started = true;
    m_process = new QProcess(this);
    m_process->setProgram(program());
    m_process->setArguments(arguments);
    m_process->setStandardInputFile(QProcess::nullDevice());
    if (!keepOutput)
        m_process->setStandardOutputFile(QProcess::nullDevice());
    connect(m_process, &QProcess::finished, this,
            [this, keepOutput](int exitCode, QProcess::ExitStatus exitStatus) {
                Outcome outcome = outcomeOf(exitStatus, exitCode, m_process->readAllStandardError());
                if (keepOutput)
                    outcome.output = m_process->readAllStandardOutput();
                finish(outcome);
            });
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // Only a failed start ends without `finished`; an unusable pkexec is reported
        // like a missing agent.
        if (error == QProcess::FailedToStart)
            finish({Outcome::Status::NotAuthorized, m_process->errorString()});
    });
    m_process->start();
}
