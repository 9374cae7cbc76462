/*
 * Tests the settings dialog (dlgSettings) against a settings store that init() clears and refills
 * with defaults before every test, with the language forced to Chinese. Most tests build the
 * dialog directly from a store and a default font, change its widgets, and call apply(store). They
 * then read the result through a new store object, so the values come back from permanent storage.
 * The test rate, early stop and name check live in Preferences and are checked there, with
 * Settings::hasExactKeys confirming the main store gained no keys. The last two tests open the
 * dialog through MainWindow's actSettings action and drive it with onNextModal.
 */
#include "MainWindow.h"

#include "FindWidget.h"
#include "GuiTestEnv.h"
#include "ModalHelper.h"
#include "TestEnv.h"
#include "dlgSettings.h"
#include "settings/HostSet.h"
#include "settings/Preferences.h"
#include "settings/Settings.h"
#include "settings/constants.h"

#include <QFontDatabase>
#include <QStyleFactory>
#include <QtTest>
#include <QtWidgets>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The widgets of an open settings dialog, by object name.
struct SettingsWidgets
{
    // Looks up each widget once by object name. The pointers belong to the dialog, so this struct
    // must not outlive it.
    explicit SettingsWidgets(const QDialog* d)
        : language(findWidget<QComboBox>(d, "comboBox_language")),
          style(findWidget<QComboBox>(d, "comboBox_style")),
          font(findWidget<QFontComboBox>(d, "fontComboBox")),
          fontSize(findWidget<QSpinBox>(d, "spinBox_fontSize")), host(findWidget<QLineEdit>(d, "hostEdit")),
          tmpl(findWidget<QLineEdit>(d, "templateEdit")), workers(findWidget<QSpinBox>(d, "spinBox_workers")),
          timeout(findWidget<QDoubleSpinBox>(d, "doubleSpinBox_timeout")),
          repeat(findWidget<QSpinBox>(d, "spinBox_repeat")),
          hosts(findWidget<QListWidget>(d, "saveHostsList")), add(findWidget<QPushButton>(d, "btnAddHost")),
          remove(findWidget<QPushButton>(d, "btnRemoveHost")),
          restore(findWidget<QPushButton>(d, "btnRestoreDefaults")),
          buttons(findWidget<QDialogButtonBox>(d, "buttonBox"))
    {
    }
    // Returns the list's texts in display order, with no trimming and blank rows included, which
    // is what the dialog shows before apply() filters them.
    QStringList hostTexts() const
    {
        QStringList out;
        for (int i = 0; i < hosts->count(); ++i)
            out << hosts->item(i)->text();
        return out;
    }

    QComboBox* language;
    QComboBox* style;
    QFontComboBox* font;
    QSpinBox* fontSize;
    QLineEdit* host;
    QLineEdit* tmpl;
    QSpinBox* workers;
    QDoubleSpinBox* timeout;
    QSpinBox* repeat;
    // The editable host list. Its non-blank rows are what apply() stores as the save hosts.
    QListWidget* hosts;
    QPushButton* add;
    QPushButton* remove;
    QPushButton* restore;
    QDialogButtonBox* buttons;
};

// A family other than the application's, so that a change is visible.
QString otherFamily()
{
    // Returns the first non-private font family that differs from the family the application font
    // actually resolves to. If there is no such family it returns the current one.
    const QString current = QFontInfo(QApplication::font()).family();
    for (const QString& f : QFontDatabase::families())
        if (f != current && !QFontDatabase::isPrivateFamily(f))
            return f;
    return current;
}

} // namespace

class TestDlgSettings : public QObject
{
    Q_OBJECT

private:
    // Settings::openStore() is wrapped in a unique_ptr, so each call gives a separate QSettings
    // that is deleted at the end of its scope. Its destructor writes any pending changes to
    // storage.
    std::unique_ptr<QSettings> store() { return std::unique_ptr<QSettings>(Settings::openStore()); }

    void writeDefaults(const QString& style = u"fusion"_s)
    {
        // Writes the defaults with the given style name, lower-case "fusion" unless a test passes
        // another. The language is then forced to zh_CN so the forms show their Chinese texts
        // whatever the default language is.
        auto s = store();
        Settings::writeDefaults(*s, style, QVariant::fromValue(QApplication::font()));
        s->setValue(Settings::kLanguage, u"zh_CN"_s);
    }

    // Every key and value of the store, as read back from permanent storage.
    QVariantMap snapshot()
    {
        // A new store object is read, so the map shows what storage holds rather than values
        // cached in another QSettings.
        auto s = store();
        QVariantMap out;
        for (const QString& k : s->allKeys())
            out.insert(k, s->value(k));
        return out;
    }

private slots:
    void initTestCase() { QVERIFY(initGuiTest()); }

    void init()
    {
        // Clearing first removes keys left by the previous test before the defaults are written
        // again.
        store()->clear();
        writeDefaults();
    }

    void cleanup() { QCoreApplication::removeTranslator(MainWindow::translator()); }

