/*
 * Runs the main window's start-up, closing and speed-test flow. Translation catalogues are loaded
 * once per process and swapped in by _update_ui. The constructor opens the two settings stores,
 * applies or resets the settings, and starts a timer that re-reads the keeper's record and now and
 * then queries the scheduler. A speed test begins in _test_ips, which resets the per-run fields
 * and starts a SpeedtestThread. Its signals fill the result table and store the tally, pace and
 * early-stop facts in those fields. _speedtest_finished then combines them into one summary.
 * Closing either hides the window in the tray or stops every worker before it ends.
 */
#include "MainWindow.h"
#include "ui_MainWindow.h"

#include "AppIcon.h"
#include "ElidedLabel.h"
#include "QTableWidgetTimeItem.h"
#include "TrayIcon.h"
#include "probe/FailureAdvice.h"
#include "probe/RateText.h"
#include "probe/TimeRepr.h"
#include "settings/Preferences.h"
#include "settings/Settings.h"
#include "settings/SettingsStore.h"
#include "settings/constants.h"
#include "util/TextFill.h"
#include "util/VisibleText.h"
#include "workers/ScheduleQueryThread.h"
#include "workers/SpeedtestThread.h"
#include "workers/WorkerThread.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDeadlineTimer>
#include <QFont>
#include <QHeaderView>
#include <QLibraryInfo>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>
#include <QToolButton>
#include <QTranslator>
#include <QWindow>

#include <algorithm>
#include <memory>

namespace {
// The English catalogue, set by setupClass and shared by every window; null until it loads.
QTranslator* g_translator = nullptr;
// Qt's own Chinese texts (standard buttons, file dialogs, edit menus); null when the
// system has no such catalogue.
QTranslator* g_qtTranslator = nullptr;

// Tries qtbase_zh_CN first, then qt_zh_CN, from Qt's translations folder and keeps the first that
// loads, parented to the application; when neither loads the translator is deleted and null is
// returned.
QTranslator* loadQtChinese()
{
    const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    auto* t = new QTranslator(qApp);
    for (const QString& name : {QStringLiteral("qtbase_zh_CN"), QStringLiteral("qt_zh_CN")}) {
        if (t->load(name, dir))
            return t;
    }
    delete t;
    return nullptr;
}
} // namespace

bool MainWindow::setupClass()
{
    // Safe to call again: once the English catalogue is loaded, nothing is reloaded.
    if (g_translator)
        return true;
    auto* t = new QTranslator(qApp);
    if (!t->load(QStringLiteral("en_US.qm"), QStringLiteral(":/translations/translations"))) {
        // On failure g_translator stays null, so a later call tries the load again.
        delete t;
        return false;
    }
    g_translator = t;
    // Only reached after the English catalogue loaded; a missing Qt Chinese catalogue is not a
    // failure.
    g_qtTranslator = loadQtChinese();
    return true;
}

QTranslator* MainWindow::translator()
{
    return g_translator;
}

QTranslator* MainWindow::qtTranslator()
{
    return g_qtTranslator;
}

QString MainWindow::SUPPORTED_INPUT_FILTERS()
{
    // Looked up under the context QMainWindow, not this class's tr context, so its translation
    // must sit there.
    return QCoreApplication::translate("QMainWindow", "文本文件(*.txt);;所有文件(*.*)");
}

