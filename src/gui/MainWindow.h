#pragma once

#include "hosts/ElevatedHostsWrite.h"
#include "hosts/ResolverCache.h"
#include "keeper/KeeperRun.h"
#include "keeper/RepinSchedule.h"
#include "probe/FailureTally.h"
#include "probe/ProbeEngine.h"
#include "workers/ProgressScale.h"

#include <QFont>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <optional>

class QAction;
class QClipboard;
class QFileSystemWatcher;
class QMenu;
class QProgressBar;
class QSettings;
class QTranslator;
class ElidedLabel;
class PinCheckThread;
class KeeperHealth;
class ScanThread;
struct PinCheck;
class SpeedtestThread;
class TrayIcon;

namespace Ui {
class MainWindow;
}

class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    // Class-level set-up, once after the application object exists and before the first
    // window: loads the English catalogue. False when it cannot be loaded.
    static bool setupClass();
    static QTranslator* translator();
    // Qt's own Chinese catalogue, installed whenever the program's texts are Chinese;
    // null when the system has none.
    static QTranslator* qtTranslator();
    static QString SUPPORTED_INPUT_FILTERS();
    static QString SUPPORTED_OUTPUT_FILTERS();

    // Where Write Hosts edits; tests point it at a temporary file.
    static QString hostsPath();
    // What the status says after a write about the system's cache of name lookups; empty
    // where the system keeps none.
    static QString resolverFlushNote(const ResolverCache::Flush& flush);
    // `message` followed by that note.
    static QString withResolverFlushNote(const QString& message, const ResolverCache::Flush& flush);
    static void setHostsPath(const QString& path);

    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    QSettings* settings() const { return m_settings; }
    // The store of the settings beyond the ten keys (Preferences.h).
    QSettings* preferences() const { return m_prefs; }
    bool isBusy() const { return m_busy; }
    bool isScanning() const { return m_scanning; }
    bool isTesting() const { return !m_speedtest.isNull(); }
    // Update hosts is checking the names on the chosen address before it writes them.
    bool isCheckingNames() const { return !m_pinCheck.isNull(); }

    // How long a start in the tray waits for a tray that is not there yet (a desktop whose
    // panel starts after the programs of the session); tests shorten it.
    static constexpr int kTrayWaitMs = 15000;
    static void setTrayWaitForTesting(int ms);
    // The tray icon, while it shows; null where the desktop has no tray or the user turned
    // it off.
    TrayIcon* trayIcon() const { return m_tray; }
    // Starts hidden in the tray, as the entry that starts with the system asks. Where no
    // tray is there, nor comes within kTrayWaitMs, or the user turned the icon off, the
    // window shows as usual: it never starts out of reach.
    void startInTray();

    // How often the keeper's record and the hosts file's pin are read again, besides when
    // the record changes; every kScheduleQueryTicks-th time the scheduler is asked too.
    static constexpr int kKeeperRefreshMs = 60000;
    static constexpr int kScheduleQueryTicks = 10;
    // How long closing the window waits for a schedule query under way before it lets the
    // query go unanswered.
    static constexpr int kScheduleQueryWaitMs = 2000;
    // The schedule as the scheduler last answered (Unknown before its first answer).
    const RepinScheduleState& scheduleState() const { return m_schedule; }

public slots:
    void _reset_settings();
    void _update_ui();

    // candidate list (editing, import, drop)
    void _copy_ip();
    void _delete_ip();
    void _replace_ips(const QStringList& lines);
    void _add_ips(const QStringList& lines);
    void _debug_ip();

    // speed test and progress display
    void _set_buttons_enabled(bool enabled);
    void _init_progessBar(int prog_max);
    void _update_progressBar(int dt = 1);
    void _remove_progessBar();
    void _add_result(const QString& ip, double latency);
    void _found_unavailable(const QString& ip, const QString& reason);
    void _speedtest_finished();
    void _test_ips(bool after_scan = true);
    // The running test's account, just before it finishes.
    void _speedtest_tallied(int tested, int passed, const FailureTally& failures);
    // A worker of the running test or scan found its probes answered by a local proxy.
    void _local_proxy_suspected();
    // The running test stopped starting addresses: enough had passed.
    void _speedtest_stopped_at_enough(int passed, int untested);
    // The network pushed the pace of the running test or scan down.
    void _speedtest_slowed_down(const PaceReport& pace);
    void _scan_slowed_down(const PaceReport& pace);

    // scan workflow
    void _report_single_scan_result(const QString& ip, double latency);
    void _scan_update(int dt);
    void _after_scan();

    // results output
    void _save_ips(const QString& fileName);
    QString _save_hosts_repr() const;

    // Enables "undo last hosts update" when an undo would restore something now.
    void _update_undo_action();

    // The keeper: reads its record and the hosts file's pin again and shows the pin's health
    // in the window and the tray, telling in the tray of runs not told of before (true when
    // it told of one).
    bool _refresh_keeper_health();
    // Asks the scheduler again, on a worker; the health follows its answer.
    void _query_schedule();