    void formMatchesDescription()
    {
        auto s = store();
        dlgSettings dlg(nullptr, s.get(), QApplication::font());
        SettingsWidgets w(&dlg);
        QCOMPARE(dlg.objectName(), u"Dialog"_s);
        QCOMPARE(dlg.size(), QSize(480, 574));
        QCOMPARE(dlg.windowTitle(), u"设置"_s);
        QCOMPARE(findWidget<QGroupBox>(&dlg, "groupBox_appearance")->title(), u"外观"_s);
        QCOMPARE(findWidget<QGroupBox>(&dlg, "groupBox_speedTest")->title(), u"测速"_s);
        QCOMPARE(findWidget<QGroupBox>(&dlg, "groupBox_saveHosts")->title(), u"Hosts 写入"_s);
        QCOMPARE(findWidget<QLabel>(&dlg, "labLanguage")->text(), u"语言"_s);
        QCOMPARE(findWidget<QLabel>(&dlg, "labStyle")->text(), u"主题"_s);
        QCOMPARE(findWidget<QLabel>(&dlg, "labGlobalFont")->text(), u"全局字体"_s);
        QCOMPARE(findWidget<QLabel>(&dlg, "labHost")->text(), u"域名"_s);
        QCOMPARE(findWidget<QLabel>(&dlg, "labTemplate")->text(), u"请求模板"_s);
        QCOMPARE(findWidget<QLabel>(&dlg, "labThreads")->text(), u"并发数"_s);
        QCOMPARE(findWidget<QLabel>(&dlg, "labTimeout")->text(), u"测速超时（秒）"_s);
        QCOMPARE(findWidget<QLabel>(&dlg, "labRepeat")->text(), u"测试次数"_s);
        // The language combo has exactly two entries. The style combo must list
        // QStyleFactory::keys() in the same order.
        QCOMPARE(w.language->count(), 2);
        QCOMPARE(w.language->itemText(0), u"中文"_s);
        QCOMPARE(w.language->itemText(1), u"English"_s);
        QStringList styles;
        for (int i = 0; i < w.style->count(); ++i)
            styles << w.style->itemText(i);
        QCOMPARE(styles, QStyleFactory::keys());
        QCOMPARE(w.host->placeholderText(), DefaultConfig().test_host);
        QCOMPARE(w.tmpl->placeholderText(), u"用{}代替域名"_s);
        QCOMPARE(w.add->text(), u"添加"_s);
        QCOMPARE(w.remove->text(), u"删除"_s);
        QCOMPARE(w.restore->text(), u"恢复默认"_s);
        QCOMPARE(w.buttons->button(QDialogButtonBox::Ok)->text(), u"确定"_s);
        QCOMPARE(w.buttons->button(QDialogButtonBox::Cancel)->text(), u"取消"_s);
        // Extended selection lets several hosts be selected with Ctrl and removed together, as
        // addAndRemoveHosts() does.
        QCOMPARE(w.hosts->selectionMode(), QAbstractItemView::ExtendedSelection);

        // Ranges: font size 4–20, workers 1–256, timeout 0.5–10 seconds in steps of 0.5 with one
        // decimal, repeat 1–10. None of these boxes has a suffix.
        QCOMPARE(w.fontSize->minimum(), 4);
        QCOMPARE(w.fontSize->maximum(), 20);
        QCOMPARE(w.workers->minimum(), 1);
        QCOMPARE(w.workers->maximum(), 256);
        QCOMPARE(w.timeout->minimum(), 0.5);
        QCOMPARE(w.timeout->maximum(), 10.0);
        QCOMPARE(w.timeout->singleStep(), 0.5);
        QCOMPARE(w.timeout->decimals(), 1);
        QCOMPARE(w.repeat->minimum(), 1);
        QCOMPARE(w.repeat->maximum(), 10);
        for (QAbstractSpinBox* box :
             std::initializer_list<QAbstractSpinBox*>{w.fontSize, w.workers, w.timeout, w.repeat})
            QVERIFY(box->property("suffix").toString().isEmpty());
        // Only the pace, the early stop, the host sets and the check of the names, which need a
        // word of explanation, have tooltips; the tray and keeper group may say why a choice is
        // greyed out.
        const QStringList explained = {u"spinBox_rate"_s, u"spinBox_enough"_s, u"comboBox_hostSet"_s,
                                       u"chkBox_checkHosts"_s};
        // Widgets inside the keeper group are left out of the tooltip check. Every other child
        // must have a tooltip only if its name is in the explained list.
        const QWidget* keeper = dlg.findChild<QWidget*>(u"groupBox_keeper"_s);
        QVERIFY(keeper);
        for (QWidget* child : dlg.findChildren<QWidget*>()) {
            if (child != keeper && !keeper->isAncestorOf(child))
                QVERIFY2(child->toolTip().isEmpty() == !explained.contains(child->objectName()),
                         qPrintable(child->objectName()));
        }
    }

