#pragma once

#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

// Pins an address in the system's hosts file through polkit, undoes such a change, lists
// the versions root keeps of the file or puts one of them back: runs pkexec on the
// installed pinglark-cli ("hosts write", "hosts undo", "hosts history --json", "hosts
// restore"), so the window itself never holds administrator rights.
// The polkit action (org.thornwick.pinglark.write-hosts) names that installed program;
// under pkexec the command line accepts nothing but the hosts edit of the system file.
class ElevatedHostsWrite : public QObject
{
    Q_OBJECT
public:
    struct Outcome
    {
        enum class Status
        {
            Ok,
            // Authentication cancelled or refused (pkexec 126), no agent or pkexec unusable
            // (127, or it did not start): the helper never ran.
            NotAuthorized,
            // The helper ran and failed; `detail` holds its error text.
            Failed,
        };
        Status status = Status::Ok;
        QString detail;
        QByteArray output = {}; // the helper's standard output, kept only for the history
    };

    // pkexec on this system (or a test's stand-in), empty when there is none.
    static QString program();
    // The pinglark-cli installed beside the running program (or a test's), which the
    // polkit action names.
    static QString cliPath();
    // Both are there and executable, and the helper would pin the host names: at most
    // kElevatedMaxHosts DNS host names (is_dns_host_name; which also keeps out the commas
    // that --hosts splits at).
    static bool available(const QStringList& hosts);
    // The argument vector given to pkexec. `ip` and `hosts` must have passed
    // check_hosts_input.
    static QStringList arguments(const QString& ip, const QStringList& hosts);
    // The argument vector of an undo of the last change of the system's hosts file, which
    // the helper checks against root's own history of it.
    static QStringList undoArguments();
    // The versions root keeps of the system's hosts file, as JSON (HostsHistoryJson).
    static QStringList historyArguments();
    // Putting back version `id` of root's history; `force` also over an outside edit.
    static QStringList restoreArguments(qint64 id, bool force);
    // How a finished run reads.
    static Outcome outcomeOf(QProcess::ExitStatus exitStatus, int exitCode, const QByteArray& stderrBytes);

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
    bool isRunning() const;

signals:
    void finished(const ElevatedHostsWrite::Outcome& outcome);

private:
    void run(const QStringList& arguments, bool keepOutput = false);
    void finish(const Outcome& outcome);

    QProcess* m_process = nullptr;
    bool m_done = false;
};