private slots:
    void on_btnWait_Scan_clicked();
    void on_btnWait_Import_clicked();
    void on_btnWait_Test_clicked();
    void on_btnResult_Save_clicked();
    void on_btnResult_Copy_clicked();
    void on_btnResult_WriteHosts_clicked();
    void on_actUndoHosts_triggered();
    void on_actHostsHistory_triggered();
    void on_actSettings_triggered();
    void on_actProjectHomepage_triggered();
    void on_actCheckUpdates_triggered();
    void on_actAbout_triggered();

    // The tray icon's menu.
    void _tray_open();
    void _tray_test();
    void _tray_repin();
    void _tray_quit();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void _build_context_menu();
    void _retranslate_code_texts();
    // The address Write Hosts uses: the selected row's, else the fastest.
    QString _chosen_result_ip();
    // Pins `ip` for `hosts` and says so; `leftOut` names what the check left out.
    void _write_hosts(const QString& ip, const QStringList& hosts, const QString& leftOut = {});
    // "成功写入 Hosts [ADDRESS NAMES]", and which names were left out and why.
    QString _hosts_written_message(const QString& ip, const QStringList& hosts, const QString& leftOut) const;
    // The refusal box of Write Hosts, which may hand the write to the administrator helper.
    void _hosts_access_denied(const QString& ip, const QStringList& hosts, const QString& leftOut = {});
    // The end of the check before a write: writes the names that passed, after asking
    // when some did not.
    void _pin_checked(const PinCheck& check);
    // Each name that failed the check, with why: one per line for a message box, or on
    // one line for the status bar.
    QString _pin_check_failures(const PinCheck& check, bool lines) const;
    // While a speed test runs, Test is its Stop button; afterwards Test again.
    void _show_test_as_stop(bool stop);
    // The end of a speed test: "测速完成" with how many passed or, when none did, the
    // failures by kind and what to try next; after Stop, "测速已停止" with what finished
    // before the stop, and no advice (the addresses that never answered say nothing).
    QString _speedtest_summary(bool stopped) const;
    // The failures of the run by kind, most common first. In Chinese each kind has a name
    // of its own, with the library's kind and words in brackets; the English catalogue
    // keeps the library's names, as the command line prints them.
    QString _failure_tally_text() const;
    // A failure kind's name in the window's language; the kind itself when it has none.
    static QString _failure_kind_name(const QString& kind);
    // Shows the account of a run above the status bar, where it stays until the next run.
    void _show_run_summary(const QString& text);
    // The text that ends a run, followed by the local-proxy warning when the run's probes
    // (of the scan or of its speed test) were answered locally.
    QString _with_proxy_warning(const QString& text) const;
    // `text` followed by what slowed the scan and its test down, and by a test's early stop.
    QString _with_pace_notes(const QString& text) const;
    // Runs the administrator helper, started by `start`, while the window (and `over`, a
    // dialog of it) waits disabled and the status bar says what it waits for. Nothing
    // when the program quit meanwhile. Unless the helper succeeded, the status bar shows
    // its earlier message again.
    std::optional<ElevatedHostsWrite::Outcome>
    _run_elevated(const std::function<void(ElevatedHostsWrite&)>& start, QWidget* over = nullptr);
    // Remembers that the window's last hosts change went through the administrator helper
    // (whose versions are root's and out of the window's reach), or not.
    void _remember_elevated_change(bool elevated);
    // How to do by hand what the administrator helper was not allowed to do.
    struct ManualRoute
    {
        QString ip; // a pin: the address and the names whose lines to put in
        QStringList hosts;
        QString command; // the terminal command that does the same
    };
    // Why an elevated change did not happen: the same boxes for write, undo and restore.
    // Without authorisation, the box shows the manual route with a Copy button.
    // `notAuthorized` replaces the first line of that box; boxes open over `parent`.
    void _show_elevated_failure(const ElevatedHostsWrite::Outcome& outcome, const ManualRoute& route,
                                QWidget* parent = nullptr, const QString& notAuthorized = {});
    // Opens the hosts history dialog.
    void _show_hosts_history();
    // Tells the user, once a run, when the settings cannot be saved where they live.
    void _check_settings_saved();
    // Shows the tray icon when the user keeps it and the desktop has a tray, else removes it.
    void _update_tray();
    // Closing the window hides it in the tray instead of ending the program.
    bool _closes_to_tray() const;
    // Puts the hidden window back on the screen, in front.
    void _bring_to_front();
    // Applies the choices of the settings dialog that are not kept in a store: starting
    // with the system, and the keeper's schedule (as administrator).
    void _apply_autostart(bool wanted);
    // True when it changed the schedule, or tried and said why not.
    bool _apply_schedule(bool on, int everyHours);
    // The end of a run of the keeper that the tray started: says what it did, and where
    // the window is hidden, tells it in the tray.
    // `toldFromRecord`: the run is one that the record's notices tell of.
    void _repin_done(const QString& text, bool toldFromRecord);
    // The health as it stands now.
    KeeperHealth _keeper_health() const;
    // Watches the record files (and their folders, where the files are not there yet).
    void _watch_keeper_records();
    // Tells in the tray of the runs newer than the last one told of.
    bool _notify_new_runs(const QList<KeeperRun>& newestFirst);
    // After a speed test that ran to its end: its fastest passing addresses become the
    // standby list. Empty when kept, else why not.
    QString _save_standbys();
    // Shrinks the window, frame included, to the screen's free area and centres it there:
    // the form's size at a high display scale can be larger than a small screen.
    void _fit_to_screen();

