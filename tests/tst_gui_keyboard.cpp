/*
 * Qt Test cases that check the keyboard behaviour of the main window and each dialog: the order
 * Tab visits their fields, that no item view keeps Tab inside its cells, and that Escape rejects a
 * dialog wherever focus sits. make builds a window from a string key. tabChain then presses Tab
 * from a named first stop and labels each focused widget with stopName. The data functions hold
 * the expected label lists that the walk is compared against. initTestCase must run first, since
 * make hands dlgSettings the settings store it opens and fills with defaults.
 */
#include "GuiTestEnv.h"
#include "KeeperHealth.h"
#include "MainWindow.h"
#include "ModalHelper.h"
#include "TrayIcon.h"
#include "dlgAbout.h"
#include "dlgDebug.h"
#include "dlgEditRange.h"
#include "dlgImport.h"
#include "dlgScan.h"
#include "dlgSettings.h"
#include "settings/Settings.h"
#include "settings/constants.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QDialogButtonBox>
#include <QRadioButton>
#include <QtTest>

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// A focus stop by its object name; a button of a dialog button box by its place from the
// left ("buttonBox[0]"), since the platform decides which standard button comes first.
QString stopName(const QWidget* w)
{
    // A null widget makes the cast yield null, so it falls through to the "(none)" case below.
    // Button-box children are labelled by their rank after sorting by x; for example, Cancel at
    // x=100 and OK at x=200 give Cancel "buttonBox[0]" and OK "buttonBox[1]".
    if (auto* box = qobject_cast<const QDialogButtonBox*>(w ? w->parentWidget() : nullptr)) {
        QList<QAbstractButton*> buttons = box->buttons();
        std::sort(buttons.begin(), buttons.end(),
                  [](const QAbstractButton* a, const QAbstractButton* b) { return a->x() < b->x(); });
        return box->objectName() + u'[' + QString::number(buttons.indexOf(w)) + u']';
    }
    if (!w)
        return u"(none)"_s;
    // An unnamed widget is labelled by its class name, such as "QLineEdit", so a new unnamed stop
    // still shows up in the compared list.
    return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
}

// The focus stops met by pressing Tab from the first one until focus comes back to it.
QStringList tabChain(QWidget* window, QWidget* first)
{
    // The first stop is recorded once at the front; reaching it again ends the walk instead of
    // adding it twice.
    first->setFocus(Qt::TabFocusReason);
    QStringList chain{stopName(QApplication::focusWidget())};
    // The cap of 40 presses ends the walk if focus cycles among other widgets and never returns to
    // first.
    for (int i = 0; i < 40; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* now = QApplication::focusWidget();
        // The walk also stops when focus is lost or moves to another window, so only this window's
        // stops are listed.
        if (now == first || !now || now->window() != window)
            break;
        chain.append(stopName(now));
    }
    return chain;
}

} // namespace

class TestGuiKeyboard : public QObject
{
    Q_OBJECT

private:
    // The settings store opened in initTestCase is owned here and passed as a raw pointer to each
    // dlgSettings that make builds.
    std::unique_ptr<QSettings> m_store;

    // A new window or dialog of the named kind, as the program builds it.
    QWidget* make(const QString& which)
    {
        if (which == u"MainWindow")
            return new MainWindow;
        if (which == u"dlgSettings") {
            // Every stop enabled: a tray, and a schedule the scheduler answered for.
            TrayIcon::setAvailableForTesting(1);
            auto* dlg = new dlgSettings(nullptr, m_store.get(), QApplication::font());
            TrayIcon::setAvailableForTesting(-1);
            KeeperHealth::Facts facts;
            facts.schedule.status = RepinScheduleState::Status::On;
            facts.schedule.everyHours = 24;
            dlg->setKeeper(KeeperHealth(facts));
            return dlg;
        }
        if (which == u"dlgAbout")
            return new dlgAbout(nullptr);
        if (which == u"dlgDebug")
            return new dlgDebug(nullptr, u"127.0.0.1"_s, DefaultConfig().test_host,
                                DefaultConfig().template_);
        if (which.startsWith(u"dlgScan"))
            return new dlgScan(nullptr, DefaultConfig().scan_ranges);
        // The key's suffix picks the radio button: "single" and "url" check their buttons, and a
        // plain "dlgImport" keeps the dialog's own default choice.
        if (which.startsWith(u"dlgImport")) {
            auto* dlg = new dlgImport(nullptr);
            if (which.endsWith(u"single"))
                dlg->findChild<QRadioButton*>(u"radioSingleIP"_s)->setChecked(true);
            if (which.endsWith(u"url"))
                dlg->findChild<QRadioButton*>(u"radioCustomURL"_s)->setChecked(true);
            return dlg;
        }
        if (which == u"dlgEditRange")
            return new dlgEditRange(nullptr, DefaultConfig().scan_ranges);
        // qFatal aborts the test run, so an unknown key never returns from this function.
        qFatal("unknown window %s", qPrintable(which));
    }

