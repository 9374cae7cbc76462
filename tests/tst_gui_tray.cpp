// The tray icon as the window uses it: only where the desktop has a tray (the offscreen
// platform has none, and the window then behaves as it always did); its menu; closing to
// the tray and quitting from it; the start in the tray of the entry that starts with the
// system; the tray's choices in the settings dialog.
#include "MainWindow.h"
#include "ui_MainWindow.h"

#include "GuiTestEnv.h"
#include "ModalHelper.h"
#include "TestEnv.h"
#include "TlsTestServer.h"
#include "TrayIcon.h"
#include "autostart/Autostart.h"
#include "dlgSettings.h"
#include "dlgSettingsForm.h"
#include "probe/ProbeEngine.h"
#include "settings/Preferences.h"
#include "settings/Settings.h"

#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QtTest>

#include <memory>

using namespace Qt::StringLiterals;

class TestGuiTray : public QObject
{
    Q_OBJECT

private:
    TlsTestServer server;

    static std::unique_ptr<QSettings> prefs() { return std::unique_ptr<QSettings>(Preferences::open()); }
    static std::unique_ptr<QSettings> store() { return std::unique_ptr<QSettings>(Settings::openStore()); }

    static QStringList actionNames(const QMenu* menu)
    {
        QStringList names;
        for (const QAction* a : menu->actions())
            names.append(a->isSeparator() ? u"-"_s : a->objectName());
        return names;
    }
    static QAction* action(TrayIcon* tray, const char* name)
    {
        return tray->menu()->findChild<QAction*>(QLatin1String(name));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(server.isValid());
        setExtraTrustedCaFileForTesting(server.caFile());
        QVERIFY(initGuiTest());
    }
    void init()
    {
        auto s = store();
        Settings::writeDefaults(*s, QApplication::style()->objectName(),
                                QVariant::fromValue(QApplication::font()));
        s->setValue(Settings::kLanguage, u"zh_CN"_s);
        prefs()->clear();
        TrayIcon::setAvailableForTesting(1);
        MainWindow::setTrayWaitForTesting(-1);
        QApplication::setQuitOnLastWindowClosed(true);
    }
    void cleanup()
    {
        TrayIcon::setAvailableForTesting(-1);
        QVERIFY(Autostart::disable().ok);
    }

    // Offscreen there is no tray: no icon, closing the window closes it, and the settings
    // offer no tray.
    void noTrayWhereNoneExists()
    {
        TrayIcon::setAvailableForTesting(-1);
        QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
        prefs()->setValue(Preferences::kTrayIcon, true);
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(!w.trayIcon());
        QVERIFY(QApplication::quitOnLastWindowClosed());
        QVERIFY(w.close());
        QVERIFY(!w.isVisible());

        dlgSettings dlg(nullptr, w.settings(), w.default_font);
        QVERIFY(!dlg.ui->chkBox_trayIcon->isEnabled());
        QVERIFY(!dlg.ui->chkBox_trayIcon->isChecked());
        QVERIFY(!dlg.ui->chkBox_closeToTray->isEnabled());
        QVERIFY(!dlg.ui->chkBox_trayIcon->toolTip().isEmpty());
        // What was chosen where a tray was stays chosen.
        dlg.apply(w.settings());
        QCOMPARE(prefs()->value(Preferences::kTrayIcon).toBool(), true);
    }