public:
    Ui::MainWindow* ui;
    QFont default_font;
    QClipboard* clipboard = nullptr;
    QProgressBar* progressBar = nullptr;
    ElidedLabel* logLabel = nullptr;
    QPointer<ScanThread> sthread;

private:
    QSettings* m_settings = nullptr;
    QSettings* m_prefs = nullptr;
    TrayIcon* m_tray = nullptr;
    bool m_quitting = false; // Quit of the tray menu: closing ends the program
    QFileSystemWatcher* m_keeperWatch = nullptr;
    RepinScheduleState m_schedule;
    int m_keeperTicks = 0;
    QString m_testHost; // the host name the running speed test probes for
    bool m_settingsUnsavedShown = false;
    bool m_fitted = false; // the first show has fitted the window to its screen
    QMenu* m_ipMenu = nullptr;
    QAction* m_actDelete = nullptr;
    QAction* m_actCopy = nullptr;
    QAction* m_actClear = nullptr;
    QAction* m_actDebug = nullptr;
    // Work state kept apart from button captions, which retranslation resets.
    bool m_busy = false;                   // a speed test or scan runs
    bool m_scanning = false;               // the running work is a scan (Scan is its Cancel button)
    bool m_elevating = false;              // the administrator helper runs; the window waits for it
    bool m_localProxy = false;             // the running scan or test has been answered by a local proxy
    QPointer<SpeedtestThread> m_speedtest; // the running speed test
    QPointer<PinCheckThread> m_pinCheck;   // the running check of the names before a write
    bool m_stopping = false;               // the user stopped it
    bool m_tallied = false;                // its account has arrived
    int m_listed = 0;                      // addresses the running test was given
    int m_tested = 0;
    int m_passed = 0;
    FailureTally m_failures;
    int m_enoughPassed = 0; // the running test stopped at enough: how many had passed
    int m_untested = -1;    // and how many it left untested; -1 while it has not stopped so
    PaceReport m_scanPace;  // of the scan before the running test (or of the running scan)
    PaceReport m_testPace;
    ProgressScale m_scanProgress; // maps the running scan's probe count onto the progress bar
    // The last hosts change of this window went through the administrator helper, and left
    // the file with this SHA-256: undoing it is the helper's job too, while the file is so.
    bool m_lastChangeElevated = false;
    QByteArray m_elevatedSha;
};