    // Turns Latin-1 literals into a QStringList so the expected chains in the data rows stay
    // short.
    static QStringList S(std::initializer_list<const char*> names)
    {
        QStringList out;
        for (const char* n : names)
            out.append(QString::fromLatin1(n));
        return out;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(initGuiTest());
        // The store from openStore is handed to m_store, which deletes it when the test object
        // goes away.
        m_store.reset(Settings::openStore());
        // Defaults are written from the running style and font, so settings-dependent widgets
        // start from known values.
        Settings::writeDefaults(*m_store, QApplication::style()->objectName(),
                                QVariant::fromValue(QApplication::font()));
    }

    void cleanup() { cancelModalWatchers(); }

    void tabOrder_data()
    {
        QTest::addColumn<QString>("which");
        QTest::addColumn<QStringList>("chain");
        // Left to right, top to bottom; a list or table is one stop, and disabled fields
        // are passed over.
        QTest::newRow("main window") << u"MainWindow"_s
                                     << S({"btnWait_Scan", "btnWait_Import", "btnWait_Test", "ipList",
                                           "btnResult_Save", "btnResult_Copy", "btnResult_WriteHosts",
                                           "resultTable"});
        QTest::newRow("settings") << u"dlgSettings"_s
                                  << S({"comboBox_language",
                                        "comboBox_style",
                                        "fontComboBox",
                                        "spinBox_fontSize",
                                        "hostEdit",
                                        "templateEdit",
                                        "spinBox_workers",
                                        "doubleSpinBox_timeout",
                                        "spinBox_repeat",
                                        "spinBox_rate",
                                        "spinBox_enough",
                                        "btnAddHost",
                                        "btnRemoveHost",
                                        "comboBox_hostSet",
                                        "saveHostsList",
                                        "chkBox_checkHosts",
                                        "chkBox_trayIcon",
                                        "chkBox_closeToTray",
                                        "chkBox_startWithSystem",
                                        "chkBox_schedule",
                                        "comboBox_scheduleHours",
                                        "btnRestoreDefaults",
                                        "buttonBox[0]",
                                        "buttonBox[1]"});
        QTest::newRow("about") << u"dlgAbout"_s
                               << S({"githubLink", "ostrelLink", "licenseLink", "readmeLink", "btnUpdate"});
        QTest::newRow("IP checker") << u"dlgDebug"_s
                                    << S({"ipEdit", "hostEdit", "formatEdit", "spinBox_timeout",
                                          "spinBox_times", "btnDebug", "textBrowser"});
        QTest::newRow("scan") << u"dlgScan"_s
                              << S({"spinBox_MaxIP", "comboBox_threads", "spinBox_timeout", "spinBox_rate",
                                    "btnEditRanges", "chkBox_randomizeScan", "chkBox_autoTest",
                                    "buttonBox[0]", "buttonBox[1]"});
        QTest::newRow("range editor") << u"dlgEditRange"_s
                                      << S({"btnAdd", "btnRemove", "btnReset", "btnClear", "rangesTable",
                                            "buttonBox[0]", "buttonBox[1]"});
        // A group of radio buttons is one stop, at its chosen button.
        QTest::newRow("import, online lists")
            << u"dlgImport"_s
            << S({"radioAppend", "radioOnline", "chkBox_off4", "chkBox_ext4", "chkBox_ext6", "chkBox_full4",
                  "chkBox_full6", "buttonBox[0]", "buttonBox[1]"});
        QTest::newRow("import, single address")
            << u"dlgImport single"_s
            << S({"radioAppend", "radioSingleIP", "singleIPEdit", "buttonBox[0]", "buttonBox[1]"});
        QTest::newRow("import, custom URL")
            << u"dlgImport url"_s
            << S({"radioAppend", "radioCustomURL", "customURLEdit", "buttonBox[0]", "buttonBox[1]"});
    }