QString MainWindow::SUPPORTED_OUTPUT_FILTERS()
{
    return QCoreApplication::translate("QMainWindow", "文本文件(*.txt);;CSV 表格(*.csv);;所有文件(*.*)");
}

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent), ui(new Ui::MainWindow)
{
    ui->setupUi(this);
    setWindowIcon(appIcon());
    // Captured before _update_ui applies a stored font, so _reset_settings can write back the font
    // the application started with.
    default_font = QApplication::font();

    ui->resultTable->setHorizontalHeaderLabels({QStringLiteral("IP"), tr("响应时间")});
    ui->resultTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // Column 1 is the response time; ascending puts the quickest answer at the top, where Write
    // Hosts falls back to.
    ui->resultTable->sortItems(1, Qt::AscendingOrder);

    const QStringList& builtin = OSTREL_IPS();
    ui->ipList->addItems(builtin);

    _build_context_menu();

    clipboard = QApplication::clipboard();
    ui->statusbar->setContentsMargins(9, 0, 9, 0);
    ui->statusbar->setStyleSheet(QStringLiteral("QStatusBar::item { border: none; }"));

    connect(ui->actResetSettings, &QAction::triggered, this, &MainWindow::_reset_settings);

    _update_undo_action();

    m_settings = Settings::openStore(this);
    m_prefs = Preferences::open(this);
    // The reset path calls _update_ui as well; its _check_settings_saved is skipped because the
    // window is not visible yet, so the queued call below covers it.
    if (Settings::hasExactKeys(*m_settings)) {
        _update_ui();
    } else {
        _reset_settings();
        ui->statusbar->showMessage(tr("设置初始化完成"));
    }
    _update_tray();
    // The keeper's record is written by other processes: besides watching it, read it again
    // now and then, and ask the scheduler less often.
    auto* keeperTimer = new QTimer(this);
    // With 60000 ms and every tenth tick, the record is re-read each minute and the scheduler
    // asked every ten minutes.
    keeperTimer->setInterval(kKeeperRefreshMs);
    connect(keeperTimer, &QTimer::timeout, this, [this] {
        _refresh_keeper_health();
        if (++m_keeperTicks % kScheduleQueryTicks == 0)
            _query_schedule();
    });
    keeperTimer->start();
    // A zero-delay single shot runs once the event loop turns, after the constructor has returned.
    QTimer::singleShot(0, this, &MainWindow::_query_schedule);
    // Once the window is up, so the box has it to open over.
    QTimer::singleShot(0, this, &MainWindow::_check_settings_saved);
}

MainWindow::~MainWindow()
{
    // Workers hold no pointer into the window, but a running QThread must not be
    // destroyed with its parent. A schedule query may not come back at all: it is let go.
    ScheduleQueryThread::releaseAll(this, QDeadlineTimer(kScheduleQueryWaitMs));
    // Runs before ui is deleted, so no worker signal can reach a slot that touches widgets already
    // freed.
    WorkerThread::stopAndWaitAll(this);
    delete ui;
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // The administrator helper may already run as root; it is waited for, not killed.
    if (m_elevating) {
        event->ignore();
        // Clears a tray Quit that arrived during elevation, so the next plain close follows the
        // tray preference again.
        m_quitting = false;
        return;
    }
    if (!m_quitting && _closes_to_tray()) {
        event->ignore();
        hide();
        // Said once: where the program went, and how it ends.
        if (!Preferences::readBool(*m_prefs, Preferences::kTrayHideExplained, false)) {
            // Saved and synced before the notice, so it is shown at most once even if the program
            // ends soon after.
            m_prefs->setValue(Preferences::kTrayHideExplained, true);
            m_prefs->sync();
            m_tray->notify(tr("Pinglark 仍在运行"),
                           tr("窗口已隐藏到系统托盘。单击托盘图标可重新打开窗口；要结束程序，请在托盘图标的菜"
                              "单中选择“退出”。"),
                           false);
        }
        return;
    }
    // Same order as the destructor: schedule queries are released with a deadline, then workers
    // are stopped and joined, before the window closes.
    ScheduleQueryThread::releaseAll(this, QDeadlineTimer(kScheduleQueryWaitMs));
    WorkerThread::stopAndWaitAll(this);
    QMainWindow::closeEvent(event);
    // While the tray shows, the last window's closing does not end the program by itself.
    if (m_tray)
        QCoreApplication::quit();
}

void MainWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // Back from another program, which may have edited the hosts file meanwhile.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        _update_undo_action();
}

void MainWindow::showEvent(QShowEvent* event)
{
    // Before the first paint; later shows keep what the user made of the window.
    if (!m_fitted && !isMaximized() && !isFullScreen()) {
        // Set before fitting, so a show triggered while fitting cannot fit a second time.
        m_fitted = true;
        _fit_to_screen();
    }
    QMainWindow::showEvent(event);
}