    // The test's rate and its early stop live in the preferences, beside the ten keys: shown
    // clamped, written on OK, reset by Restore defaults; the main store keeps its ten keys.
    void paceAndEnoughArePreferences()
    {
        // The preferences are cleared, then given a rate far above the maximum and an early stop
        // of 7, and synced so the dialog reads them from storage.
        std::unique_ptr<QSettings> prefs(Preferences::open());
        prefs->clear();
        prefs->setValue(Preferences::kTestRate, 99999);
        prefs->setValue(Preferences::kTestEnough, 7);
        prefs->sync();
        auto s = store();
        {
            dlgSettings dlg(nullptr, s.get(), QApplication::font());
            auto* rate = findWidget<QSpinBox>(&dlg, "spinBox_rate");
            auto* enough = findWidget<QSpinBox>(&dlg, "spinBox_enough");
            QCOMPARE(findWidget<QLabel>(&dlg, "labRate")->text(), u"每秒新建连接"_s);
            QCOMPARE(findWidget<QLabel>(&dlg, "labEnough")->text(), u"通过数达到后停止"_s);
            // The stored 99999 is shown clamped to Preferences::kMaxRate. The early stop of 7 is
            // in range and is shown as stored.
            QCOMPARE(rate->value(), Preferences::kMaxRate);
            QCOMPARE(enough->value(), 7);
            // At 0 both spin boxes show their special-value texts in place of the number.
            rate->setValue(0);
            QCOMPARE(rate->text(), u"不限"_s);
            enough->setValue(0);
            QCOMPARE(enough->text(), u"测完全部"_s);
            rate->setValue(25);
            enough->setValue(3);
            // apply() runs inside the block, so this dialog is destroyed before the preferences
            // are reopened and read.
            dlg.apply(s.get());
        }
        prefs.reset(Preferences::open());
        QCOMPARE(Preferences::testRate(*prefs), 25);
        QCOMPARE(Preferences::testEnough(*prefs), 3);
        // Writing the two preferences must not add keys to the main store.
        QVERIFY(Settings::hasExactKeys(*store()));
        {
            dlgSettings dlg(nullptr, s.get(), QApplication::font());
            findWidget<QPushButton>(&dlg, "btnRestoreDefaults")->click();
            // Restore defaults sets both spin boxes to the default preference values. Since
            // apply() is not called, the stored rate stays 25 as checked below.
            QCOMPARE(findWidget<QSpinBox>(&dlg, "spinBox_rate")->value(), Preferences::kDefaultTestRate);
            QCOMPARE(findWidget<QSpinBox>(&dlg, "spinBox_enough")->value(), Preferences::kDefaultEnough);
        }
        // Restore defaults only sets the widgets.
        prefs.reset(Preferences::open());
        QCOMPARE(Preferences::testRate(*prefs), 25);
        // The preferences are cleared again so that later tests start from their defaults.
        prefs->clear();
    }