    void tabOrder()
    {
        QFETCH(QString, which);
        QFETCH(QStringList, chain);
        // The unique_ptr deletes the window even when a QVERIFY or QCOMPARE returns early.
        std::unique_ptr<QWidget> window(make(which));
        window->show();
        // Key clicks are only sent after the window is active, so that setFocus and Tab act on it.
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        // The first stop is looked up by object name, so every chain must begin with a named
        // widget and not a "buttonBox[n]" label.
        QWidget* first = window->findChild<QWidget*>(chain.first());
        QVERIFY(first);
        QCOMPARE(tabChain(window.get(), first), chain);

        // Tab leaves a list or table at once instead of walking its cells.
        for (auto* view : window->findChildren<QAbstractItemView*>()) {
            // Only visible, focusable views are checked; with tabKeyNavigation on, Tab would move
            // between cells instead of leaving the view.
            if (view->isVisible() && view->focusPolicy() != Qt::NoFocus)
                QVERIFY2(!view->tabKeyNavigation(), qPrintable(view->objectName()));
        }
    }

    // Escape rejects every dialog, wherever the focus is.
    void escapeRejects_data()
    {
        QTest::addColumn<QString>("which");
        for (const char* name :
             {"dlgSettings", "dlgAbout", "dlgDebug", "dlgScan", "dlgEditRange", "dlgImport"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }

    void escapeRejects()
    {
        QFETCH(QString, which);
        std::unique_ptr<QWidget> window(make(which));
        auto* dlg = qobject_cast<QDialog*>(window.get());
        QVERIFY(dlg);
        dlg->show();
        QVERIFY(QTest::qWaitForWindowActive(dlg));
        // The stops, found by tabbing from the one that has focus when the dialog opens.
        QWidget* first = QApplication::focusWidget();
        QVERIFY(first);
        QList<QWidget*> stops{first};
        // The 40-press cap ends the loop if focus never comes back to first.
        for (int i = 0; i < 40; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            if (QApplication::focusWidget() == first)
                break;
            stops.append(QApplication::focusWidget());
        }
        for (QWidget* stop : stops) {
            // Setting -1, which is neither Accepted (1) nor Rejected (0), keeps the previous
            // pass's Rejected from satisfying the comparison below.
            dlg->setResult(-1);
            // The dialog is shown again on each pass because the previous Escape hid it.
            dlg->show();
            QVERIFY(QTest::qWaitForWindowActive(dlg));
            stop->setFocus(Qt::TabFocusReason);
            QTest::keyClick(stop, Qt::Key_Escape);
            // The failure message names the stop that held focus, using the same labels as
            // tabChain.
            QVERIFY2(!dlg->isVisible(), qPrintable(stopName(stop)));
            QCOMPARE(dlg->result(), int(QDialog::Rejected));
        }
    }

    // The dialogs the window opens modally close on Escape too.
    void escapeClosesModalDialog()
    {
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        bool closedByEscape = false;
        // The callback runs on the next dlgSettings shown modally, and the returned flag records
        // whether it ran at all.
        auto ran = onNextModal<dlgSettings>([&closedByEscape](dlgSettings* dlg) {
            // The key goes to the dialog's own focus widget, whether or not the window
            // system has activated the dialog yet.
            QTest::keyClick(dlg->focusWidget() ? dlg->focusWidget() : dlg, Qt::Key_Escape);
            closedByEscape = !dlg->isVisible();
            if (!closedByEscape)
                dlg->reject(); // never leave the test waiting in exec()
        });
        // Triggering actSettings is what opens the settings dialog modally and hands it to the
        // callback above.
        w.findChild<QAction*>(u"actSettings"_s)->trigger();
        QVERIFY(*ran);
        QVERIFY(closedByEscape);
        // No modal widget may remain once the action returns, whether Escape or the fallback
        // reject closed the dialog.
        QVERIFY(!QApplication::activeModalWidget());
    }
};

// QTEST_MAIN supplies main, creating the application object and running each private slot in
// order.
QTEST_MAIN(TestGuiKeyboard)
#include "tst_gui_keyboard.moc"