void MainWindow::_fit_to_screen()
{
    const QScreen* screen = this->screen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    // The frame is known once the native window exists, except under a window manager that
    // frames it only when it is shown; a typical title bar and border stand in there.
    QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    const QString platform = QGuiApplication::platformName();
    // Only on X11 and Wayland is a null frame replaced by a guessed 8-pixel border and 32-pixel
    // title bar; elsewhere a null frame is used as it is.
    if (frame.isNull() && (platform == u"xcb" || platform.startsWith(u"wayland")))
        frame = QMargins(8, 32, 8, 8);
    // Well inside the free area the system's own placement keeps it on screen.
    const QSize outer = size().grownBy(frame);
    // Example: available 1920x1040 allows an outer size up to 1728x936; a 1200x800 window with
    // that frame is 1216x840 and is left where the system puts it.
    if (outer.width() <= available.width() * 9 / 10 && outer.height() <= available.height() * 9 / 10)
        return;
    // Example: an 1800x1000 window on that screen is bounded by 1904x1000 and stays 1800x1000
    // (outer 1816x1040), then is moved to x+52, y+0; minimumSizeHint can make it larger than the
    // free area.
    const QSize fitted = size().boundedTo(available.size().shrunkBy(frame)).expandedTo(minimumSizeHint());
    resize(fitted);
    const QSize fittedOuter = fitted.grownBy(frame);
    // move places the frame's corner, hence centring by the outer size; std::max keeps that corner
    // inside the free area when the window is still larger than it.
    move(available.x() + std::max(0, (available.width() - fittedOuter.width()) / 2),
         available.y() + std::max(0, (available.height() - fittedOuter.height()) / 2));
}

void MainWindow::_build_context_menu()
{
    ui->ipList->setContextMenuPolicy(Qt::CustomContextMenu);
    m_ipMenu = new QMenu(this);
    // The actions are created without text; _retranslate_code_texts gives them text, so a language
    // switch can reset it.
    m_actDelete = new QAction(this);
    QFont bold = m_actDelete->font();
    bold.setBold(true);
    m_actDelete->setFont(bold);
    m_actCopy = new QAction(this);
    m_actClear = new QAction(this);
    m_actDebug = new QAction(this);
    m_ipMenu->addAction(m_actDelete);
    m_ipMenu->addAction(m_actCopy);
    m_ipMenu->addAction(m_actClear);
    m_ipMenu->addAction(m_actDebug);
    connect(m_actDelete, &QAction::triggered, this, &MainWindow::_delete_ip);
    connect(m_actCopy, &QAction::triggered, this, &MainWindow::_copy_ip);
    // Clear empties the list directly, without any slot of the window.
    connect(m_actClear, &QAction::triggered, ui->ipList, &QListWidget::clear);
    connect(m_actDebug, &QAction::triggered, this, &MainWindow::_debug_ip);
    connect(ui->ipList, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { m_ipMenu->exec(ui->ipList->mapToGlobal(pos)); });
    _retranslate_code_texts();
}

void MainWindow::_retranslate_code_texts()
{
    // retranslateUi does not reach texts set from code, so each is set here again after every
    // language change.
    ui->resultTable->setHorizontalHeaderLabels({QStringLiteral("IP"), tr("响应时间")});
    m_actDelete->setText(tr("删除"));
    m_actCopy->setText(tr("复制"));
    m_actClear->setText(tr("清空"));
    m_actDebug->setText(tr("调试"));
    ui->runSummary->closeButton()->setToolTip(tr("关闭"));
    // Null before _update_tray has made the icon, and wherever there is no tray.
    if (m_tray)
        m_tray->retranslate();
}

void MainWindow::_reset_settings()
{
    // The defaults take the style and font the application has right now, including the font
    // captured at start-up.
    Settings::writeDefaults(*m_settings, QApplication::style()->objectName(),
                            QVariant::fromValue(default_font));
    _update_ui();
    ui->statusbar->showMessage(tr("设置已重置。"));
    // While hidden, as during construction, the check is left to the queued call from the
    // constructor.
    if (isVisible())
        _check_settings_saved();
}

void MainWindow::_check_settings_saved()
{
    // The flag is set before the box opens, so the warning is given once per run even if the box
    // re-enters the event loop.
    if (m_settingsUnsavedShown)
        return;
    const QString problem = SettingsStore::saveProblem(*m_settings);
    if (problem.isEmpty())
        return;
    // Said once a run: every later change fails the same way.
    m_settingsUnsavedShown = true;
    QString text = fillPlaceholders(
        tr("无法保存设置：%s 无法写入。\n本次运行中的设置更改在程序关闭后不会保留。"), {problem});
    // A non-empty portable file means a portable copy; its marker name fills both placeholders of
    // the extra line.
    if (!SettingsStore::portableFile().isEmpty()) {
        const QString marker = SettingsStore::portableMarkerName();
        text += u'\n' + fillPlaceholders(tr("这是便携版（程序旁有 %s）：请把整个文件夹移到可以写入的位置，"
                                            "或删除 %s，把设置保存在当前用户的配置中。"),
                                         {marker, marker});
    }
    QMessageBox::critical(this, tr("错误"), text);
}