    // The named sets fill the host list, and the combo box shows which set the list holds.
    void hostSetsFillTheList()
    {
        // The combo's item 0 is "custom". Items 1 to 3 map to HostSet::all()[0..2], and each
        // item's tooltip is that set's hosts joined by newlines.
        auto s = store();
        dlgSettings dlg(nullptr, s.get(), QApplication::font());
        SettingsWidgets w(&dlg);
        auto* sets = findWidget<QComboBox>(&dlg, "comboBox_hostSet");
        QCOMPARE(findWidget<QLabel>(&dlg, "labHostSet")->text(), u"常用组合"_s);
        QCOMPARE(sets->count(), 4);
        QCOMPARE(sets->itemText(0), u"自定义"_s);
        QCOMPARE(sets->itemText(3), u"网页翻译 + 实时字幕 + 翻译网站"_s);
        const QList<HostSet>& all = HostSet::all();
        for (int i = 1; i < 4; ++i)
            QCOMPARE(sets->itemData(i, Qt::ToolTipRole).toString(), all[i - 1].hosts.join(u'\n'));
        // The defaults are the first set.
        QCOMPARE(sets->currentIndex(), 1);
        // The dialog is shown and exposed so that key presses reach the combo box.
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));

        // Chosen from the keyboard, as a user would.
        sets->setFocus();
        // A Down key moves the combo from index 1 to 2 and fills the list with all[1]. A second
        // Down moves it to index 3 and fills the list with all[2].
        QTest::keyClick(sets, Qt::Key_Down);
        QCOMPARE(sets->currentIndex(), 2);
        QCOMPARE(w.hostTexts(), all[1].hosts);
        QTest::keyClick(sets, Qt::Key_Down);
        QCOMPARE(w.hostTexts(), all[2].hosts);

        // An edit of the list that leaves no set shows "custom"; "custom" changes nothing.
        w.hosts->clearSelection();
        // Removing the fourth row of the third set leaves the same hosts as the second set, so the
        // combo follows the list to index 2 rather than showing "custom".
        w.hosts->item(3)->setSelected(true);
        w.remove->click();
        QCOMPARE(sets->currentIndex(), 2);
        w.hosts->item(0)->setText(u"mine.example"_s);
        // Renaming row 0 leaves a list that matches no set, so the combo shows "custom" (index 0).
        QCOMPARE(sets->currentIndex(), 0);
        QCOMPARE(w.hostTexts().value(0), u"mine.example"_s);
        // Restore defaults refills the list with the first set, and the combo returns to index 1.
        w.restore->click();
        QCOMPARE(sets->currentIndex(), 1);
        // "Custom" is no set: choosing it leaves the list, which still shows its set.
        QTest::keyClick(sets, Qt::Key_Up);
        // Pressing Up from index 1 would pick "custom". The combo stays on the set the list still
        // holds, and the list is unchanged.
        QCOMPARE(sets->currentIndex(), 1);
        QCOMPARE(w.hostTexts(), all[0].hosts);
        // A blank row that OK would drop does not count.
        w.add->click();
        // A new blank row does not move the combo off the set, because apply() would drop that
        // row.
        QCOMPARE(sets->currentIndex(), 1);

        // _set_save_hosts() fills the list directly, and apply() stores it; the stored list must
        // equal the third set.
        dlg._set_save_hosts(all[2].hosts);
        dlg.apply(s.get());
        QCOMPARE(Settings::saveHosts(*store()), all[2].hosts);
    }

    // Whether the window checks the names before a write is a preference beside the ten
    // keys: shown when the dialog opens, written on OK, set by Restore defaults.
    void checkOfNamesIsAPreference()
    {
        // Preferences are cleared first so the check box shows its default, which is ticked.
        std::unique_ptr<QSettings> prefs(Preferences::open());
        prefs->clear();
        auto s = store();
        {
            dlgSettings dlg(nullptr, s.get(), QApplication::font());
            auto* check = findWidget<QCheckBox>(&dlg, "chkBox_checkHosts");
            QCOMPARE(check->text(), u"写入前逐个检查域名"_s);
            QVERIFY(check->isChecked()); // on by default
            check->setChecked(false);
            dlg.apply(s.get());
        }
        prefs.reset(Preferences::open());
        // apply() stored the unticked state as a preference, and the main store still has exactly
        // its own keys.
        QCOMPARE(Preferences::checkHostNames(*prefs), false);
        QVERIFY(Settings::hasExactKeys(*store()));
        {
            dlgSettings dlg(nullptr, s.get(), QApplication::font());
            auto* check = findWidget<QCheckBox>(&dlg, "chkBox_checkHosts");
            // A new dialog reads the stored value back as unticked. Restore defaults ticks the box
            // again, but without apply() nothing is stored.
            QVERIFY(!check->isChecked());
            findWidget<QPushButton>(&dlg, "btnRestoreDefaults")->click();
            QVERIFY(check->isChecked());
        }
        // Restore defaults without OK stores nothing.
        prefs.reset(Preferences::open());
        QCOMPARE(Preferences::checkHostNames(*prefs), false);
        prefs->clear();
    }

    void englishForm()
    {
        // The translator is installed before the dialog is built, so all its texts are taken in
        // English. Item 0 of the language combo shows both names.
        QCoreApplication::installTranslator(MainWindow::translator());
        auto s = store();
        dlgSettings dlg(nullptr, s.get(), QApplication::font());
        SettingsWidgets w(&dlg);
        QCOMPARE(dlg.windowTitle(), u"Settings"_s);
        QCOMPARE(w.buttons->button(QDialogButtonBox::Ok)->text(), u"OK"_s);
        QCOMPARE(w.buttons->button(QDialogButtonBox::Cancel)->text(), u"Cancel"_s);
        QCOMPARE(w.language->itemText(0), u"中文 / Chinese"_s);
        QCOMPARE(w.restore->text(), u"Restore defaults"_s);
        QCOMPARE(findWidget<QGroupBox>(&dlg, "groupBox_speedTest")->title(), u"Speedtest"_s);
        QCOMPARE(findWidget<QLabel>(&dlg, "labHostSet")->text(), u"Common sets"_s);
        QCOMPARE(findWidget<QComboBox>(&dlg, "comboBox_hostSet")->itemText(2),
                 u"Page translation + live captions"_s);
        QCOMPARE(findWidget<QCheckBox>(&dlg, "chkBox_checkHosts")->text(),
                 u"Check each name on the address before writing"_s);
    }

    void opensWithStoredValues()
    {
        // Each value is written in an inner block. The store is destroyed, and so written out,
        // before the dialog's store is opened.
        const QString family = otherFamily();
        {
            auto s = store();
            s->setValue(Settings::kLanguage, u"en_US"_s);
            s->setValue(Settings::kFont, QVariant::fromValue(QFont(family, 13)));
            s->setValue(Settings::kHost, u"h.example"_s);
            s->setValue(Settings::kTemplate, u"https://{}/x"_s);
            s->setValue(Settings::kNumWorkers, 7);
            s->setValue(Settings::kTimeout, 2.5);
            s->setValue(Settings::kRepeat, 4);
            Settings::setSaveHosts(*s, {u"a.example"_s, u" b.example "_s});
        }
        auto s = store();
        dlgSettings dlg(nullptr, s.get(), QApplication::font());
        SettingsWidgets w(&dlg);
        // A stored en_US shows as index 1 of the language combo. The family and the 13-point size
        // come from the stored font.
        QCOMPARE(w.language->currentIndex(), 1);
        QCOMPARE(w.font->currentFont().family(), family);
        QCOMPARE(w.fontSize->value(), 13);
        QCOMPARE(w.host->text(), u"h.example"_s);
        QCOMPARE(w.tmpl->text(), u"https://{}/x"_s);
        QCOMPARE(w.workers->value(), 7);
        QCOMPARE(w.timeout->value(), 2.5);
        QCOMPARE(w.repeat->value(), 4);
        // Host names come back with their spaces, and the list rows can be edited.
        QCOMPARE(w.hostTexts(), QStringList({u"a.example"_s, u" b.example "_s}));
        QVERIFY(w.hosts->item(0)->flags() & Qt::ItemIsEditable);
    }

    void outOfRangeShowsNearestBound_data()
    {
        // shown is a double so one column can serve the integer boxes, the timeout box and the
        // font size. The font rows give 24pt and 2pt, which must show as 20 and 4.
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<double>("shown");
        QTest::newRow("workers 0") << Settings::kNumWorkers << QVariant(0) << 1.0;
        QTest::newRow("workers -5") << Settings::kNumWorkers << QVariant(-5) << 1.0;
        QTest::newRow("workers 999") << Settings::kNumWorkers << QVariant(999) << 256.0;
        QTest::newRow("timeout 0") << Settings::kTimeout << QVariant(0.0) << 0.5;
        QTest::newRow("timeout 25") << Settings::kTimeout << QVariant(25.0) << 10.0;
        QTest::newRow("repeat 0") << Settings::kRepeat << QVariant(0) << 1.0;
        QTest::newRow("repeat 50") << Settings::kRepeat << QVariant(50) << 10.0;
        QTest::newRow("font 24pt") << Settings::kFont
                                   << QVariant::fromValue(QFont(QApplication::font().family(), 24)) << 20.0;
        QTest::newRow("font 2pt") << Settings::kFont
                                  << QVariant::fromValue(QFont(QApplication::font().family(), 2)) << 4.0;
    }

    // A value edited outside the program shows as the nearest bound and is stored so.
    void outOfRangeShowsNearestBound()
    {
        // The out-of-range value is written through a temporary store, which is destroyed, and so
        // written out, before the dialog opens its own store.
        QFETCH(QString, key);
        QFETCH(QVariant, stored);
        QFETCH(double, shown);
        store()->setValue(key, stored);
        auto s = store();
        dlgSettings dlg(nullptr, s.get(), QApplication::font());
        SettingsWidgets w(&dlg);
        // The key picks the box to read; any key other than workers, timeout or repeat is the
        // font, whose size box is checked.
        QAbstractSpinBox* box = key == Settings::kNumWorkers ? static_cast<QAbstractSpinBox*>(w.workers)
                                : key == Settings::kTimeout  ? static_cast<QAbstractSpinBox*>(w.timeout)
                                : key == Settings::kRepeat   ? static_cast<QAbstractSpinBox*>(w.repeat)
                                                             : static_cast<QAbstractSpinBox*>(w.fontSize);
        // The "value" property reads a QSpinBox and a QDoubleSpinBox the same way, as a double.
        QCOMPARE(box->property("value").toDouble(), shown);
        dlg.apply(s.get());
        auto back = store();
        // After apply() the clamped value must be what storage holds; for the font that means its
        // point size.
        const double written = key == Settings::kFont ? back->value(key).value<QFont>().pointSize()
                                                      : back->value(key).toDouble();
        QCOMPARE(written, shown);
    }

    void styleMatching_data()
    {
        // The stored style name is matched to the combo without regard to case. A name this system
        // does not list selects the style the application is running.
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("selected");
        QTest::newRow("lower case, as the reset writes it") << u"fusion"_s << u"Fusion"_s;
        QTest::newRow("as listed") << u"Fusion"_s << u"Fusion"_s;
        QTest::newRow("upper case") << u"FUSION"_s << u"Fusion"_s;
        QTest::newRow("another listed style") << u"windows"_s << u"Windows"_s;
        // A style this system lacks shows the one that runs.
        QTest::newRow("unknown") << u"NoSuchStyle"_s << QApplication::style()->name();
    }

    void styleMatching()
    {
        QFETCH(QString, stored);
        QFETCH(QString, selected);
        // The rows need both the Fusion and Windows styles, so the test is skipped where either is
        // missing.
        if (!QStyleFactory::keys().contains(u"Windows"_s) || !QStyleFactory::keys().contains(u"Fusion"_s))
            QSKIP("needs the Fusion and Windows styles");
        writeDefaults(stored);
        auto s = store();
        dlgSettings dlg(nullptr, s.get(), QApplication::font());
        SettingsWidgets w(&dlg);
        QCOMPARE(w.style->currentText().toLower(), selected.toLower());
        dlg.apply(s.get());
        // Stored as listed by the style factory.
        QVERIFY(QStyleFactory::keys().contains(store()->value(Settings::kStyle).toString()));
        QCOMPARE(store()->value(Settings::kStyle).toString().toLower(), selected.toLower());
    }

    // apply() writes exactly the nine keys it owns, each with its type, and leaves the
    // scan ranges alone; a fresh store object reads them back from permanent storage.
    void applyWritesNineKeys()
    {
        // The running application font is made italic while the dialog gets the non-italic
        // appFont. The italic stored font below then shows that apply() takes the font's other
        // attributes from the running application font.
        const QString family = otherFamily();
        const QFont appFont = QApplication::font();
        QFont italic = appFont;
        italic.setItalic(true);
        QApplication::setFont(italic);
        ScanRangeList ranges = {{true, u"10.0.0.0/8"_s, u"mine"_s}};
        // Scan ranges are written before the dialog opens and must still be there after apply().
        Settings::setScanRanges(*store(), ranges);
        {
            auto s = store();
            dlgSettings dlg(nullptr, s.get(), appFont);
            SettingsWidgets w(&dlg);
            w.language->setCurrentIndex(1);
            w.style->setCurrentIndex(w.style->count() - 1);
            w.font->setCurrentFont(QFont(family));
            w.fontSize->setValue(15);
            w.host->setText(u"  spaced.example "_s);
            w.tmpl->setText(u"no placeholder"_s);
            w.workers->setValue(200);
            w.timeout->setValue(3.5);
            w.repeat->setValue(9);
            dlg._set_save_hosts({u"one.example"_s});
            dlg.apply(s.get());
        }
        // The application font is restored so later tests see the original font.
        QApplication::setFont(appFont);

        auto s = store();
        const QStringList keys = s->allKeys();
        // The stored keys must be exactly Settings::allKeys(), no more and no fewer.
        QCOMPARE(QSet<QString>(keys.cbegin(), keys.cend()),
                 QSet<QString>(Settings::allKeys().cbegin(), Settings::allKeys().cend()));
        QCOMPARE(s->value(Settings::kLanguage).toString(), u"en_US"_s);
        // The last combo entry is stored as the last style key.
        QCOMPARE(s->value(Settings::kStyle).toString(), QStyleFactory::keys().last());
        const QVariant font = s->value(Settings::kFont);
        QCOMPARE(font.typeId(), QMetaType::QFont);
        QCOMPARE(font.value<QFont>().family(), family);
        QCOMPARE(font.value<QFont>().pointSize(), 15);
        QVERIFY(font.value<QFont>().italic()); // the other attributes come from the application font
        // The host keeps its surrounding spaces, and a template without "{}" is stored as typed.
        QCOMPARE(s->value(Settings::kHost).toString(), u"  spaced.example "_s);
        QCOMPARE(s->value(Settings::kTemplate).toString(), u"no placeholder"_s);
        bool ok = false;
        QCOMPARE(s->value(Settings::kNumWorkers).toInt(&ok), 200);
        QVERIFY(ok);
        QCOMPARE(s->value(Settings::kTimeout).toDouble(&ok), 3.5);
        QVERIFY(ok);
        QCOMPARE(s->value(Settings::kRepeat).toInt(&ok), 9);
        QVERIFY(ok);
        QCOMPARE(Settings::saveHosts(*s), QStringList{u"one.example"_s}); // a list of one stays a list
        QCOMPARE(Settings::scanRanges(*s), ranges);
    }

    void hostListOnAccept_data()
    {
        // Only rows that are empty or only whitespace are dropped. Every other row keeps its own
        // spaces, and the order is kept. A list that ends up empty is still stored under its key.
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QStringList>("stored");
        QTest::newRow("blank entries dropped")
            << QStringList{u"a.example"_s, QString(), u"   "_s, u"\t"_s, u"b.example"_s}
            << QStringList{u"a.example"_s, u"b.example"_s};
        QTest::newRow("blanks around kept") << QStringList{u" a.example "_s, u"b.example\t"_s}
                                            << QStringList{u" a.example "_s, u"b.example\t"_s};
        QTest::newRow("order kept") << QStringList{u"z"_s, u"a"_s, u"m"_s}
                                    << QStringList{u"z"_s, u"a"_s, u"m"_s};
        QTest::newRow("only blanks") << QStringList{u" "_s, QString()} << QStringList{};
        QTest::newRow("empty") << QStringList{} << QStringList{};
    }

    void hostListOnAccept()
    {
        QFETCH(QStringList, items);
        auto s = store();
        dlgSettings dlg(nullptr, s.get(), QApplication::font());
        dlg._set_save_hosts(items);
        // _set_save_hosts() shows every given text in the list as it is, blanks included; the
        // filtering happens only in apply().
        QCOMPARE(SettingsWidgets(&dlg).hostTexts(), items);
        dlg.apply(s.get());
        QTEST(Settings::saveHosts(*store()), "stored");
        QVERIFY(store()->contains(Settings::kSaveHosts));
    }

    void addAndRemoveHosts()
    {
        auto s = store();
        dlgSettings dlg(nullptr, s.get(), QApplication::font());
        dlg._set_save_hosts({u"h0"_s, u"h1"_s, u"h2"_s, u"h3"_s, u"h4"_s});
        // The dialog must be shown and exposed so the mouse clicks land on real item rectangles.
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        SettingsWidgets w(&dlg);

        // Remove with no selection does nothing.
        w.hosts->clearSelection();
        // With nothing selected, Remove leaves all five hosts.
        w.remove->click();
        QCOMPARE(w.hosts->count(), 5);

        // Three hosts chosen with Ctrl, removed together.
        const auto ctrlClick = [&w](int row) {
            QTest::mouseClick(w.hosts->viewport(), Qt::LeftButton, Qt::ControlModifier,
                              w.hosts->visualItemRect(w.hosts->item(row)).center());
        };
        // A plain click selects row 0, and Ctrl-clicks add rows 2 and 4. Removing the three leaves
        // h1 and h3.
        QTest::mouseClick(w.hosts->viewport(), Qt::LeftButton, {},
                          w.hosts->visualItemRect(w.hosts->item(0)).center());
        ctrlClick(2);
        ctrlClick(4);
        QCOMPARE(w.hosts->selectedItems().size(), 3);
        w.remove->click();
        QCOMPARE(w.hostTexts(), QStringList({u"h1"_s, u"h3"_s}));

        // Add twice without typing: two empty rows, the last one current and in edit.
        w.add->click();
        // Each Add appends an empty row and makes it current and selected. An open QLineEdit in
        // the viewport shows that the last new row is being edited.
        w.add->click();
        QCOMPARE(w.hostTexts(), QStringList({u"h1"_s, u"h3"_s, QString(), QString()}));
        QCOMPARE(w.hosts->currentRow(), 3);
        QCOMPARE(w.hosts->selectedItems(), QList<QListWidgetItem*>{w.hosts->item(3)});
        QVERIFY(w.hosts->viewport()->findChild<QLineEdit*>());

        // Both empty rows are dropped on OK.
        dlg.apply(s.get());
        // The two empty rows are dropped when applied, leaving h1 and h3.
        QCOMPARE(Settings::saveHosts(*store()), QStringList({u"h1"_s, u"h3"_s}));

        // Removing every host stores an empty list.
        w.hosts->selectAll();
        // Select all and Remove empties the list, and applying it stores an empty list.
        w.remove->click();
        QCOMPARE(w.hosts->count(), 0);
        dlg.apply(s.get());
        QCOMPARE(Settings::saveHosts(*store()), QStringList());
    }

    // A name typed or pasted with hidden characters would read as another name: the edit
    // is refused and the item keeps its text.
    void hiddenCharactersRefusedInNames_data()
    {
        // Each row is a name with one hidden or replacement character; the row name says which.
        QTest::addColumn<QString>("typed");
        QTest::newRow("right-to-left override") << u"moc.elgoog\u202e.a"_s;
        QTest::newRow("zero-width space") << u"goo\u200bgle.com"_s;
        QTest::newRow("byte-order mark") << u"\ufeffa.example"_s;
        QTest::newRow("C1 control") << u"a\u009b.example"_s;
        QTest::newRow("line separator") << u"a\u2028b.example"_s;
        QTest::newRow("bytes that were not text") << u"a\ufffd.example"_s;
    }

    void hiddenCharactersRefusedInNames()
    {
        QFETCH(QString, typed);
        auto s = store();
        dlgSettings dlg(nullptr, s.get(), QApplication::font());
        dlg._set_save_hosts({u"a.example"_s});
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        SettingsWidgets w(&dlg);
        // Starts editing the row unless Add already opened an editor, replaces the editor's whole
        // text, and commits with Return. It then waits until no editor is left in the viewport, so
        // the next check sees the committed or refused result.
        const auto editTo = [&w](int row, const QString& text) {
            if (!w.hosts->viewport()->findChild<QLineEdit*>()) // Add opens one itself
                w.hosts->editItem(w.hosts->item(row));
            auto* editor = w.hosts->viewport()->findChild<QLineEdit*>();
            QVERIFY(editor);
            editor->selectAll();
            editor->insert(text);
            QTest::keyClick(editor, Qt::Key_Return);
            QTRY_VERIFY(w.hosts->viewport()->findChildren<QLineEdit*>().isEmpty());
        };
        editTo(0, typed);
        // The refused edit leaves row 0 as it was.
        QCOMPARE(w.hostTexts(), QStringList{u"a.example"_s});
        // A new row too; a plain name is taken as typed.
        w.add->click();
        // On the new row the hidden-character text is refused too; the plain name typed next is
        // accepted, and apply() stores both names.
        editTo(1, typed);
        editTo(1, u"b.example"_s);
        QCOMPARE(w.hostTexts(), QStringList({u"a.example"_s, u"b.example"_s}));
        dlg.apply(s.get());
        QCOMPARE(Settings::saveHosts(*store()), QStringList({u"a.example"_s, u"b.example"_s}));
    }

    void spinBoxesNeverZero()
    {
        auto s = store();
        dlgSettings dlg(nullptr, s.get(), QApplication::font());
        SettingsWidgets w(&dlg);
        // Setting each box to 0 is clamped to its minimum: 1 worker, 0.5 seconds, 1 repeat.
        w.workers->setValue(0);
        w.timeout->setValue(0.0);
        w.repeat->setValue(0);
        QCOMPARE(w.workers->value(), 1);
        QCOMPARE(w.timeout->value(), 0.5);
        QCOMPARE(w.repeat->value(), 1);
    }

    void restoreDefaultsTouchesWidgetsOnly()
    {
        {
            // Every value is set away from its default, and the language to whichever of zh_CN and
            // en_US is not the default, so Restore defaults has a visible effect on each widget.
            auto s = store();
            s->setValue(Settings::kLanguage, DefaultConfig().language == u"en_US" ? u"zh_CN"_s : u"en_US"_s);
            s->setValue(Settings::kHost, u"h.example"_s);
            s->setValue(Settings::kTemplate, u"t"_s);
            s->setValue(Settings::kNumWorkers, 3);
            s->setValue(Settings::kTimeout, 9.0);
            s->setValue(Settings::kRepeat, 8);
            Settings::setSaveHosts(*s, {u"x"_s});
            s->setValue(Settings::kFont, QVariant::fromValue(QFont(otherFamily(), 17)));
        }
        const QVariantMap before = snapshot();
        QFont defaultFont = QApplication::font();
        // The dialog gets an 11-point default font, and Restore defaults must show that font's
        // family and size rather than the application font's.
        defaultFont.setPointSize(11);
        auto s = store();
        dlgSettings dlg(nullptr, s.get(), defaultFont);
        SettingsWidgets w(&dlg);
        // The last style is chosen first so that resetting to index 0 is a visible change.
        w.style->setCurrentIndex(w.style->count() - 1);
        w.restore->click();

        const DefaultConfigValues& d = DefaultConfig();
        QCOMPARE(w.language->currentIndex(), dlgSettings::lang_to_idx.value(d.language));
        QCOMPARE(w.style->currentIndex(), 0);
        QCOMPARE(w.font->currentFont().family(), QFontInfo(defaultFont).family());
        QCOMPARE(w.fontSize->value(), 11);
        QCOMPARE(w.host->text(), d.test_host);
        QCOMPARE(w.tmpl->text(), d.template_);
        QCOMPARE(w.workers->value(), d.num_workers);
        QCOMPARE(w.timeout->value(), d.timeout);
        QCOMPARE(w.repeat->value(), d.repeat);
        QCOMPARE(w.hostTexts(), d.save_hosts);
        // Restore defaults changed only the widgets; storage holds exactly what it held before.
        QCOMPARE(snapshot(), before);
    }

    // Through the main window: Cancel after Restore defaults stores and changes nothing.
    void cancelAfterRestoreDefaults()
    {
        // The stored host is set apart from the default, so the reset inside the dialog can be
        // seen.
        store()->setValue(Settings::kHost, u"kept.example"_s);
        MainWindow w;
        w.statusBar()->showMessage(u"before"_s);
        const QVariantMap before = snapshot();
        const QFont font = QApplication::font();
        // The callback runs on the settings dialog that actSettings opens modally: it resets,
        // checks that the host field now shows the default, then cancels.
        auto ran = onNextModal<dlgSettings>([](dlgSettings* dlg) {
            SettingsWidgets sw(dlg);
            sw.restore->click();
            QCOMPARE(sw.host->text(), DefaultConfig().test_host);
            sw.buttons->button(QDialogButtonBox::Cancel)->click();
        });
        w.findChild<QAction*>(u"actSettings"_s)->trigger();
        QVERIFY(*ran);
        // After Cancel, storage, the status bar message and the application font are all as they
        // were.
        QCOMPARE(snapshot(), before);
        QCOMPARE(w.statusBar()->currentMessage(), u"before"_s);
        QCOMPARE(QApplication::font(), font);
    }

    // Through the main window: OK writes, applies and reports.
    void acceptAppliesAndReports()
    {
        MainWindow w;
        // The callback changes the font size and the worker count, then presses OK.
        auto ran = onNextModal<dlgSettings>([](dlgSettings* dlg) {
            SettingsWidgets sw(dlg);
            sw.fontSize->setValue(14);
            sw.workers->setValue(12);
            sw.buttons->button(QDialogButtonBox::Ok)->click();
        });
        w.findChild<QAction*>(u"actSettings"_s)->trigger();
        QVERIFY(*ran);
        // OK stored the worker count, applied the 14-point font to the application and showed the
        // update message in the status bar.
        QCOMPARE(Settings::numWorkers(*store()), 12);
        QCOMPARE(QApplication::font().pointSize(), 14);
        QCOMPARE(w.statusBar()->currentMessage(), u"设置已更新。"_s);
        // The window's default font is put back so the 14-point application font does not carry
        // into later tests.
        QApplication::setFont(w.default_font);
    }
};

QTEST_MAIN(TestDlgSettings)
#include "tst_dlgsettings.moc"
