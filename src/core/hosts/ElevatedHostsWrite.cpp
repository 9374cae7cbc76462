#include "hosts/ElevatedHostsWrite.h"

#include "hosts/HostsEdit.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace {

QString& programOverride()
{
    static QString path;
    return path;
}

QString& cliOverride()
{
    static QString path;
    return path;
}

bool isExecutableFile(const QString& path)
{
    const QFileInfo info(path);
    return !path.isEmpty() && info.isAbsolute() && info.isFile() && info.isExecutable();
}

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

bool ElevatedHostsWrite::available(const QStringList& hosts)
{
    // The helper pins DNS host names only (no comma among them), and few at once: no
    // password is asked for a write it would refuse.
    if (hosts.size() > kElevatedMaxHosts)
        return false;
    for (const QString& host : hosts) {
        if (!is_dns_host_name(host))
            return false;
    }
    return isExecutableFile(program()) && isExecutableFile(cliPath());
}

QStringList ElevatedHostsWrite::arguments(const QString& ip, const QStringList& hosts)
{
    // Without an agent of the desktop, pkexec would fall back to prompting on the
    // terminal the program was started from, where nobody looks: fail with 127 instead.
    // "--hosts=" keeps a host list that starts with "-" a value, and "--" ends the
    // options before the address.
    return {QStringLiteral("--disable-internal-agent"),
            cliPath(),
            QStringLiteral("hosts"),
            QStringLiteral("write"),
            QStringLiteral("--hosts=") + hosts.join(u','),
            QStringLiteral("--"),
            ip};
}

QStringList ElevatedHostsWrite::undoArguments()
{
    return {QStringLiteral("--disable-internal-agent"), cliPath(), QStringLiteral("hosts"),
            QStringLiteral("undo")};
}

QStringList ElevatedHostsWrite::historyArguments()
{
    return {QStringLiteral("--disable-internal-agent"), cliPath(), QStringLiteral("hosts"),
            QStringLiteral("history"), QStringLiteral("--json")};
}

QStringList ElevatedHostsWrite::restoreArguments(qint64 id, bool force)
{
    QStringList args{QStringLiteral("--disable-internal-agent"), cliPath(), QStringLiteral("hosts"),
                     QStringLiteral("restore")};
    if (force)
        args.append(QStringLiteral("--force"));
    args.append(QString::number(id));
    return args;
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

void ElevatedHostsWrite::setElevationProgramForTesting(const QString& path)
{
    programOverride() = path;
}

void ElevatedHostsWrite::setCliPathForTesting(const QString& path)
{
    cliOverride() = path;
}

ElevatedHostsWrite::ElevatedHostsWrite(QObject* parent) : QObject(parent) {}

ElevatedHostsWrite::~ElevatedHostsWrite() = default;

void ElevatedHostsWrite::start(const QString& ip, const QStringList& hosts)
{
    run(arguments(ip, hosts));
}

void ElevatedHostsWrite::startUndo()
{
    run(undoArguments());
}

void ElevatedHostsWrite::startHistory()
{
    run(historyArguments(), true);
}

void ElevatedHostsWrite::startRestore(qint64 id, bool force)
{
    run(restoreArguments(id, force));
}

void ElevatedHostsWrite::run(const QStringList& arguments, bool keepOutput)
{
    m_done = false;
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

bool ElevatedHostsWrite::isRunning() const
{
    return m_process && !m_done;
}

void ElevatedHostsWrite::finish(const Outcome& outcome)
{
    if (m_done)
        return;
    m_done = true;
    emit finished(outcome);
}
