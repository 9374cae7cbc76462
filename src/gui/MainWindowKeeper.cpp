#include "MainWindow.h"
#include "ui_MainWindow.h"

#include "ElidedLabel.h"
#include "KeeperHealth.h"
#include "PinHealthPanel.h"
#include "QTableWidgetTimeItem.h"
#include "TrayIcon.h"
#include "autostart/Autostart.h"
#include "hosts/HostName.h"
#include "hosts/HostsChange.h"
#include "hosts/HostsEdit.h"
#include "hosts/HostsFile.h"
#include "hosts/HostsHistory.h"
#include "keeper/KeeperFolder.h"
#include "keeper/KeeperLog.h"
#include "keeper/StandbyList.h"
#include "settings/Preferences.h"
#include "settings/Settings.h"
#include "util/TextFill.h"
#include "util/VisibleText.h"
#include "workers/RepinThread.h"
#include "workers/ScheduleQueryThread.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QListWidget>
#include <QMessageBox>
#include <QSettings>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimer>

// The tray icon and its menu, closing to the tray, starting with the system, and the
// keeper: the pin's health, its notifications, its schedule and the standby list.

namespace {

int g_trayWaitMs = MainWindow::kTrayWaitMs;

// A dialog of the window waits for an answer: the tray's actions then bring it forward
// instead of acting behind it.
bool modalWaits()
{
    if (QWidget* modal = QApplication::activeModalWidget()) {
        modal->raise();
        modal->activateWindow();
        return true;
    }
    return false;
}

} // namespace

void MainWindow::setTrayWaitForTesting(int ms)
{
    g_trayWaitMs = ms < 0 ? kTrayWaitMs : ms;
}

void MainWindow::_update_tray()
{
    const bool available = TrayIcon::available();
    // On by default only where a tray is there to show it.
    const bool wanted = available && Preferences::readBool(*m_prefs, Preferences::kTrayIcon, available);
    if (wanted == (m_tray != nullptr))
        return;
    if (!wanted) {
        delete m_tray;
        m_tray = nullptr;
        QApplication::setQuitOnLastWindowClosed(true);
        return;
    }
    m_tray = new TrayIcon(this);
    connect(m_tray, &TrayIcon::openRequested, this, &MainWindow::_tray_open);
    connect(m_tray, &TrayIcon::testRequested, this, &MainWindow::_tray_test);
    connect(m_tray, &TrayIcon::repinRequested, this, &MainWindow::_tray_repin);
    connect(m_tray, &TrayIcon::quitRequested, this, &MainWindow::_tray_quit);
    m_tray->setActionsEnabled(!m_busy);
    _refresh_keeper_health();
    // The window may hide in the tray and dialogs may close after it: only Quit, or
    // closing the window when it does not go to the tray, ends the program.
    QApplication::setQuitOnLastWindowClosed(false);
    m_tray->show();
}

bool MainWindow::_closes_to_tray() const
{
    return m_tray && m_tray->isVisible() &&
           Preferences::readBool(*m_prefs, Preferences::kCloseToTray, Preferences::kCloseToTrayDefault);
}

void MainWindow::startInTray()
{
    const bool wanted = Preferences::readBool(*m_prefs, Preferences::kTrayIcon, true);
    if (m_tray || !wanted) {
        if (!m_tray)
            show();
        return;
    }
    // The session's panel may come up after its programs: wait for it a little, and show
    // the window if it does not come.
    auto* poll = new QTimer(this);
    poll->setInterval(250);
    const QDeadlineTimer deadline(g_trayWaitMs);
    connect(poll, &QTimer::timeout, this, [this, poll, deadline] {
        if (TrayIcon::available()) {
            _update_tray();
        }
        if (m_tray || deadline.hasExpired()) {
            poll->deleteLater();
            if (!m_tray)
                show();
        }
    });
    poll->start();
}

