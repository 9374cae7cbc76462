#include "MainWindow.h"
#include "ui_MainWindow.h"

#include "TrayIcon.h"
#include "autostart/Autostart.h"
#include "settings/Preferences.h"
#include "util/TextFill.h"
#include "util/VisibleText.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QMessageBox>
#include <QSettings>
#include <QStatusBar>
#include <QTimer>

// The tray icon and its menu, closing to the tray, and starting with the system.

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
    connect(m_tray, &TrayIcon::quitRequested, this, &MainWindow::_tray_quit);
    m_tray->setActionsEnabled(!m_busy);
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
