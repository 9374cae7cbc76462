#pragma once

#include <QDialog>
#include <QFont>
#include <QHash>
#include <QStringList>

class QSettings;
class KeeperHealth;

namespace dlgSettingsForm {
class Ui_Dialog;
}

// Edits the stored settings other than the scan ranges. Reads the store when it opens;
// writes it only through apply(), which the main window calls after acceptance.
class dlgSettings : public QDialog
{
    Q_OBJECT
public:
    static const QStringList idx_to_lang;
    static const QHash<QString, int> lang_to_idx;

    dlgSettings(QWidget* parent, QSettings* settings, const QFont& default_font);
    ~dlgSettings() override;

    dlgSettingsForm::Ui_Dialog* ui;

    // Writes every widget's value to the store, whether or not it changed, and syncs; the
    // connection rate, the passing addresses that end a test, the check of the names before
    // a write and the tray's choices go to the preferences.
    void apply(QSettings* settings);

    // Starting with the system, as chosen: the window makes the entry, which is no setting.
    bool startWithSystem() const;

    // The keeper's part: the pin's health, and the schedule as the scheduler answered.
    // Until it is given (or while the scheduler has not answered, or has none) the schedule
    // cannot be changed here.
    void setKeeper(const KeeperHealth& health);
    struct ScheduleChoice
    {
        bool changeable = false;
        bool on = false;
        int everyHours = 0;
    };
    // The schedule as chosen; the window turns it on or off as administrator.
    ScheduleChoice schedule() const;

    void _set_save_hosts(const QStringList& hosts);
    // Item texts in list order, without blank items; the rest exactly as typed.
    QStringList _get_save_hosts() const;

private slots:
    void on_btnRestoreDefaults_clicked();
    void on_btnAddHost_clicked();
    void on_btnRemoveHost_clicked();
    // A named set of host names (HostSet) replaces the list.
    void on_comboBox_hostSet_activated(int index);

    void on_chkBox_trayIcon_toggled(bool checked);
    void on_chkBox_schedule_toggled(bool checked);

private:
    void _select_style(const QString& name);
    // Shows the set the list holds, or "自定义" when it holds no set.
    void _show_host_set();
    // The tray's choices from the preferences store, and whether the program starts with
    // the system.
    void _load_keeper();

    QFont default_font;
};