void MainWindow::_bring_to_front()
{
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void MainWindow::_tray_open()
{
    _bring_to_front();
    modalWaits();
}

void MainWindow::_tray_test()
{
    _bring_to_front();
    if (modalWaits() || m_busy || m_elevating)
        return;
    on_btnWait_Test_clicked();
}

void MainWindow::_tray_quit()
{
    if (modalWaits())
        return;
    m_quitting = true;
    // Refused only while the administrator helper runs; the window then stays.
    if (!close()) {
        m_quitting = false;
        _bring_to_front();
    }
}

void MainWindow::_apply_autostart(bool wanted)
{
    const QString program = QCoreApplication::applicationFilePath();
    if (wanted == Autostart::isEnabled(program))
        return;
    const Autostart::Result result = wanted ? Autostart::enable(program) : Autostart::disable();
    if (result.ok)
        return;
    QMessageBox::critical(
        this, tr("错误"),
        fillPlaceholders(wanted ? tr("无法设置随系统启动：%s") : tr("无法取消随系统启动：%s"),
                         {visible_text(result.detail)}));
}

KeeperHealth MainWindow::_keeper_health() const
{
    const QString path = hostsPath();
    KeeperHealth::Facts facts;
    facts.host = Settings::saveHosts(*m_settings).value(0);
    const HostsFileContent content = read_hosts_file(path);
    if (!content.result.ok())
        facts.hostsError = content.result.detail;
    else if (const std::optional<HostsPinLine> pin = find_hosts_pin(content.text, facts.host))
        facts.pinned = pin->address;
    facts.schedule = m_schedule;
    // The scheduled keeper's runs, and those of the window's own "re-pin now", for this file.
    const QString key = HostsHistory::hostsKey(path);
    QStringList folders{KeeperFolder::scheduled()};
    if (!folders.contains(KeeperFolder::own()))
        folders.append(KeeperFolder::own());
    for (const QString& folder : std::as_const(folders)) {
        const KeeperLog::Loaded loaded = KeeperLog::load(folder);
        for (const KeeperRun& run : loaded.runs) {
            if (run.hostsFile == key)
                facts.runs.append(run);
        }
    }
    std::stable_sort(facts.runs.begin(), facts.runs.end(),
                     [](const KeeperRun& a, const KeeperRun& b) { return a.time > b.time; });
    return KeeperHealth(std::move(facts));
}

bool MainWindow::_refresh_keeper_health()
{
    const KeeperHealth health = _keeper_health();
    ui->pinHealth->showHealth(health);
    if (m_tray) {
        const KeeperHealth::Level level = health.level();
        m_tray->setHealth(level == KeeperHealth::Level::Healthy   ? TrayIcon::Badge::Healthy
                          : level == KeeperHealth::Level::Problem ? TrayIcon::Badge::Problem
                                                                  : TrayIcon::Badge::None,
                          health.toolTip());
    }
    const bool told = _notify_new_runs(health.facts().runs);
    _watch_keeper_records();
    return told;
}

bool MainWindow::_notify_new_runs(const QList<KeeperRun>& newestFirst)
{
    const QString mark = m_prefs->value(Preferences::kKeeperLastNotified).toString();
    if (newestFirst.isEmpty()) {
        // Nothing yet: every run from now on is new.
        if (mark.isEmpty()) {
            m_prefs->setValue(Preferences::kKeeperLastNotified,
                              QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
            m_prefs->sync();
        }
        return false;
    }
    const QString newest = KeeperHealth::mark(newestFirst.first());
    if (mark == newest)
        return false;
    m_prefs->setValue(Preferences::kKeeperLastNotified, newest);
    m_prefs->sync();
    // The first look at the record tells nothing of its past; later, the newest run that
    // calls for a notice is told of, once.
    if (mark.isEmpty() || !m_tray)
        return false;
    for (const KeeperRun& run : KeeperHealth::since(newestFirst, mark)) {
        if (const std::optional<KeeperHealth::Notice> notice = KeeperHealth::notice(run)) {
            m_tray->notify(notice->title, notice->text, notice->warning);
            return true;
        }
    }
    return false;
}

void MainWindow::_watch_keeper_records()
{
    if (!m_keeperWatch) {
        m_keeperWatch = new QFileSystemWatcher(this);
        // A write of the record replaces the file (and a first one makes it): both are
        // watched, the file and its folder, and read again a moment later.
        auto* settle = new QTimer(this);
        settle->setSingleShot(true);
        settle->setInterval(300);
        connect(settle, &QTimer::timeout, this, &MainWindow::_refresh_keeper_health);
        connect(m_keeperWatch, &QFileSystemWatcher::fileChanged, settle, qOverload<>(&QTimer::start));
        connect(m_keeperWatch, &QFileSystemWatcher::directoryChanged, settle, qOverload<>(&QTimer::start));
    }
    QStringList wanted;
    for (const QString& folder : {KeeperFolder::scheduled(), KeeperFolder::own()}) {
        if (QFileInfo(folder).isDir())
            wanted.append(folder);
        const QString file = QDir(folder).filePath(KeeperLog::fileName());
        if (QFileInfo::exists(file))
            wanted.append(file);
    }
    wanted.removeDuplicates();
    QStringList watched = m_keeperWatch->files() + m_keeperWatch->directories();
    for (const QString& path : std::as_const(watched)) {
        if (!wanted.contains(path))
            m_keeperWatch->removePath(path);
    }
    for (const QString& path : std::as_const(wanted)) {
        if (!watched.contains(path))
            m_keeperWatch->addPath(path);
    }
}

void MainWindow::_query_schedule()
{
    // One question at a time; a late answer of a window that is going away goes nowhere.
    if (findChild<ScheduleQueryThread*>(QString(), Qt::FindDirectChildrenOnly))
        return;
    auto* query = new ScheduleQueryThread(this);
    connect(query, &ScheduleQueryThread::answered, this, [this](const RepinScheduleState& state) {
        m_schedule = state;
        _refresh_keeper_health();
    });
    connect(query, &QThread::finished, query, &QObject::deleteLater);
    query->start();
}

QString MainWindow::_save_standbys()
{
    QList<StandbyAddress> passed;
    const QTableWidget* table = ui->resultTable;
    for (int row = 0; row < table->rowCount(); ++row) {
        const QTableWidgetItem* ip = table->item(row, 0);
        const auto* time = dynamic_cast<const QTableWidgetTimeItem*>(table->item(row, 1));
        if (ip && time)
            passed.append({ip->text(), time->secs});
    }
    if (passed.isEmpty())
        return {};
    return StandbyList::fromResults(m_testHost, passed).save(KeeperFolder::own());
}

namespace {

// The command that changes the schedule by hand, as administrator. Interval and names
// are checked before: nothing in them needs quoting.
QString scheduleCommand(bool on, int everyHours, const QStringList& hosts)
{
    const QStringList words = ElevatedHostsWrite::scheduleArguments(on, everyHours, hosts);
#ifdef Q_OS_WIN
    return QStringLiteral("pinglark-cli ") + words.join(u' ');
#else
    // pkexec's own arguments stand before the command line's.
    const qsizetype at = words.indexOf(QStringLiteral("schedule"));
    return QStringLiteral("sudo pinglark-cli ") + words.mid(at).join(u' ');
#endif
}

} // namespace

bool MainWindow::_apply_schedule(bool on, int everyHours)
{
    const QStringList hosts = Settings::saveHosts(*m_settings);
    if (on == m_schedule.on() && (!on || (everyHours == m_schedule.everyHours && hosts == m_schedule.hosts)))
        return false;
    if (on && (hosts.isEmpty() || !RepinSchedule::hostsAllowed(hosts))) {
        QMessageBox::critical(
            this, tr("错误"),
            fillPlaceholders(
                tr("定时检查只固定 DNS 主机名，至多 %s 个，且不能为空：请在设置的“Hosts 写入”中检查。"
                   "定时检查未更改。"),
                {QString::number(kElevatedMaxHosts)}));
        return true;
    }
    const QString command = scheduleCommand(on, everyHours, hosts);
    if (!ElevatedHostsWrite::available(hosts)) {
        QMessageBox::critical(
            this, tr("错误"),
            fillPlaceholders(tr("找不到已安装的 pinglark-cli 或管理员授权程序，定时检查未更改。"
                                "\n可以以管理员身份在终端中运行：\n%s"),
                             {command}));
        return true;
    }
    const std::optional<ElevatedHostsWrite::Outcome> outcome =
        _run_elevated([&](ElevatedHostsWrite& helper) { helper.startSchedule(on, everyHours, hosts); });
    if (!outcome)
        return true;
    _query_schedule();
    if (outcome->status == ElevatedHostsWrite::Outcome::Status::Failed) {
        QMessageBox::critical(this, tr("错误"),
                              fillPlaceholders(tr("未能更改定时检查：%s"), {visible_text(outcome->detail)}));
        return true;
    }
    if (outcome->status != ElevatedHostsWrite::Outcome::Status::Ok) {
        _show_elevated_failure(
            *outcome, {{}, {}, command}, nullptr,
            tr("未获得管理员授权：身份验证已取消，或没有可用的身份验证代理。定时检查未更改。"));
        return true;
    }
    ui->statusbar->showMessage(on ? tr("已开启定时检查：每 %n 小时检查一次已固定的 IP。", nullptr, everyHours)
                                  : tr("已关闭定时检查。"));
    return true;
}

void MainWindow::_tray_repin()
{
    if (modalWaits() || m_busy || m_elevating)
        return;
    const QString path = hostsPath();
    const QStringList hosts = Settings::saveHosts(*m_settings);
    if (hosts.isEmpty()) {
        _bring_to_front();
        QMessageBox::critical(this, tr("错误"),
                              tr("没有要写入Hosts的主机名：请先在设置的“Hosts 写入”中添加。"));
        return;
    }
    const HostsResult writable = check_hosts_writable(path);
    if (writable.ok()) {
        // This process may write the file: the keeper runs here, on a worker, and keeps
        // its record and standby list beside this user's history.
        QStringList candidates;
        for (int i = 0; i < ui->ipList->count(); ++i)
            candidates.append(ui->ipList->item(i)->text());
        KeeperOptions options;
        options.hostsPath = path;
        options.hosts = hosts;
        options.probeHost = Settings::host(*m_settings);
        options.repeat = Settings::repeat(*m_settings);
        const ProbeSettings probe{options.probeHost, Settings::requestTemplate(*m_settings),
                                  Settings::timeout(*m_settings)};
        const std::unique_ptr<QSettings> prefs(Preferences::open());
        auto* worker = new RepinThread(this, options, candidates, probe, Settings::numWorkers(*m_settings),
                                       Preferences::checkHostNames(*prefs));
        connect(worker, &RepinThread::stageStarted, this, [this](int stage, int addresses) {
            if (!logLabel)
                return;
            switch (KeeperStage(stage)) {
            case KeeperStage::Pin:
                logLabel->setText(tr("正在检查已固定的 IP…"));
                break;
            case KeeperStage::Standbys:
                logLabel->setText(tr("正在重新测试 %n 个备用 IP…", nullptr, addresses));
                break;
            case KeeperStage::Candidates:
                logLabel->setText(tr("正在测试 %n 个候选 IP…", nullptr, addresses));
                break;
            }
        });
        connect(worker, &RepinThread::ran, this, [this](const KeeperRun& run, const QString& recordError) {
            QString text = fillPlaceholders(tr("重新固定：%s"), {KeeperHealth::runText(run)});
            if (!recordError.isEmpty())
                text += u'\n' + fillPlaceholders(tr("未能保存检查记录：%s"), {visible_text(recordError)});
            if (run.wrote())
                _remember_elevated_change(false);
            _repin_done(text, KeeperHealth::notice(run).has_value());
        });
        connect(worker, &QThread::finished, this, [this, worker] {
            worker->deleteLater();
            _set_buttons_enabled(true);
            _remove_progessBar();
        });
        _set_buttons_enabled(false);
        _init_progessBar(0);
        worker->start();
        return;
    }
    const QString manual =
#ifdef Q_OS_WIN
        QStringLiteral("pinglark-cli repin --hosts=") + hosts.join(u',');
#else
        QStringLiteral("sudo pinglark-cli repin --hosts=") + hosts.join(u',');
#endif
    if (writable.status != HostsResult::Status::PermissionDenied) {
        _bring_to_front();
        QMessageBox::critical(this, tr("错误"),
                              fillPlaceholders(tr("未知错误：%s\n若此错误反复出现，请在issues中提出。"),
                                               {visible_text(writable.detail)}));
        return;
    }
    if (!ElevatedHostsWrite::available(hosts)) {
        _bring_to_front();
        QMessageBox::critical(
            this, tr("错误"),
            fillPlaceholders(tr("无权限访问Hosts文件，也找不到已安装的 pinglark-cli 或管理员授权程序。"
                                "\n可以以管理员身份在终端中运行：\n%s"),
                             {manual}));
        return;
    }
    // The administrator's keeper runs once now, as the schedule runs it: its record and
    // standby list are the scheduled keeper's, which the window shows. The window stays
    // usable meanwhile; only its actions wait.
    auto* helper = new ElevatedHostsWrite(this);
    m_elevating = true;
    _set_buttons_enabled(false);
    ui->statusbar->showMessage(tr("正在以管理员身份检查并重新固定…"));
    connect(helper, &ElevatedHostsWrite::finished, this,
            [this, helper, manual](const ElevatedHostsWrite::Outcome& o) {
                helper->deleteLater();
                m_elevating = false;
                _set_buttons_enabled(true);
                ui->statusbar->clearMessage();
                if (o.status == ElevatedHostsWrite::Outcome::Status::NotAuthorized) {
                    _bring_to_front();
                    _show_elevated_failure(
                        o, {{}, {}, manual}, nullptr,
                        tr("未获得管理员授权：身份验证已取消，或没有可用的身份验证代理。未重新固定。"));
                    return;
                }
                // What the run did is in the administrator's record, whatever its exit status.
                const KeeperHealth health = _keeper_health();
                const QList<KeeperRun>& runs = health.facts().runs;
                if (o.status == ElevatedHostsWrite::Outcome::Status::Ok && !runs.isEmpty()) {
                    if (runs.first().wrote())
                        _remember_elevated_change(true);
                    _repin_done(fillPlaceholders(tr("重新固定：%s"), {KeeperHealth::runText(runs.first())}),
                                KeeperHealth::notice(runs.first()).has_value());
                    return;
                }
                _repin_done(fillPlaceholders(tr("重新固定未完成：%s"), {visible_text(o.detail)}), false);
            });
    helper->startRepin(hosts);
}

void MainWindow::_repin_done(const QString& text, bool toldFromRecord)
{
    ui->statusbar->showMessage(text);
    _refresh_keeper_health();
    // A run that calls for a notice is told of from the record; the rest is told here when
    // the window is not there to show it.
    if (m_tray && !isVisible() && !toldFromRecord)
        m_tray->notify(tr("重新固定完成"), text, false);
}