void MainWindow::_update_ui()
{
    const QVariant font = Settings::font(*m_settings);
    // A stored value that does not convert to a font leaves the application font as it is.
    if (font.canConvert<QFont>())
        QApplication::setFont(font.value<QFont>());
    // An unknown style name makes the factory return null, and the current style stays.
    if (QStyle* style = QStyleFactory::create(Settings::style(*m_settings)))
        QApplication::setStyle(style);

    // Only the exact value en_US selects English; any other value keeps the Chinese source texts.
    const bool english = Settings::language(*m_settings) == u"en_US";
    if (g_translator) {
        if (english)
            QCoreApplication::installTranslator(g_translator);
        else
            QCoreApplication::removeTranslator(g_translator);
    }
    // Qt's own texts follow the same choice; its source language is English.
    if (g_qtTranslator) {
        // Example: en_US installs the English catalogue and removes Qt's Chinese one; any other
        // value does the reverse, since Qt's own source texts are English.
        if (english)
            QCoreApplication::removeTranslator(g_qtTranslator);
        else
            QCoreApplication::installTranslator(g_qtTranslator);
    }
    ui->retranslateUi(this);
    _retranslate_code_texts();
    // The form resets the Scan and Test captions; running work keeps its Cancel and Stop.
    if (m_scanning)
        ui->btnWait_Scan->setText(tr("取消"));
    // The running test, not m_busy, decides the Stop caption, because a scan also sets m_busy.
    if (m_speedtest)
        _show_test_as_stop(true);
    // In the language just applied.
    if (m_prefs)
        _refresh_keeper_health();
}

// ---- speed test and progress display

void MainWindow::on_btnWait_Test_clicked()
{
    // The running test, not the caption, makes this the Stop button.
    if (SpeedtestThread* worker = m_speedtest.data()) {
        // Set before the stop request, so a retranslation meanwhile keeps the button disabled and
        // finished can tell a stopped run from a completed one.
        m_stopping = true;
        ui->btnWait_Test->setEnabled(false);
        worker->requestStop();
        return;
    }
    // Also stops a new test from starting while a scan holds the buttons.
    if (m_busy)
        return;
    _set_buttons_enabled(false);
    _test_ips(false);
}

void MainWindow::_set_buttons_enabled(bool enabled)
{
    ui->btnResult_Copy->setEnabled(enabled);
    ui->btnResult_Save->setEnabled(enabled);
    ui->btnResult_WriteHosts->setEnabled(enabled);
    ui->btnWait_Import->setEnabled(enabled);
    ui->btnWait_Scan->setEnabled(enabled);
    ui->btnWait_Test->setEnabled(enabled);
    // m_busy mirrors the disabled buttons; on_btnWait_Test_clicked and isBusy read it.
    m_busy = !enabled;
    if (m_tray)
        m_tray->setActionsEnabled(enabled);
}

void MainWindow::_init_progessBar(int prog_max)
{
    // A new bar and label for each run, owned by the status bar; stretch 1 each splits its width
    // between them.
    progressBar = new QProgressBar(ui->statusbar);
    progressBar->setRange(0, prog_max);
    progressBar->setValue(0);
    progressBar->setMaximumHeight(18);
    logLabel = new ElidedLabel(ui->statusbar, Qt::ElideRight);
    logLabel->setAlignment(Qt::AlignCenter);
    // A temporary message would cover the permanent widgets.
    ui->statusbar->clearMessage();
    ui->statusbar->addWidget(progressBar, 1);
    ui->statusbar->addWidget(logLabel, 1);
}

void MainWindow::_update_progressBar(int dt)
{
    // No-op once _remove_progessBar has nulled the pointer.
    if (progressBar)
        progressBar->setValue(progressBar->value() + dt);
}

void MainWindow::_remove_progessBar()
{
    if (progressBar)
        progressBar->deleteLater();
    if (logLabel)
        logLabel->deleteLater();
    // Nulled right away, while deletion waits for the event loop, so later signals of the run find
    // no widget.
    progressBar = nullptr;
    logLabel = nullptr;
}

