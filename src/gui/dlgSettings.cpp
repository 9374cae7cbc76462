/*
 * Loads the settings and preferences into the form, lets the user edit them, and writes them back
 * only when apply is called. The host list's items each keep their last accepted text under
 * Qt::UserRole, and the list's model signals keep the host-set combo matching the list.
 * _load_keeper sets up the tray, autostart and schedule choices. The schedule stays disabled until
 * setKeeper reports a known state; schedule() and startWithSystem() expose those choices to the
 * caller.
 */
#include "dlgSettings.h"
#include "dlgSettingsForm.h"

#include "KeeperHealth.h"
#include "TrayIcon.h"
#include "autostart/Autostart.h"
#include "hosts/HostsEdit.h"
#include "settings/HostSet.h"
#include "settings/Preferences.h"
#include "settings/Settings.h"
#include "settings/constants.h"

#include <QApplication>
#include <QFontInfo>
#include <QListWidgetItem>
#include <QPushButton>
#include <QSettings>
#include <QStyle>
#include <QStyleFactory>

#include <memory>

// The two tables are inverses: index 0 is zh_CN, index 1 is en_US.
const QStringList dlgSettings::idx_to_lang = {QStringLiteral("zh_CN"), QStringLiteral("en_US")};
const QHash<QString, int> dlgSettings::lang_to_idx = {{QStringLiteral("zh_CN"), 0},
                                                      {QStringLiteral("en_US"), 1}};

namespace {
int pointSizeOf(const QFont& font)
{
    // A font set in pixels has no point size of its own.
    return font.pointSize() > 0 ? font.pointSize() : QFontInfo(font).pointSize();
}
} // namespace

dlgSettings::dlgSettings(QWidget* parent, QSettings* settings, const QFont& default_font)
    : QDialog(parent), ui(new dlgSettingsForm::Ui_Dialog), default_font(default_font)
{
    ui->setupUi(this);
    ui->buttonBox->button(QDialogButtonBox::Ok)->setText(tr("确定"));
    ui->buttonBox->button(QDialogButtonBox::Cancel)->setText(tr("取消"));

    // The style combo lists the styles this system provides.
    ui->comboBox_style->addItems(QStyleFactory::keys());

    // An edit that puts hidden characters into a name (a bidirectional override, a
    // zero-width space, a line break: a name that reads as another) is refused, and the
    // item keeps its text from before. Each item holds that text under Qt::UserRole.
    connect(ui->saveHostsList, &QListWidget::itemChanged, this, [](QListWidgetItem* item) {
        const QString text = item->text();
        const QString kept = item->data(Qt::UserRole).toString();
        // setText and setData below raise itemChanged again; this equality check ends that second
        // round.
        if (text == kept)
            return;
        if (has_hidden_characters(text))
            item->setText(kept);
        else
            item->setData(Qt::UserRole, text);
    });

    // Any language other than English shows Chinese, as in the main window.
    ui->comboBox_language->setCurrentIndex(lang_to_idx.value(Settings::language(*settings), 0));
    _select_style(Settings::style(*settings));

    const QVariant stored = Settings::font(*settings);
    // A stored value that is not a font falls back to the application's font.
    const QFont font = stored.canConvert<QFont>() ? stored.value<QFont>() : QApplication::font();
    ui->fontComboBox->setCurrentFont(font);
    ui->spinBox_fontSize->setValue(pointSizeOf(font));

    ui->hostEdit->setText(Settings::host(*settings));
    ui->templateEdit->setText(Settings::requestTemplate(*settings));
    // Out-of-range values arrive clamped to the nearest bound of the spin boxes' ranges.
    ui->spinBox_workers->setValue(Settings::numWorkers(*settings));
    ui->doubleSpinBox_timeout->setValue(Settings::timeout(*settings));
    ui->spinBox_repeat->setValue(Settings::repeat(*settings));
    // Beyond the ten keys: from the preferences store beside the main one.
    const std::unique_ptr<QSettings> prefs(Preferences::open());
    ui->spinBox_rate->setValue(Preferences::testRate(*prefs));
    ui->spinBox_enough->setValue(Preferences::testEnough(*prefs));

    // Each set's item shows its names; the names themselves are never translated.
    const QList<HostSet>& sets = HostSet::all();
    // Item 0 of the set combo is not a set, so set i is item i + 1; its tooltip lists the set's
    // hosts one per line.
    for (qsizetype i = 0; i < sets.size(); ++i)
        ui->comboBox_hostSet->setItemData(int(i) + 1, sets[i].hosts.join(u'\n'), Qt::ToolTipRole);
    QAbstractItemModel* hostsModel = ui->saveHostsList->model();
    // Any change to the list, whether an edit, an addition, a removal or a whole refill, selects
    // the matching set in the combo again.
    connect(hostsModel, &QAbstractItemModel::rowsInserted, this, &dlgSettings::_show_host_set);
    connect(hostsModel, &QAbstractItemModel::rowsRemoved, this, &dlgSettings::_show_host_set);
    connect(hostsModel, &QAbstractItemModel::dataChanged, this, &dlgSettings::_show_host_set);
    connect(hostsModel, &QAbstractItemModel::modelReset, this, &dlgSettings::_show_host_set);
    // Filled after the connections, so the combo already shows the set that matches the stored
    // list.
    _set_save_hosts(Settings::saveHosts(*settings));

    // Beyond the ten keys: from the preferences store beside the main one.
    const std::unique_ptr<QSettings> preferences(Preferences::open());
    ui->chkBox_checkHosts->setChecked(Preferences::checkHostNames(*preferences));
    _load_keeper();
}

