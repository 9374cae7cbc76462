#include "hosts/ElevatedHostsWrite.h"

#include "hosts/HistoryFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QThread>

#include <windows.h>

#include <objbase.h>
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <memory>

// The installed pinglark-cli.exe through the UAC prompt. ShellExecuteExW cannot hand the
// helper a pipe, so its outcome is its exit status alone; the listing of the
// administrator's versions needs no elevation (their folder is readable by every user)
// and runs as a plain child whose output is read.

namespace {

// The helper's exit statuses (CliOutput::ExitCode).
constexpr unsigned long kBadInput = 2;
constexpr unsigned long kHostsNotWritten = 3;

// Started elevated and waited for on a thread of its own: the prompt may take as long as
// the user likes, and the window's event loop keeps running meanwhile. The helper itself
// bounds each of its waits, so once it runs it ends within a bounded time; one that does
// not is no longer waited for.
struct Launch
{
    unsigned long error = 0;
    unsigned long exitCode = 0;
    bool stillRunning = false;
};

std::atomic<int>& helperWaitOverride()
{
    static std::atomic<int> ms{-1};
    return ms;
}

Launch launchElevated(const std::wstring& file, const std::wstring& parameters, DWORD waitMs)
{
    Launch result;
    // The shell's verbs run through COM, which wants an apartment on this thread.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // No error boxes of the shell's own: the window reports the outcome.
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"runas";
    info.lpFile = file.c_str();
    info.lpParameters = parameters.c_str();
    // The helper is a console program; its window would only flash.
    info.nShow = SW_HIDE;
    if (!ShellExecuteExW(&info)) {
        result.error = GetLastError();
        if (result.error == 0)
            result.error = ERROR_CANCELLED;
    } else if (!info.hProcess) {
        // The shell handed the request on without a process to wait for.
        result.error = ERROR_INVALID_HANDLE;
    } else if (WaitForSingleObject(info.hProcess, waitMs) == WAIT_TIMEOUT) {
        result.stillRunning = true;
        CloseHandle(info.hProcess);
    } else {
        DWORD code = 0;
        if (!GetExitCodeProcess(info.hProcess, &code))
            code = DWORD(-1);
        result.exitCode = code;
        CloseHandle(info.hProcess);
    }
    if (SUCCEEDED(com))
        CoUninitialize();
    return result;
}

} // namespace

int ElevatedHostsWrite::helperWaitMs()
{
    const int ms = helperWaitOverride();
    return ms < 0 ? kHelperWaitMs : ms;
}

void ElevatedHostsWrite::setHelperWaitForTesting(int ms)
{
    helperWaitOverride() = ms;
}

QString ElevatedHostsWrite::program()
{
    if (!programOverride().isEmpty())
        return programOverride();
    return cliPath();
}

QString ElevatedHostsWrite::cliPath()
{
    // The command line installed beside the running program; the prompt names it.
    if (!cliOverride().isEmpty())
        return cliOverride();
    const QString dir = QCoreApplication::applicationDirPath();
    return dir.isEmpty() ? QString() : dir + QStringLiteral("/pinglark-cli.exe");
}

QStringList ElevatedHostsWrite::arguments(const QString& ip, const QStringList& hosts)
{
    return helperArguments(ip, hosts);
}

QStringList ElevatedHostsWrite::undoArguments()
{
    return helperUndoArguments();
}

QStringList ElevatedHostsWrite::historyArguments()
{
    return helperHistoryArguments();
}

QStringList ElevatedHostsWrite::restoreArguments(qint64 id, bool force)
{
    return helperRestoreArguments(id, force);
}

QStringList ElevatedHostsWrite::scheduleArguments(bool on, int everyHours, const QStringList& hosts)
{
    return helperScheduleArguments(on, everyHours, hosts);
}

QStringList ElevatedHostsWrite::repinArguments(const QStringList& hosts)
{
    return helperRepinArguments(hosts);
}

QString ElevatedHostsWrite::windowsCommandLine(const QStringList& arguments)
{
    // The quoting that CommandLineToArgvW and the C runtime undo: a word with a blank or a
    // quote goes in quotes, a quote in it gets a backslash, and backslashes before a quote
    // (or the closing quote) are doubled.
    QStringList words;
    for (const QString& argument : arguments) {
        if (!argument.isEmpty() && !argument.contains(QRegularExpression(QStringLiteral("[ \t\n\v\"]")))) {
            words.append(argument);
            continue;
        }
        QString word = QStringLiteral("\"");
        qsizetype backslashes = 0;
        for (const QChar c : argument) {
            if (c == u'\\') {
                ++backslashes;
                continue;
            }
            if (c == u'"')
                word += QString(backslashes * 2 + 1, u'\\');
            else
                word += QString(backslashes, u'\\');
            backslashes = 0;
            word += c;
        }
        word += QString(backslashes * 2, u'\\');
        word += u'"';
        words.append(word);
    }
    return words.join(u' ');
}

