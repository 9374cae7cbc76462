#pragma once

#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

// Pins an address in the system's hosts file as administrator, undoes such a change, lists
// the versions the administrator keeps of the file or puts one of them back, or turns the
// keeper's schedule on or off: runs the installed pinglark-cli ("hosts write", "hosts
// undo", "hosts history --json", "hosts restore", "schedule on", "schedule off", "repin
// --scheduled") elevated, so the window itself never holds administrator rights.
// Linux (ElevatedHostsWrite_posix.cpp): through pkexec; the polkit action
// (org.thornwick.pinglark.write-hosts) names that installed program.
// Windows (ElevatedHostsWrite_win.cpp): through the UAC prompt (ShellExecuteExW, "runas");
// the administrator's versions are readable by every user, so the listing runs without
// elevation.
// Elevated, the command line accepts nothing but the hosts edit of the system file.
class ElevatedHostsWrite : public QObject
{
    Q_OBJECT
public:
    struct Outcome
    {
        enum class Status
        {
            Ok,
            // Authentication cancelled or refused (pkexec 126, a cancelled UAC prompt), no
            // agent or pkexec unusable (127, or it did not start): the helper never ran.
            NotAuthorized,
            // The helper ran and failed; `detail` holds its error text.
            Failed,
        };
        Status status = Status::Ok;
        QString detail;
        QByteArray output = {}; // the helper's standard output, kept only for the history
    };

    // pkexec on this system (or a test's stand-in), empty when there is none; on Windows
    // the command line itself, which the UAC prompt elevates.
    static QString program();
    // The pinglark-cli installed beside the running program (or a test's), which the
    // polkit action names.
    static QString cliPath();
    // Both are there and executable, and the helper would pin the host names: at most
    // kElevatedMaxHosts DNS host names (is_dns_host_name; which also keeps out the commas
    // that --hosts splits at).
    static bool available(const QStringList& hosts);
    // The argument vector given to program(). `ip` and `hosts` must have passed
    // check_hosts_input.
    static QStringList arguments(const QString& ip, const QStringList& hosts);
    // The argument vector of an undo of the last change of the system's hosts file, which
    // the helper checks against root's own history of it.
    static QStringList undoArguments();
    // The versions root keeps of the system's hosts file, as JSON (HostsHistoryJson).
    static QStringList historyArguments();
    // Putting back version `id` of root's history; `force` also over an outside edit.
    static QStringList restoreArguments(qint64 id, bool force);
    // Turning the keeper's schedule on, every `everyHours` hours for `hosts` (which must
    // pass the same checks as a write's), or off.
    static QStringList scheduleArguments(bool on, int everyHours, const QStringList& hosts);
    // One run of the keeper now, as the schedule runs it, for `hosts` (checked as a write's).
    static QStringList repinArguments(const QStringList& hosts);
    // How a finished run reads.
    static Outcome outcomeOf(QProcess::ExitStatus exitStatus, int exitCode, const QByteArray& stderrBytes);
#ifdef Q_OS_WIN
    // How an elevated run reads: `launchError` is ShellExecuteExW's failure (0 when the
    // helper ran), `exitCode` the helper's; `schedule` for a change of the schedule.
    static Outcome outcomeOfElevated(unsigned long launchError, unsigned long exitCode,
                                     bool schedule = false);
    // The arguments as one command line that the C runtime and CommandLineToArgvW split
    // back into the same words.
    static QString windowsCommandLine(const QStringList& arguments);
    // How long the window waits for the helper once the prompt was answered: every wait of
    // the helper is bounded (the hosts lock and the history's, HostsLock::kWaitMs each), so
    // one that runs longer is stuck. The window then reports it (Failed) and stops waiting;
    // it cannot end an elevated process.
    static constexpr int kHelperWaitMs = 60000;
    static int helperWaitMs();
    // Test seam: a negative value restores kHelperWaitMs.
    static void setHelperWaitForTesting(int ms);
    // A run of the keeper probes, and may test every candidate: it is waited for longer.
    static constexpr int kRepinWaitMs = 15 * 60000;
#endif

    // Test seams: a stand-in for pkexec and the command line's path. Empty restores the
    // system's.
    static void setElevationProgramForTesting(const QString& path);
    static void setCliPathForTesting(const QString& path);

    explicit ElevatedHostsWrite(QObject* parent = nullptr);
    ~ElevatedHostsWrite() override;

    // Starts the helper; `finished` follows once, also when it cannot start.
    void start(const QString& ip, const QStringList& hosts);
    void startUndo();
    void startHistory();
    void startRestore(qint64 id, bool force);
    void startSchedule(bool on, int everyHours, const QStringList& hosts);
    void startRepin(const QStringList& hosts);
    bool isRunning() const;

signals:
    void finished(const ElevatedHostsWrite::Outcome& outcome);

private:
    // The command line's own arguments, which the platform's launch wraps.
    static QStringList helperArguments(const QString& ip, const QStringList& hosts);
    static QStringList helperUndoArguments();
    static QStringList helperHistoryArguments();
    static QStringList helperRestoreArguments(qint64 id, bool force);
    static QStringList helperScheduleArguments(bool on, int everyHours, const QStringList& hosts);
    static QStringList helperRepinArguments(const QStringList& hosts);
    static QString programOverride();
    static QString cliOverride();

    void run(const QStringList& arguments, bool keepOutput = false);
    void finish(const Outcome& outcome);

    QProcess* m_process = nullptr;
    bool m_started = false;
    bool m_done = false;
    bool m_schedule = false; // the run changes the schedule, not the hosts file
    bool m_repin = false;    // the run is the keeper's
};