void dlgSettings::_load_keeper()
{
    const std::unique_ptr<QSettings> prefs(Preferences::open());
    const bool tray = TrayIcon::available();
    // The tray box is ticked only where a tray exists, and there the stored choice defaults to
    // ticked.
    ui->chkBox_trayIcon->setChecked(tray && Preferences::readBool(*prefs, Preferences::kTrayIcon, tray));
    ui->chkBox_closeToTray->setChecked(
        Preferences::readBool(*prefs, Preferences::kCloseToTray, Preferences::kCloseToTrayDefault));
    // Where the desktop has no tray the window behaves as it always did: both choices wait
    // for a tray.
    ui->chkBox_trayIcon->setEnabled(tray);
    if (!tray)
        ui->chkBox_trayIcon->setToolTip(tr("此桌面没有系统托盘。"));
    // setChecked emits toggled only on a change, so the slot is called by hand to set the
    // close-to-tray box's state.
    on_chkBox_trayIcon_toggled(ui->chkBox_trayIcon->isChecked());
    ui->chkBox_startWithSystem->setChecked(Autostart::isEnabled(QCoreApplication::applicationFilePath()));

    // Each interval carries its hours as item data, which findData uses here and in setKeeper.
    for (const int hours : RepinSchedule::kHours)
        ui->comboBox_scheduleHours->addItem(tr("每 %n 小时", nullptr, hours), hours);
    ui->comboBox_scheduleHours->setCurrentIndex(
        ui->comboBox_scheduleHours->findData(RepinSchedule::kDefaultHours));
    // The schedule stays disabled until setKeeper reports its state; until then schedule() returns
    // an empty choice.
    ui->chkBox_schedule->setEnabled(false);
    ui->comboBox_scheduleHours->setEnabled(false);
    ui->labKeeperHealth->hide();
}