void MainWindow::_add_result(const QString& ip, double latency)
{
    QTableWidget* table = ui->resultTable;
    // With sorting on, the first setItem could move the new row and the second would land in
    // another row; sorting resumes once both cells are in.
    table->setSortingEnabled(false);
    const int row = table->rowCount();
    table->insertRow(row);
    const QString text = time_repr(latency);
    table->setItem(row, 0, new QTableWidgetItem(ip));
    table->setItem(row, 1, new QTableWidgetTimeItem(latency, text));
    if (logLabel)
        logLabel->setText(fillPlaceholders(tr("发现可用IP: %s [%s]"), {ip, text}));
    _update_progressBar(1);
    table->setSortingEnabled(true);
}

void MainWindow::_found_unavailable(const QString& ip, const QString& reason)
{
    if (logLabel)
        logLabel->setText(fillPlaceholders(tr("IP %s 不可用 [%s]"), {ip, reason}));
    _update_progressBar(1);
}

void MainWindow::_speedtest_finished()
{
    // Read before m_stopping is cleared below.
    const bool stopped = m_stopping;
    // Cleared before _show_test_as_stop(false), so isTesting and the Test button no longer treat a
    // test as running.
    m_speedtest = nullptr;
    m_stopping = false;
    _set_buttons_enabled(true);
    _show_test_as_stop(false);
    _remove_progessBar();
    // The proxy warning is added first, then the pace notes, so each wraps the text before it.
    QString summary = _with_pace_notes(_with_proxy_warning(_speedtest_summary(stopped)));
    // A test that ran to its end leaves its fastest addresses for the keeper to fall back on.
    if (!stopped && m_tallied && m_passed > 0) {
        if (const QString why = _save_standbys(); !why.isEmpty())
            summary += u'\n' + fillPlaceholders(tr("未能保存备用 IP：%s"), {visible_text(why)});
    }
    _show_run_summary(summary);
}

void MainWindow::_speedtest_stopped_at_enough(int passed, int untested)
{
    m_enoughPassed = passed;
    // m_untested stays -1 until this arrives; _with_pace_notes reads it as whether the test
    // stopped early.
    m_untested = untested;
}

void MainWindow::_speedtest_slowed_down(const PaceReport& pace)
{
    m_testPace = pace;
}

void MainWindow::_scan_slowed_down(const PaceReport& pace)
{
    m_scanPace = pace;
}

QString MainWindow::_with_pace_notes(const QString& text) const
{
    QString out = text;
    if (m_untested >= 0)
        out = fillPlaceholders(
            tr("%s已有 %s 个地址通过，达到设定的数量，其余 %n 个地址未测试。", nullptr, m_untested),
            {out, QString::number(m_enoughPassed)});
    // Example: a cut share of 0.374 prints as 37.
    const auto percent = [](double share) { return QString::number(qRound(share * 100)); };
    const auto slowed = [&](const PaceReport& pace, const QString& note) {
        if (!pace.slowed())
            return;
        out = fillPlaceholders(note, {out, percent(pace.cut_share), percent(pace.usual_share),
                                      rate_text(pace.from), rate_text(pace.slowest)});
        // A final rate of zero or less means the throttle was lifted; above the slowest rate it
        // recovered that far; otherwise nothing is added.
        if (pace.final_rate <= 0)
            out = fillPlaceholders(tr("%s网络平稳后已不再限速。"), {out});
        else if (pace.final_rate > pace.slowest)
            out = fillPlaceholders(tr("%s网络平稳后已恢复到每秒 %s 个。"), {out, rate_text(pace.final_rate)});
    };
    // The scan's note is added before the test's, so they read in the order the work ran.
    slowed(m_scanPace, tr("%s — 网络开始重置或丢弃连接（最近建立的连接中 %s% 被切断，此前为 %s%），"
                          "扫描已放慢：每秒新建连接从 %s 个降到 %s 个。"));
    slowed(m_testPace, tr("%s — 网络开始重置或丢弃连接（最近建立的连接中 %s% 被切断，此前为 %s%），"
                          "测速已放慢：每秒新建连接从 %s 个降到 %s 个。"));
    return out;
}

void MainWindow::_show_run_summary(const QString& text)
{
    // The progress display is gone; the status bar is left to tips and later messages.
    ui->statusbar->clearMessage();
    ui->runSummary->showSummary(text);
}