ElevatedHostsWrite::Outcome ElevatedHostsWrite::outcomeOfElevated(unsigned long launchError,
                                                                  unsigned long exitCode, bool schedule)
{
    if (launchError == ERROR_CANCELLED)
        return {Outcome::Status::NotAuthorized, QStringLiteral("the administrator prompt was cancelled")};
    if (launchError != 0)
        return {Outcome::Status::NotAuthorized, qt_error_string(int(launchError))};
    switch (exitCode) {
    case 0:
        return {Outcome::Status::Ok, {}};
    case kBadInput:
        return {Outcome::Status::Failed, QStringLiteral("the administrator helper refused the request "
                                                        "(status 2); run the same command in a console "
                                                        "opened as administrator to see why")};
    case kHostsNotWritten:
        if (schedule)
            return {Outcome::Status::Failed, QStringLiteral("the administrator helper could not change the "
                                                            "schedule (status 3); run the same command in a "
                                                            "console opened as administrator to see why")};
        return {Outcome::Status::Failed, QStringLiteral("the administrator helper could not change the hosts "
                                                        "file (status 3); run the same command in a console "
                                                        "opened as administrator to see why")};
    default:
        return {Outcome::Status::Failed,
                QStringLiteral("the administrator helper ended with status %1").arg(exitCode)};
    }
}

ElevatedHostsWrite::Outcome ElevatedHostsWrite::outcomeOf(QProcess::ExitStatus exitStatus, int exitCode,
                                                          const QByteArray& stderrBytes)
{
    const QString text = QString::fromUtf8(stderrBytes).trimmed();
    if (exitStatus == QProcess::CrashExit)
        return {Outcome::Status::Failed,
                text.isEmpty() ? QStringLiteral("the administrator helper stopped unexpectedly") : text};
    if (exitCode == 0)
        return {Outcome::Status::Ok, text};
    return {Outcome::Status::Failed,
            text.isEmpty() ? QStringLiteral("the administrator helper ended with status %1").arg(exitCode)
                           : text};
}

void ElevatedHostsWrite::run(const QStringList& arguments, bool keepOutput)
{
    m_done = false;
    m_started = true;
    if (keepOutput) {
        // Reading the administrator's versions needs no elevation: a plain run of the
        // command line over their folder, without a prompt.
        m_process = new QProcess(this);
        m_process->setProgram(cliPath());
        m_process->setArguments(arguments);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PINGLARK_HOSTS_HISTORY"),
                   QDir::toNativeSeparators(HistoryFolder::administratorFolder()));
        m_process->setProcessEnvironment(env);
        m_process->setStandardInputFile(QProcess::nullDevice());
        connect(m_process, &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus exitStatus) {
            Outcome outcome = outcomeOf(exitStatus, exitCode, m_process->readAllStandardError());
            outcome.output = m_process->readAllStandardOutput();
            finish(outcome);
        });
        connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart)
                finish({Outcome::Status::Failed, m_process->errorString()});
        });
        m_process->start();
        return;
    }
    // Only a program is elevated: the shell would open anything else with whatever the
    // user's system associates with it, and might never end.
    if (!program().endsWith(QLatin1String(".exe"), Qt::CaseInsensitive)) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                finish({Outcome::Status::NotAuthorized,
                        QStringLiteral("the administrator helper is no program")});
            },
            Qt::QueuedConnection);
        return;
    }
    // The helper restricts itself whenever it was elevated across the prompt; the marker
    // says so also where that cannot be seen (it only ever narrows what the helper does).
    qputenv("PINGLARK_ELEVATED_HELPER", "1");
    const std::wstring file = QDir::toNativeSeparators(program()).toStdWString();
    const std::wstring parameters = windowsCommandLine(arguments).toStdWString();
    auto launch = std::make_shared<Launch>();
    const DWORD waitMs = DWORD(m_repin ? std::max(kRepinWaitMs, helperWaitMs()) : helperWaitMs());
    QThread* thread = QThread::create(
        [file, parameters, launch, waitMs] { *launch = launchElevated(file, parameters, waitMs); });
    // The thread outlives this object when the window closes during the prompt: it deletes
    // itself, and the report goes nowhere.
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    connect(thread, &QThread::finished, this, [this, launch] {
        if (launch->stillRunning)
            finish(
                {Outcome::Status::Failed,
                 QStringLiteral("the administrator helper did not finish within %1 seconds and is no longer "
                                "waited for; it may still change the hosts file: see the hosts history "
                                "before trying again")
                     .arg(helperWaitMs() / 1000)});
        else
            finish(outcomeOfElevated(launch->error, launch->exitCode, m_schedule));
    });
    thread->start();
}