void dlgSettings::setKeeper(const KeeperHealth& health)
{
    const QString text = health.text();
    ui->labKeeperHealth->setText(text);
    ui->labKeeperHealth->setVisible(!text.isEmpty());
    const RepinScheduleState& state = health.facts().schedule;
    // Only On or Off counts as known; any other status keeps the box disabled and explains why in
    // its tooltip.
    const bool known =
        state.status == RepinScheduleState::Status::On || state.status == RepinScheduleState::Status::Off;
    ui->chkBox_schedule->setEnabled(known);
    ui->chkBox_schedule->setToolTip(known ? QString() : health.scheduleText());
    ui->chkBox_schedule->setChecked(state.on());
    if (state.on()) {
        // An interval missing from the list keeps the combo's current item, the default.
        const int index = ui->comboBox_scheduleHours->findData(state.everyHours);
        if (index >= 0)
            ui->comboBox_scheduleHours->setCurrentIndex(index);
    }
    on_chkBox_schedule_toggled(ui->chkBox_schedule->isChecked());
}

void dlgSettings::on_chkBox_schedule_toggled(bool checked)
{
    ui->comboBox_scheduleHours->setEnabled(checked && ui->chkBox_schedule->isEnabled());
}

dlgSettings::ScheduleChoice dlgSettings::schedule() const
{
    // An unknown state gives an empty choice; otherwise true, then the box's state and the chosen
    // hours.
    if (!ui->chkBox_schedule->isEnabled())
        return {};
    return {true, ui->chkBox_schedule->isChecked(), ui->comboBox_scheduleHours->currentData().toInt()};
}

void dlgSettings::on_chkBox_trayIcon_toggled(bool checked)
{
    ui->chkBox_closeToTray->setEnabled(checked && ui->chkBox_trayIcon->isEnabled());
}

bool dlgSettings::startWithSystem() const
{
    return ui->chkBox_startWithSystem->isChecked();
}

dlgSettings::~dlgSettings()
{
    // The list empties its model as it goes, after the form: nothing may look at the form then.
    ui->saveHostsList->model()->disconnect(this);
    delete ui;
}

void dlgSettings::_select_style(const QString& name)
{
    // MatchFixedString compares without regard to case.
    int index = ui->comboBox_style->findText(name, Qt::MatchFixedString);
    // A stored style this system lacks: show the one that runs.
    if (index < 0)
        index = ui->comboBox_style->findText(QApplication::style()->name(), Qt::MatchFixedString);
    // If neither name is found, the first style in the list is selected.
    ui->comboBox_style->setCurrentIndex(index < 0 ? 0 : index);
}

void dlgSettings::apply(QSettings* settings)
{
    QSettings& s = *settings;
    // An index outside the table stores the first code, zh_CN.
    s.setValue(Settings::kLanguage,
               idx_to_lang.value(ui->comboBox_language->currentIndex(), idx_to_lang.first()));
    s.setValue(Settings::kStyle, ui->comboBox_style->currentText());
    // Starts from the application's font so that attributes other than family and size carry over.
    QFont font = QApplication::font();
    font.setFamily(ui->fontComboBox->currentFont().family());
    font.setPointSize(ui->spinBox_fontSize->value());
    s.setValue(Settings::kFont, QVariant::fromValue(font));
    s.setValue(Settings::kHost, ui->hostEdit->text());
    s.setValue(Settings::kTemplate, ui->templateEdit->text());
    s.setValue(Settings::kNumWorkers, ui->spinBox_workers->value());
    s.setValue(Settings::kTimeout, ui->doubleSpinBox_timeout->value());
    s.setValue(Settings::kRepeat, ui->spinBox_repeat->value());
    Settings::setSaveHosts(s, _get_save_hosts());
    s.sync();
    // A box that cannot be ticked here (no tray) keeps what was chosen where there was one.
    const std::unique_ptr<QSettings> prefs(Preferences::open());
    prefs->setValue(Preferences::kTestRate, ui->spinBox_rate->value());
    prefs->setValue(Preferences::kTestEnough, ui->spinBox_enough->value());
    prefs->setValue(Preferences::kCheckHostNames, ui->chkBox_checkHosts->isChecked());
    // Disabled boxes are not written, so their stored values stay as they were.
    if (ui->chkBox_trayIcon->isEnabled())
        prefs->setValue(Preferences::kTrayIcon, ui->chkBox_trayIcon->isChecked());
    if (ui->chkBox_closeToTray->isEnabled())
        prefs->setValue(Preferences::kCloseToTray, ui->chkBox_closeToTray->isChecked());
    prefs->sync();
}

