#include "MainWindow.h"
#include "ui_MainWindow.h"

#include "BuildConfig.h"
#include "KeeperHealth.h"
#include "OpenUrl.h"
#include "dlgAbout.h"
#include "dlgDebug.h"
#include "dlgSettings.h"
#include "settings/Settings.h"

#include <QStatusBar>

// The settings, About and IP checker dialogs, and the Help menu's web links.

void MainWindow::on_actSettings_triggered()
{
    dlgSettings dlg(this, m_settings, default_font);
    dlg.setKeeper(_keeper_health());
    if (dlg.exec() != QDialog::Accepted)
        return;
    dlg.apply(m_settings);
    _update_ui();
    _update_tray();
    _apply_autostart(dlg.startWithSystem());
    if (const dlgSettings::ScheduleChoice schedule = dlg.schedule(); schedule.changeable) {
        // Said by the change itself, which asks for the administrator.
        if (_apply_schedule(schedule.on, schedule.everyHours))
            return;
    }
    // Looked up after _update_ui, so it is in the language just applied.
    ui->statusbar->showMessage(tr("设置已更新。"));
    _check_settings_saved();
}

void MainWindow::on_actProjectHomepage_triggered()
{
    open_url(QString::fromUtf8(BuildConfig::homepageUrl));
}

void MainWindow::on_actCheckUpdates_triggered()
{
    open_url(QString::fromUtf8(BuildConfig::releasesUrl));
}

void MainWindow::on_actAbout_triggered()
{
    dlgAbout dlg(this);
    dlg.exec();
}

void MainWindow::_debug_ip()
{
    const QListWidgetItem* item = ui->ipList->currentItem();
    if (!item)
        return;
    // Owned by the window: a run still going when the dialog closes keeps it alive until
    // the worker ends, and the window's exit stops and waits for that worker.
    auto* dlg =
        new dlgDebug(this, item->text(), Settings::host(*m_settings), Settings::requestTemplate(*m_settings));
    dlg->exec();
    dlg->releaseWhenIdle();
}