    // Where a tray exists the icon is on by default, with the menu Open, Test now, Re-pin
    // now and Quit, in the window's language.
    void trayMenu()
    {
        MainWindow w;
        TrayIcon* tray = w.trayIcon();
        QVERIFY(tray);
        QVERIFY(tray->isVisible());
        QVERIFY(!QApplication::quitOnLastWindowClosed());
        QCOMPARE(tray->systemTrayIcon()->contextMenu(), tray->menu());
        QCOMPARE(actionNames(tray->menu()), (QStringList{u"actTrayOpen"_s, u"-"_s, u"actTrayTest"_s,
                                                         u"actTrayRepin"_s, u"-"_s, u"actTrayQuit"_s}));
        QCOMPARE(action(tray, "actTrayOpen")->text(), u"打开 Pinglark"_s);
        QCOMPARE(action(tray, "actTrayQuit")->text(), u"退出"_s);
        QVERIFY(!tray->systemTrayIcon()->icon().isNull());

        auto s = store();
        s->setValue(Settings::kLanguage, u"en_US"_s);
        w._update_ui();
        QCOMPARE(action(tray, "actTrayOpen")->text(), u"Open Pinglark"_s);
        QCOMPARE(action(tray, "actTrayTest")->text(), u"Test now"_s);
        QCOMPARE(action(tray, "actTrayRepin")->text(), u"Re-pin now"_s);
        QCOMPARE(action(tray, "actTrayQuit")->text(), u"Quit"_s);
        s->setValue(Settings::kLanguage, u"zh_CN"_s);
        w._update_ui();
    }

    // Turned off by the user, there is no icon even where a tray exists.
    void trayTurnedOff()
    {
        prefs()->setValue(Preferences::kTrayIcon, false);
        MainWindow w;
        QVERIFY(!w.trayIcon());
        QVERIFY(QApplication::quitOnLastWindowClosed());
    }