void MainWindow::_speedtest_tallied(int tested, int passed, const FailureTally& failures)
{
    // Arrives just before finished; _test_ips clears it, so a run without a tally gives only the
    // heading.
    m_tallied = true;
    m_tested = tested;
    m_passed = passed;
    m_failures = failures;
}

void MainWindow::_show_test_as_stop(bool stop)
{
    if (stop) {
        ui->btnWait_Test->setText(tr("停止"));
        ui->btnWait_Test->setToolTip(tr("停止正在进行的测速，已测得的结果保留。"));
        // Disabled while a stop is pending, even when a retranslation re-captions the button.
        ui->btnWait_Test->setEnabled(!m_stopping);
    } else {
        ui->btnWait_Test->setText(tr("测速"));
        ui->btnWait_Test->setToolTip(tr("对列表中的IP进行可用性测试并按响应速度排序。"));
    }
}

QString MainWindow::_speedtest_summary(bool stopped) const
{
    const QString head = stopped ? tr("测速已停止") : tr("测速完成");
    // With no tally, or nothing tested, only the heading is given.
    if (!m_tallied || m_tested == 0)
        return head;
    if (stopped) {
        // Only addresses whose probes all ended before the stop are counted; the others
        // were cut short and tell nothing about this network.
        if (m_passed > 0)
            return fillPlaceholders(
                tr("%s — 停止前测完 %s 个地址（共 %s 个），通过 %s 个。"),
                {head, QString::number(m_tested), QString::number(m_listed), QString::number(m_passed)});
        return fillPlaceholders(
            tr("%s — 停止前测完 %s 个地址（共 %s 个），均未通过。失败：%s。"),
            {head, QString::number(m_tested), QString::number(m_listed), _failure_tally_text()});
    }
    if (m_passed > 0)
        return fillPlaceholders(tr("%s — 通过 %s 个，共测试 %s 个。"),
                                {head, QString::number(m_passed), QString::number(m_tested)});
    const QList<FailureTally::Entry> kinds = m_failures.entries();
    QString advice;
    // Advice follows the most common failure kind only; an empty tally gives no advice.
    switch (failureAdvice(kinds.isEmpty() ? QString() : kinds.first().kind)) {
    case FailureAdvice::Certificate:
        advice = tr(
            "证书错误：网络拦截了 TLS，或这些地址不为该主机提供服务。可用列表右键菜单中的“调试”查看证书。");
        break;
    case FailureAdvice::Blocked:
        advice = tr("这些地址在此网络中被阻断：请导入或扫描其他地址。");
        break;
    case FailureAdvice::Response:
        advice = tr("这些地址有应答，但不是该主机应有的响应：请在设置中检查请求模板。");
        break;
    case FailureAdvice::Settings:
        advice = tr("请求模板或域名无法使用：请在设置中检查。");
        break;
    case FailureAdvice::NotAddress:
        advice = tr("列表中的条目不是 IP 地址：请导入有效的地址。");
        break;
    case FailureAdvice::None:
        break;
    }
    // trimmed removes whitespace left when the advice is empty.
    return fillPlaceholders(tr("%s — 测试了 %n 个地址，均未通过。失败：%s。%s", nullptr, m_tested),
                            {head, _failure_tally_text(), advice})
        .trimmed();
}

QString MainWindow::_failure_kind_name(const QString& kind)
{
    namespace K = ProbeFailureKind;
    if (kind == K::Timeout)
        return tr("超时");
    if (kind == K::ConnectionRefused)
        return tr("连接被拒绝");
    if (kind == K::ConnectionError)
        return tr("连接出错");
    if (kind == K::TLSHandshakeError)
        return tr("TLS 握手失败");
    if (kind == K::CertificateError)
        return tr("证书错误");
    if (kind == K::HTTPStatusError)
        return tr("HTTP 错误状态");
    if (kind == K::BadResponse)
        return tr("无效的响应");
    if (kind == K::InvalidURL)
        return tr("无效的网址");
    if (kind == K::InvalidTemplate)
        return tr("无效的请求模板");
    if (kind == K::InvalidAddress)
        return tr("不是 IP 地址");
    if (kind == K::InvalidHost)
        return tr("无效的域名");
    // An unknown kind comes back unchanged; _failure_tally_text finds untranslated kinds by
    // comparing the name to the kind.
    return kind;
}

