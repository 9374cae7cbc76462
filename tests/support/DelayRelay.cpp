/*
 * Runs the bench kit's delay-relay script under python3 as a child process and, on Linux, keeps
 * the relay and the probing side on separate CPUs. start() checks that python3 and the script
 * exist, launches the script at a fresh port with the lowest priority and pinned to the last
 * allowed CPU, then waits for its ready line. relayCpu() is read again from the caller's current
 * affinity on each call, so start() must run before keepOffRelayCpu(): a guard made first would
 * drop that CPU, and the relay would land on one the caller still uses.
 */
#include "DelayRelay.h"

#include "TlsTestServer.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QStandardPaths>

#ifdef Q_OS_LINUX
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {

QString scriptPath()
{
#ifdef PINGLARK_SHARED_BENCH
    return QStringLiteral(PINGLARK_SHARED_BENCH "/delay-relay.py");
#else
    return QString();
#endif
}

QString python()
{
    return QStandardPaths::findExecutable(QStringLiteral("python3"));
}

#ifdef Q_OS_LINUX
// The last CPU this process may run on, or -1 when it may run on one only.
int relayCpu()
{
    // Pid 0 reads the calling thread's set; scanning from the top finds its highest CPU, e.g. 3
    // for {0,1,2,3} and 5 for {1,5}.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0 || CPU_COUNT(&set) < 2)
        return -1;
    for (int cpu = CPU_SETSIZE - 1; cpu >= 0; --cpu) {
        if (CPU_ISSET(cpu, &set))
            return cpu;
    }
    return -1;
}

// Removes the relay CPU from the calling thread's set, so {0,1,2,3} becomes {0,1,2}; threads
// created afterwards inherit the smaller set. A one-CPU set is left alone.
void leaveRelayCpu()
{
    const int cpu = relayCpu();
    if (cpu < 0)
        return;
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof set, &set);
    CPU_CLR(cpu, &set);
    sched_setaffinity(0, sizeof set, &set);
}
#endif

} // namespace

QString DelayRelay::slowBuildReason()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return QStringLiteral("a sanitizer build connects too slowly for the local-proxy rule");
#else
    return {};
#endif
}

QString DelayRelay::unavailableReason()
{
    if (python().isEmpty())
        return QStringLiteral("python3 is not installed");
    if (scriptPath().isEmpty() || !QFileInfo::exists(scriptPath()))
        return QStringLiteral("the bench kit's delay-relay.py is not there (%1)").arg(scriptPath());
    return {};
}

DelayRelay::~DelayRelay()
{
    // A relay still running is killed and awaited for up to five seconds, so the child does not
    // outlive the test.
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(5000);
    }
}

bool DelayRelay::start(quint16 upstreamPort, int delayMs, int maxSeconds)
{
    m_error = unavailableReason();
    if (!m_error.isEmpty())
        return false;
    // The port from unusedPort() is free only at the moment it is probed, and it can be taken
    // before the script binds it. The script then exits without its ready line, and the next
    // attempt tries another port. After five failures, error() holds the last attempt's output.
    for (int attempt = 0; attempt < 5; ++attempt) {
        m_port = TlsTestServer::unusedPort();
        m_process = std::make_unique<QProcess>();
        m_process->setProgram(python());
        m_process->setArguments({scriptPath(), QString::number(m_port), QString::number(upstreamPort),
                                 QString::number(delayMs), QStringLiteral("--max-seconds"),
                                 QString::number(maxSeconds)});
        m_process->setProcessChannelMode(QProcess::MergedChannels);
#ifdef Q_OS_LINUX
        const int cpu = relayCpu();
        // Runs in the child before exec, with the CPU chosen in the parent: priority 19, and
        // confined to that one CPU unless relayCpu() found a single CPU.
        m_process->setChildProcessModifier([cpu] {
            setpriority(PRIO_PROCESS, 0, 19);
            if (cpu >= 0) {
                cpu_set_t set;
                CPU_ZERO(&set);
                CPU_SET(cpu, &set);
                sched_setaffinity(0, sizeof set, &set);
            }
        });
#endif
        m_process->start();
        // If python3 fails to start, start() gives up at once instead of trying another port.
        if (!m_process->waitForStarted(10000)) {
            m_error = QStringLiteral("python3 did not start");
            return false;
        }
        // It says so once it listens; a port taken meanwhile makes it exit instead.
        QByteArray said;
        QElapsedTimer clock;
        clock.start();
        // Polls in 200 ms steps for up to 20 seconds and stops early if the script exits. Because
        // the channels are merged, anything the script prints on error ends up in `said`.
        while (clock.elapsed() < 20000 && m_process->state() == QProcess::Running &&
               !said.contains("delay-relay:")) {
            m_process->waitForReadyRead(200);
            said += m_process->readAll();
        }
        if (said.contains("delay-relay:"))
            return true;
        m_error = QStringLiteral("the relay did not start: %1").arg(QString::fromUtf8(said));
        m_process->kill();
        m_process->waitForFinished(5000);
    }
    return false;
}

struct DelayRelay::CpuGuard::Saved
{
#ifdef Q_OS_LINUX
    cpu_set_t set;
    bool valid = false;
#endif
};

// Saves the thread's set before leaving the relay CPU; if the save fails, the destructor does not
// touch the set.
DelayRelay::CpuGuard::CpuGuard() : m_saved(std::make_unique<Saved>())
{
#ifdef Q_OS_LINUX
    CPU_ZERO(&m_saved->set);
    m_saved->valid = sched_getaffinity(0, sizeof m_saved->set, &m_saved->set) == 0;
    leaveRelayCpu();
#endif
}

DelayRelay::CpuGuard::~CpuGuard()
{
#ifdef Q_OS_LINUX
    if (m_saved->valid)
        sched_setaffinity(0, sizeof m_saved->set, &m_saved->set);
#endif
}

std::unique_ptr<DelayRelay::CpuGuard> DelayRelay::keepOffRelayCpu()
{
    return std::make_unique<CpuGuard>();
}

void DelayRelay::keepOffRelayCpu(QProcess& child)
{
#ifdef Q_OS_LINUX
    // The child works out the relay CPU from the set it inherited and leaves that CPU before exec.
    child.setChildProcessModifier([] { leaveRelayCpu(); });
#else
    Q_UNUSED(child);
#endif
}