void dlgSettings::_set_save_hosts(const QStringList& hosts)
{
    ui->saveHostsList->clear();
    for (const QString& host : hosts) {
        auto* item = new QListWidgetItem(host, ui->saveHostsList);
        // The text under Qt::UserRole seeds the check that refuses hidden characters.
        item->setData(Qt::UserRole, host);
        item->setFlags(item->flags() | Qt::ItemIsEditable);
    }
}

QStringList dlgSettings::_get_save_hosts() const
{
    QStringList hosts;
    for (int i = 0; i < ui->saveHostsList->count(); ++i) {
        const QString text = ui->saveHostsList->item(i)->text();
        // Blank or whitespace-only rows are dropped; the other rows are kept untrimmed.
        if (!text.trimmed().isEmpty())
            hosts.append(text);
    }
    return hosts;
}

void dlgSettings::on_btnRestoreDefaults_clicked()
{
    const DefaultConfigValues& d = DefaultConfig();
    ui->comboBox_language->setCurrentIndex(lang_to_idx.value(d.language, 0));
    // Index 0 is the first style key, not necessarily the one now running.
    ui->comboBox_style->setCurrentIndex(0);
    ui->fontComboBox->setCurrentFont(default_font);
    ui->spinBox_fontSize->setValue(pointSizeOf(default_font));
    ui->hostEdit->setText(d.test_host);
    ui->templateEdit->setText(d.template_);
    ui->spinBox_workers->setValue(d.num_workers);
    ui->doubleSpinBox_timeout->setValue(d.timeout);
    ui->spinBox_repeat->setValue(d.repeat);
    ui->spinBox_rate->setValue(Preferences::kDefaultTestRate);
    ui->spinBox_enough->setValue(Preferences::kDefaultEnough);
    _set_save_hosts(d.save_hosts);
    ui->chkBox_checkHosts->setChecked(Preferences::kDefaultCheckHostNames);
    // Ticked wherever a tray exists, which matches the stored default.
    ui->chkBox_trayIcon->setChecked(ui->chkBox_trayIcon->isEnabled());
    ui->chkBox_closeToTray->setChecked(Preferences::kCloseToTrayDefault);
    ui->chkBox_startWithSystem->setChecked(false);
}

void dlgSettings::on_btnAddHost_clicked()
{
    ui->saveHostsList->clearSelection();
    // A new item has no Qt::UserRole text, so its first edit is compared against an empty text; if
    // it stays empty, _get_save_hosts drops it.
    auto* item = new QListWidgetItem(QString(), ui->saveHostsList);
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    ui->saveHostsList->setCurrentItem(item);
    ui->saveHostsList->editItem(item);
}

void dlgSettings::on_btnRemoveHost_clicked()
{
    // Deleting an item takes it out of the list, and rowsRemoved then updates the set combo.
    qDeleteAll(ui->saveHostsList->selectedItems());
}

void dlgSettings::on_comboBox_hostSet_activated(int index)
{
    const QList<HostSet>& sets = HostSet::all();
    // Index 0 picks no set and leaves the list alone; in either case the combo is then set again
    // from the list.
    if (index >= 1 && index <= sets.size())
        _set_save_hosts(sets[index - 1].hosts);
    _show_host_set();
}

void dlgSettings::_show_host_set()
{
    // A list that matches set i selects item i + 1.
    ui->comboBox_hostSet->setCurrentIndex(HostSet::indexOf(_get_save_hosts()) + 1);
}