    // With "close to tray", closing hides the window, which Open brings back; the first
    // hide says once where the program went. Without it, closing closes.
    void closeToTray_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("hides");
        QTest::newRow("default") << QVariant() << true;
        QTest::newRow("on") << QVariant(true) << true;
        QTest::newRow("off") << QVariant(false) << false;
    }
    void closeToTray()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, hides);
        if (stored.isValid())
            prefs()->setValue(Preferences::kCloseToTray, stored);
        MainWindow w;
        QVERIFY(w.trayIcon());
        QSignalSpy notices(w.trayIcon(), &TrayIcon::notified);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.close(), !hides);
        QVERIFY(!w.isVisible());
        if (!hides) {
            QCOMPARE(notices.size(), 0);
            return;
        }
        QCOMPARE(notices.size(), 1);
        QVERIFY(notices.first().at(1).toString().contains(u"退出"_s));
        action(w.trayIcon(), "actTrayOpen")->trigger();
        QVERIFY(w.isVisible());
        QVERIFY(!w.close());
        QVERIFY(!w.isVisible());
        QCOMPARE(notices.size(), 1);
        // Once across runs too.
        MainWindow again;
        again.show();
        QVERIFY(!again.close());
        QCOMPARE(notices.size(), 1);
    }

    // Quit in the tray's menu ends the program, even where closing goes to the tray.
    void quitFromTray()
    {
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QSignalSpy aboutToQuit(qApp, &QCoreApplication::aboutToQuit);
        QTimer::singleShot(0, &w, [&w] { action(w.trayIcon(), "actTrayQuit")->trigger(); });
        // Not quitting would hang here: a guard ends the loop with another code.
        QTimer guard;
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, qApp, [] { QCoreApplication::exit(7); });
        guard.start(20000);
        QCOMPARE(QCoreApplication::exec(), 0);
        QVERIFY(!w.isVisible());
        QCOMPARE(aboutToQuit.size(), 1);
    }

    // Test now opens the window and starts the window's test of its candidate list, and
    // neither Test now nor Re-pin now is offered while it runs.
    void testNow()
    {
        auto s = store();
        s->setValue(Settings::kHost, TlsTestServer::host());
        s->setValue(Settings::kTemplate, server.urlTemplate(TlsTestServer::Endpoint::Good));
        s->setValue(Settings::kRepeat, 1);
        s->setValue(Settings::kTimeout, 2.0);
        MainWindow w;
        w.ui->ipList->clear();
        w.ui->ipList->addItems({u"127.0.0.1"_s, u"127.0.0.2"_s});
        TrayIcon* tray = w.trayIcon();
        action(tray, "actTrayTest")->trigger();
        QVERIFY(w.isVisible());
        QVERIFY(w.isTesting());
        QVERIFY(!action(tray, "actTrayTest")->isEnabled());
        QVERIFY(!action(tray, "actTrayRepin")->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!w.isTesting(), 30000);
        QCOMPARE(w.ui->resultTable->rowCount(), 2);
        QVERIFY(action(tray, "actTrayTest")->isEnabled());
        QVERIFY(action(tray, "actTrayRepin")->isEnabled());
    }

    // The entry that starts with the system starts the window hidden in the tray, but
    // never out of reach: without a tray (none comes within the wait) or with the icon
    // turned off, the window shows.
    void startInTray_data()
    {
        QTest::addColumn<int>("available");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("hidden");
        QTest::newRow("tray") << 1 << QVariant() << true;
        QTest::newRow("no tray") << 0 << QVariant() << false;
        QTest::newRow("icon turned off") << 1 << QVariant(false) << false;
    }
    void startInTray()
    {
        QFETCH(int, available);
        QFETCH(QVariant, stored);
        QFETCH(bool, hidden);
        TrayIcon::setAvailableForTesting(available);
        MainWindow::setTrayWaitForTesting(300);
        if (stored.isValid())
            prefs()->setValue(Preferences::kTrayIcon, stored);
        MainWindow w;
        w.startInTray();
        if (hidden) {
            QTest::qWait(600);
            QVERIFY(!w.isVisible());
            QVERIFY(w.trayIcon() && w.trayIcon()->isVisible());
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(w.isVisible(), 5000);
            QVERIFY(!w.trayIcon());
        }
    }

    // A tray that comes up after the window started (the session's panel starts late)
    // still takes it.
    void startInLateTray()
    {
        TrayIcon::setAvailableForTesting(0);
        MainWindow::setTrayWaitForTesting(10000);
        MainWindow w;
        w.startInTray();
        QTest::qWait(300);
        QVERIFY(!w.isVisible());
        TrayIcon::setAvailableForTesting(1);
        QTRY_VERIFY_WITH_TIMEOUT(w.trayIcon(), 5000);
        QTest::qWait(300);
        QVERIFY(!w.isVisible());
    }

    // The tray's choices in the settings dialog: the icon, closing to it and starting with
    // the system, each applied when the dialog is accepted.
    void settingsDialog()
    {
        MainWindow w;
        w.show();
        QVERIFY(w.trayIcon());
        const QString program = QCoreApplication::applicationFilePath();
        QVERIFY(!Autostart::isEnabled(program));

        bool seen[3] = {};
        auto ran = onNextModal<dlgSettings>([&seen](dlgSettings* dlg) {
            seen[0] = dlg->ui->chkBox_trayIcon->isChecked();
            seen[1] = dlg->ui->chkBox_closeToTray->isChecked();
            seen[2] = dlg->ui->chkBox_startWithSystem->isChecked();
            dlg->ui->chkBox_closeToTray->setChecked(false);
            dlg->ui->chkBox_startWithSystem->setChecked(true);
            dlg->accept();
        });
        w.ui->actSettings->trigger();
        QVERIFY(*ran);
        QVERIFY(seen[0] && seen[1] && !seen[2]);
        QVERIFY(Autostart::isEnabled(program));
        QCOMPARE(prefs()->value(Preferences::kCloseToTray).toBool(), false);
        QVERIFY(w.trayIcon());

        bool closeEnabled = true;
        ran = onNextModal<dlgSettings>([&seen, &closeEnabled](dlgSettings* dlg) {
            seen[1] = dlg->ui->chkBox_closeToTray->isChecked();
            seen[2] = dlg->ui->chkBox_startWithSystem->isChecked();
            dlg->ui->chkBox_trayIcon->setChecked(false);
            // Closing to the tray waits for the icon.
            closeEnabled = dlg->ui->chkBox_closeToTray->isEnabled();
            dlg->ui->chkBox_startWithSystem->setChecked(false);
            dlg->accept();
        });
        w.ui->actSettings->trigger();
        QVERIFY(*ran);
        QVERIFY(!seen[1] && seen[2] && !closeEnabled);
        QVERIFY(!w.trayIcon());
        QVERIFY(QApplication::quitOnLastWindowClosed());
        QVERIFY(!Autostart::isEnabled(program));
    }
};

QTEST_MAIN(TestGuiTray)
#include "tst_gui_tray.moc"