QString MainWindow::_failure_tally_text() const
{
    QStringList parts;
    const QList<FailureTally::Entry> entries = m_failures.entries();
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const FailureTally::Entry& e = entries[i];
        // The tally keeps the most common kind's message, which may be a server's text.
        const QString message = i == 0 ? visible_text(e.message) : QString();
        const QString name = _failure_kind_name(e.kind);
        if (name == e.kind) {
            // A kind without a name is written as count, kind and message in round brackets,
            // without the translated pattern.
            parts.append(QString::number(e.count) + u' ' + visible_text(e.kind) +
                         (message.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(message)));
            continue;
        }
        parts.append(fillPlaceholders(
            tr("%s %s 个（%s）"),
            {name, QString::number(e.count),
             message.isEmpty() ? e.kind : fillPlaceholders(tr("%s：%s"), {e.kind, message})}));
    }
    // The separator is translated as well, so English output uses its own list punctuation.
    return parts.join(tr("、"));
}

void MainWindow::_local_proxy_suspected()
{
    // Cleared only when a test starts on its own, so a scan's finding carries on into the test
    // that follows it.
    m_localProxy = true;
}

QString MainWindow::_with_proxy_warning(const QString& text) const
{
    if (!m_localProxy)
        return text;
    return fillPlaceholders(
        tr("%s — 连接在本机就被应答：本程序与网络之间有代理或 TUN 接口，测得的是它的时间，"
           "而不是各地址的。"),
        {text});
}

void MainWindow::_test_ips(bool after_scan)
{
    ui->runSummary->dismiss();
    ui->resultTable->setRowCount(0);
    QStringList ips;
    ips.reserve(ui->ipList->count());
    for (int i = 0; i < ui->ipList->count(); ++i)
        ips.append(ui->ipList->item(i)->text());

    // After a scan its progress bar and label are reused: the maximum becomes the candidate count
    // and the count restarts.
    if (after_scan && progressBar) {
        progressBar->setMaximum(int(ips.size()));
        progressBar->setValue(0);
        logLabel->setText(_with_proxy_warning(tr("扫描完成，开始测速...")));
        m_scanning = false;
        ui->btnWait_Scan->setText(tr("扫描"));
        ui->btnWait_Scan->setEnabled(false);
    } else {
        // A test without a scan starts clean: no proxy finding and no scan pace to report.
        m_localProxy = false;
        m_scanPace = PaceReport();
        _init_progessBar(int(ips.size()));
    }
    m_busy = true;
    m_tallied = false;
    m_stopping = false;
    m_testPace = PaceReport();
    // -1 keeps the early-stop note out until stoppedAtEnough arrives.
    m_untested = -1;
    m_listed = int(ips.size());
    m_testHost = Settings::host(*m_settings);

    // A separate store handle, opened for reading the test rate and enough count and deleted when
    // this method returns.
    const std::unique_ptr<QSettings> prefs(Preferences::open());
    auto* worker = new SpeedtestThread(this, ips, Settings::host(*m_settings),
                                       Settings::requestTemplate(*m_settings), Settings::timeout(*m_settings),
                                       Settings::repeat(*m_settings), Settings::numWorkers(*m_settings),
                                       Preferences::testRate(*prefs), Preferences::testEnough(*prefs));
    connect(worker, &SpeedtestThread::foundAvailable, this, &MainWindow::_add_result);
    connect(worker, &SpeedtestThread::foundUnavailable, this, &MainWindow::_found_unavailable);
    connect(worker, &SpeedtestThread::localProxySuspected, this, &MainWindow::_local_proxy_suspected);
    connect(worker, &SpeedtestThread::tallied, this, &MainWindow::_speedtest_tallied);
    connect(worker, &SpeedtestThread::stoppedAtEnough, this, &MainWindow::_speedtest_stopped_at_enough);
    connect(worker, &SpeedtestThread::slowedDown, this, &MainWindow::_speedtest_slowed_down);
    // Every other signal is connected before the start, so none of the run's reports is lost.
    connect(worker, &QThread::finished, this, &MainWindow::_speedtest_finished);
    // A QPointer: it becomes null if the thread object is destroyed, and isTesting and the Stop
    // button rely on it.
    m_speedtest = worker;
    worker->start();
    _show_test_as_stop(true);
}
