/*
 * Drives the main window's Scan button end to end against a local TLS test server, covering dialog
 * validation, cancelling, progress display, retranslation, hand-over to the speed test, the
 * local-proxy warning and closing mid-scan. Each test builds a fresh window in init() from
 * settings written to the shared store, so the stored ranges, language, host and template are
 * known before the window reads them. Modal dialogs are handled by handlers armed with onNextModal
 * before the click that opens them, because the dialog's exec() runs inside that click. Results
 * are read from the window's list, result table, log label, progress bar and run summary, and from
 * the ScanThread children it creates.
 */
#include "MainWindow.h"
#include "ui_MainWindow.h"

#include "RunSummaryPanel.h"

#include "DelayRelay.h"
#include "ElidedLabel.h"
#include "GuiTestEnv.h"
#include "ModalHelper.h"
#include "TestEnv.h"
#include "TlsTestServer.h"
#include "dlgEditRange.h"
#include "dlgScan.h"
#include "probe/LocalProxyTally.h"
#include "probe/ProbeEngine.h"
#include "settings/Preferences.h"
#include "settings/Settings.h"
#include "settings/constants.h"
#include "workers/ScanThread.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableWidget>
#include <QtTest>

#include <memory>
#include <optional>

// Registers ScanRangeList as a metatype so it can be a QTest data column and be compared with
// QCOMPARE.
Q_DECLARE_METATYPE(ScanRangeList)

namespace {

QStringList hosts(const char* prefix, int first, int last)
{
    QStringList out;
    for (int i = first; i <= last; ++i)
        out << QString::fromLatin1(prefix) + QString::number(i);
    return out;
}

// Returns the list's item texts in row order; scanFillsList sorts them because workers can add
// hosts in any order.
QStringList listTexts(const QListWidget* list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

// What the scan dialog is set to before it is accepted.
struct ScanChoice
{
    // Set directly on the dialog's ip_ranges, so entries reach the main window without passing
    // through the range editor.
    ScanRangeList ranges;
    // Index into comboBox_threads; scanFillsList shows index 3 gives the scanner 8 workers, and
    // index 0 is used where one worker is wanted.
    int threadsIndex = 3; // "8"
    double timeout = 1.0;
    int maxIps = 1000;
    bool autoTest = false;
    bool randomized = false;
    std::optional<int> rate; // new connections per second; unset: as the dialog opens
};

// Holds what catchMessageBox saw; the default NoIcon and empty texts remain if no box was shown,
// so the checks on it then fail.
struct Box
{
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

} // namespace

// Each private slot is one test; init() and cleanup() run around every one, creating and
// destroying the window so no scan state carries over.
class TestMainWindowScan : public QObject
{
    Q_OBJECT

    std::unique_ptr<TlsTestServer> server;
    // Settings store shared with the window; init() rewrites it before each window is built.
    std::unique_ptr<QSettings> store;
    std::unique_ptr<MainWindow> w;

    // A stored list that the checks must leave as it is. Nothing scans it.
    static ScanRangeList storedRanges()
    {
        // The invalid and cancelled cases compare the store with this list afterwards to show a
        // rejected or cancelled scan writes no ranges.
        return {{true, QStringLiteral("127.9.0.0/24"), QStringLiteral("stored")},
                {false, QStringLiteral("127.9.1.0/24"), QString()}};
    }

    // Opens the scan dialog with the Scan button, sets it up and accepts it. Returns when
    // the click's slot has returned (the scan, if any, has started).
    void startScan(const ScanChoice& choice)
    {
        // Armed before the click because the dialog's exec() blocks inside the click; the handler
        // fills the dialog and presses Ok from within that exec().
        auto ran = onNextModal<dlgScan>([choice](dlgScan* d) {
            d->ip_ranges = choice.ranges;
            // Called after replacing ip_ranges so the dialog's range count matches the new list
            // before Ok is pressed.
            d->_update_range_count();
            child<QComboBox>(d, "comboBox_threads")->setCurrentIndex(choice.threadsIndex);
            child<QDoubleSpinBox>(d, "spinBox_timeout")->setValue(choice.timeout);
            child<QSpinBox>(d, "spinBox_MaxIP")->setValue(choice.maxIps);
            child<QCheckBox>(d, "chkBox_autoTest")->setChecked(choice.autoTest);
            child<QCheckBox>(d, "chkBox_randomizeScan")->setChecked(choice.randomized);
            // Left untouched when unset, so the dialog keeps the rate it opened with.
            if (choice.rate)
                child<QSpinBox>(d, "spinBox_rate")->setValue(*choice.rate);
            child<QDialogButtonBox>(d, "buttonBox")->button(QDialogButtonBox::Ok)->click();
        });
        w->ui->btnWait_Scan->click();
        // QVERIFY returns only from this helper on failure; the test is already marked failed when
        // the caller continues.
        QVERIFY(*ran);
    }

    // Must be called before the action that shows the box; the shared pointer lets the handler
    // fill the Box later, after this function has returned.
    std::shared_ptr<Box> catchMessageBox()
    {
        auto box = std::make_shared<Box>();
        onNextModal<QMessageBox>([box](QMessageBox* m) {
            box->title = m->windowTitle();
            box->text = m->text();
            box->icon = m->icon();
            // Closes the box so the slot that opened it can return.
            m->button(QMessageBox::Ok)->click();
        });
        return box;
    }

    // Checks the window is neither scanning nor busy, shows the Scan caption and has all six
    // action buttons enabled again.
    void verifyIdle()
    {
        QVERIFY(!w->isScanning());
        QVERIFY(!w->isBusy());
        QCOMPARE(w->ui->btnWait_Scan->text(), QStringLiteral("扫描"));
        for (QPushButton* b : {w->ui->btnResult_Copy, w->ui->btnResult_Save, w->ui->btnResult_WriteHosts,
                               w->ui->btnWait_Import, w->ui->btnWait_Scan, w->ui->btnWait_Test})
            QVERIFY2(b->isEnabled(), qPrintable(b->objectName()));
    }

    // Counts every ScanThread under the window, so an empty list shows no scan was started and a
    // size of one shows no second scan began.
    QList<ScanThread*> scanners() const { return w->findChildren<ScanThread*>(); }

private slots:
    void initTestCase()
    {
        QVERIFY(initGuiTest());
        server = std::make_unique<TlsTestServer>();
        QVERIFY(server->isValid());
        // Lets the probes accept the test server's certificate; cleanupTestCase clears it again.
        setExtraTrustedCaFileForTesting(server->caFile());
        store.reset(Settings::openStore());
    }

    void cleanupTestCase()
    {
        setExtraTrustedCaFileForTesting(QString());
        store.reset();
    }

    void init()
    {
        // Rewrites the defaults before each test so a value changed by an earlier test, such as
        // the language or kNumWorkers, is reset.
        Settings::writeDefaults(*store, QApplication::style()->objectName(),
                                QVariant::fromValue(QApplication::font()));
        store->setValue(Settings::kLanguage, QStringLiteral("zh_CN"));
        store->setValue(Settings::kHost, TlsTestServer::host());
        store->setValue(Settings::kTemplate, server->urlTemplate(TlsTestServer::Endpoint::Good));
        store->setValue(Settings::kRepeat, 1);
        store->setValue(Settings::kTimeout, 1.0);
        Settings::setScanRanges(*store, storedRanges());
        store->sync();
        server->resetCounters();
        // Built after store->sync() so the window reads the values just written.
        w = std::make_unique<MainWindow>();
        w->show();
        // The list count the window opens with; the tests that start no scan check it is still
        // 930.
        QCOMPARE(w->ui->ipList->count(), 930);
    }

    void cleanup()
    {
        // Undoes localProxyWarning's loopback setting even when that test failed before reaching
        // its end.
        setTreatLoopbackAsRemoteForTesting(false);
        // Drops handlers still armed when their dialog never appeared, so they cannot act on the
        // next test's dialogs.
        cancelModalWatchers();
        w.reset();
        // Removes the window's translator so the next window starts from the language in the
        // store.
        QCoreApplication::removeTranslator(MainWindow::translator());
        // Nothing of a failed test's dialogs may linger into the next.
        QTest::qWait(20);
    }

    void invalidRange_data()
    {
        QTest::addColumn<ScanRangeList>("ranges");
        QTest::addColumn<QString>("named");
        QTest::newRow("host bits set") << ScanRangeList{{true, QStringLiteral("142.250.0.1/15"), {}}}
                                       << QStringLiteral("142.250.0.1/15");
        QTest::newRow("leading blank")
            << ScanRangeList{{true, QStringLiteral(" 127.3.0.0/24"), {}}} << QStringLiteral(" 127.3.0.0/24");
        QTest::newRow("trailing blank")
            << ScanRangeList{{true, QStringLiteral("127.3.0.0/24 "), {}}} << QStringLiteral("127.3.0.0/24 ");
        // With an empty range the expected text is just the suffix, starting with its space.
        QTest::newRow("empty text") << ScanRangeList{{true, QString(), {}}} << QString();
        QTest::newRow("prefix too long")
            << ScanRangeList{{true, QStringLiteral("127.3.0.0/33"), {}}} << QStringLiteral("127.3.0.0/33");
        QTest::newRow("first of two invalid") << ScanRangeList{{true, QStringLiteral("127.3.0.1/24"), {}},
                                                               {true, QStringLiteral("nonsense"), {}}}
                                              << QStringLiteral("127.3.0.1/24");
        QTest::newRow("disabled invalid skipped") << ScanRangeList{{false, QStringLiteral("nonsense"), {}},
                                                                   {true, QStringLiteral("127.3.0.0/8"), {}}}
                                                  << QStringLiteral("127.3.0.0/8");
        QTest::newRow("valid then invalid") << ScanRangeList{{true, QStringLiteral("127.3.0.0/24"), {}},
                                                             {true, QStringLiteral("127.3.1.0/23"), {}}}
                                            << QStringLiteral("127.3.1.0/23");
    }

    // The first invalid enabled range is named as entered; nothing changes.
    void invalidRange()
    {
        QFETCH(ScanRangeList, ranges);
        QFETCH(QString, named);
        // Armed before startScan because the error box opens inside the Scan click.
        auto box = catchMessageBox();
        ScanChoice choice;
        choice.ranges = ranges;
        startScan(choice);
        QCOMPARE(box->title, QStringLiteral("错误"));
        QCOMPARE(box->icon, QMessageBox::Critical);
        // The message is the range exactly as entered followed by a fixed suffix, so leading and
        // trailing blanks survive into it.
        QCOMPARE(box->text, named + QStringLiteral(" 不是一个合法的 IP 段。"));
        QCOMPARE(Settings::scanRanges(*store), storedRanges());
        QCOMPARE(w->ui->ipList->count(), 930);
        QVERIFY(scanners().isEmpty());
        // No progress bar was created, showing the rejection happened before any scan display was
        // set up.
        QVERIFY(!w->progressBar);
        verifyIdle();
    }

    void noRangeSelected_data()
    {
        QTest::addColumn<ScanRangeList>("ranges");
        QTest::newRow("empty list") << ScanRangeList();
        // Every row is disabled, so the invalid "nonsense" row does not trigger the invalid-range
        // message.
        QTest::newRow("all disabled") << ScanRangeList{{false, QStringLiteral("127.3.0.0/24"), {}},
                                                       {false, QStringLiteral("nonsense"), {}}};
    }

    void noRangeSelected()
    {
        QFETCH(ScanRangeList, ranges);
        auto box = catchMessageBox();
        ScanChoice choice;
        choice.ranges = ranges;
        startScan(choice);
        QCOMPARE(box->title, QStringLiteral("错误"));
        QCOMPARE(box->icon, QMessageBox::Critical);
        // Both the empty list and the all-disabled list give the same message.
        QCOMPARE(box->text, QStringLiteral("请至少选择一个 IP 段。"));
        QCOMPARE(Settings::scanRanges(*store), storedRanges());
        QCOMPARE(w->ui->ipList->count(), 930);
        QVERIFY(scanners().isEmpty());
        verifyIdle();
    }

    // A range typed in the editor reaches the check exactly as typed.
    void invalidRangeThroughEditor()
    {
        auto box = catchMessageBox();
        auto ran = onNextModal<dlgScan>([](dlgScan* d) {
            // Armed inside the scan dialog's handler because the editor opens modally inside
            // btnEditRanges' click.
            onNextModal<dlgEditRange>([](dlgEditRange* e) {
                child<QPushButton>(e, "btnClear")->click();
                child<QPushButton>(e, "btnAdd")->click();
                QTableWidget* table = child<QTableWidget>(e, "rangesTable");
                // After btnAdd, row 0's first cell is expected to show a QLineEdit editor; the
                // test fails if it does not.
                auto* editor = qobject_cast<QLineEdit*>(table->indexWidget(table->model()->index(0, 0)));
                QVERIFY(editor);
                QTest::keyClicks(editor, QStringLiteral("127.3.0.0/24 "));
                QTest::keyClick(editor, Qt::Key_Return);
                // QTRY_ waits for the Return key to commit the text to the editor's ranges,
                // trailing blank included.
                QTRY_COMPARE(e->get_ranges().value(0).range, QStringLiteral("127.3.0.0/24 "));
                child<QDialogButtonBox>(e, "buttonBox")->button(QDialogButtonBox::Ok)->click();
            });
            child<QPushButton>(d, "btnEditRanges")->click();
            // The caption counts enabled ranges out of all ranges, here one of one.
            QCOMPARE(child<QPushButton>(d, "btnEditRanges")->text(), QStringLiteral("编辑... (1/1)"));
            child<QDialogButtonBox>(d, "buttonBox")->button(QDialogButtonBox::Ok)->click();
        });
        w->ui->btnWait_Scan->click();
        QVERIFY(*ran);
        // Two spaces: the typed trailing blank followed by the suffix's leading space.
        QCOMPARE(box->text, QStringLiteral("127.3.0.0/24  不是一个合法的 IP 段。"));
        QCOMPARE(Settings::scanRanges(*store), storedRanges());
        verifyIdle();
    }

    // Edits in a cancelled scan dialog are dropped.
    void cancelledDialogChangesNothing()
    {
        auto ran = onNextModal<dlgScan>([](dlgScan* d) {
            // The dialog opens with the ranges stored in settings.
            QCOMPARE(d->ip_ranges, storedRanges());
            onNextModal<dlgEditRange>([](dlgEditRange* e) {
                child<QPushButton>(e, "btnReset")->click();
                child<QDialogButtonBox>(e, "buttonBox")->button(QDialogButtonBox::Ok)->click();
            });
            child<QPushButton>(d, "btnEditRanges")->click();
            // The editor's Reset replaced the dialog's ranges with the default ones; Cancel must
            // discard even that.
            QCOMPARE(d->ip_ranges, DefaultConfig().scan_ranges);
            child<QDialogButtonBox>(d, "buttonBox")->button(QDialogButtonBox::Cancel)->click();
        });
        w->ui->btnWait_Scan->click();
        QVERIFY(*ran);
        QCOMPARE(Settings::scanRanges(*store), storedRanges());
        QCOMPARE(w->ui->ipList->count(), 930);
        QVERIFY(scanners().isEmpty());
        verifyIdle();
    }

    void scanFillsList()
    {
        ScanChoice choice;
        // A disabled invalid entry is stored with the rest and never read.
        choice.ranges = {{true, QStringLiteral("127.4.1.0/29"), QStringLiteral("loop")},
                         {false, QStringLiteral(" bad/99"), QStringLiteral("kept")}};
        startScan(choice);

        // Checked right after startScan returns, while the scan is still running.
        QVERIFY(w->isScanning());
        QCOMPARE(w->ui->btnWait_Scan->text(), QStringLiteral("取消"));
        QVERIFY(w->ui->btnWait_Scan->isEnabled());
        // While scanning only the Scan button, now captioned as Cancel, stays enabled.
        for (QPushButton* b : {w->ui->btnResult_Copy, w->ui->btnResult_Save, w->ui->btnResult_WriteHosts,
                               w->ui->btnWait_Import, w->ui->btnWait_Test})
            QVERIFY(!b->isEnabled());
        QCOMPARE(w->ui->ipList->count(), 0);
        // An accepted dialog stores all its ranges, the disabled invalid one included.
        QCOMPARE(Settings::scanRanges(*store), choice.ranges);
        QVERIFY(w->progressBar);
        // A /29 holds 2^(32-29) = 8 addresses, so the bar's maximum is 8.
        QCOMPARE(w->progressBar->maximum(), 8);
        QCOMPARE(w->logLabel->text(), QStringLiteral("开始扫描，共 8 个 IP..."));
        QCOMPARE(scanners().size(), 1);
        ScanThread* t = scanners().first();
        QCOMPARE(w->sthread.data(), t);
        QCOMPARE(t->num_workers, 8);
        QCOMPARE(t->timeout, 1.0);
        QCOMPARE(t->max_ips, 1000);
        QCOMPARE(t->host, TlsTestServer::host());
        QVERIFY(!t->randomized);

        // Progress shows the bar's value against the total; the labels it leaves are read
        // right after each report.
        QStringList labels;
        // The lambda runs on each report after the window has handled it, so it records the label
        // and bar value the window left.
        connect(t, &ScanThread::progressUpdate, this,
                [&] { labels << w->logLabel->text() + u'|' + QString::number(w->progressBar->value()); });

        QTRY_COMPARE_WITH_TIMEOUT(w->ui->runSummary->text(), QStringLiteral("扫描完成"), 20000);
        QStringList got = listTexts(w->ui->ipList);
        got.sort();
        QCOMPARE(got, hosts("127.4.1.", 1, 6));
        QVERIFY(!labels.isEmpty());
        QCOMPARE(labels.last(), QStringLiteral("已扫描: 6 / 8|6"));
        // The bar is removed only after the summary text appears, so this waits for it separately.
        QTRY_VERIFY(!w->progressBar);
        verifyIdle();
    }

    // A bare address: total 1, the singular English form, one probe.
    void singleAddress_data()
    {
        QTest::addColumn<bool>("english");
        QTest::addColumn<QString>("message");
        QTest::newRow("zh") << false << QStringLiteral("开始扫描，共 1 个 IP...");
        QTest::newRow("en") << true << QStringLiteral("Scan started. 1 IP in total...");
    }

    void singleAddress()
    {
        QFETCH(bool, english);
        if (english) {
            // Switching the stored language and calling _update_ui retranslates the already open
            // window before the scan starts.
            store->setValue(Settings::kLanguage, QStringLiteral("en_US"));
            w->_update_ui();
        }
        ScanChoice choice;
        choice.ranges = {{true, QStringLiteral("127.4.2.7"), {}}};
        startScan(choice);
        QTEST(w->logLabel->text(), "message");
        QCOMPARE(w->progressBar->maximum(), 1);
        QCOMPARE(w->ui->btnWait_Scan->text(), english ? QStringLiteral("Cancel") : QStringLiteral("取消"));
        QTRY_COMPARE_WITH_TIMEOUT(w->ui->runSummary->text(),
                                  english ? QStringLiteral("Scan finished") : QStringLiteral("扫描完成"),
                                  20000);
        QCOMPARE(listTexts(w->ui->ipList), QStringList{QStringLiteral("127.4.2.7")});
        // One address leads to exactly one request at the test server.
        QCOMPARE(server->requests(), 1);
    }

    // More than 2^31 - 1 addresses (128 copies of 127.0.0.0/8, loopback only): the start
    // message has the exact count and the bar is scaled by 2.
    void totalBeyondInt()
    {
        ScanChoice choice;
        // 128 × 2^24 = 2^31 = 2147483648 addresses, one more than the largest int.
        for (int i = 0; i < 128; ++i)
            choice.ranges.append({true, QStringLiteral("127.0.0.0/8"), {}});
        choice.threadsIndex = 0; // one worker keeps the probe count small
        startScan(choice);
        QCOMPARE(w->logLabel->text(), QStringLiteral("开始扫描，共 2147483648 个 IP..."));
        // 1 << 30 is 2^31 / 2, so the bar counts in steps of two and holds int(reported / 2).
        QCOMPARE(w->progressBar->maximum(), 1 << 30);

        ScanThread* t = w->sthread;
        QVERIFY(t);
        qint64 reported = 0;
        QString label;
        int bar = -1;
        // progressUpdate carries the number of addresses newly scanned; adding them gives the
        // total the label should show.
        connect(t, &ScanThread::progressUpdate, this, [&](int dt) {
            reported += dt;
            label = w->logLabel->text();
            bar = w->progressBar->value();
        });
        // Waits for at least three addresses so the halved bar value is tested beyond zero.
        QTRY_VERIFY_WITH_TIMEOUT(reported >= 3, 20000);
        QCOMPARE(label, QStringLiteral("已扫描: %1 / 2147483648").arg(reported));
        QCOMPARE(bar, int(reported / 2));
        // Clicking the caption-Cancel button ends the scan long before 2^31 probes are done.
        w->ui->btnWait_Scan->click();
        QTRY_COMPARE_WITH_TIMEOUT(w->ui->runSummary->text(), QStringLiteral("扫描完成"), 20000);
        verifyIdle();
    }

    // The scan's pace is the one thing of the scan dialog that is remembered: it opens with
    // the last one chosen, and the scanner gets it.
    void scanPaceIsRemembered()
    {
        // Preferences is a store separate from the settings store written in init().
        std::unique_ptr<QSettings> prefs(Preferences::open());
        prefs->setValue(Preferences::kScanRate, 25);
        prefs->sync();
        int shown = -1;
        auto ran = onNextModal<dlgScan>([&shown](dlgScan* d) {
            shown = child<QSpinBox>(d, "spinBox_rate")->value();
            child<QSpinBox>(d, "spinBox_rate")->setValue(40);
            d->ip_ranges = {{true, QStringLiteral("127.4.5.1"), {}}};
            child<QDialogButtonBox>(d, "buttonBox")->button(QDialogButtonBox::Ok)->click();
        });
        w->ui->btnWait_Scan->click();
        QVERIFY(*ran);
        QCOMPARE(shown, 25);
        QVERIFY(w->sthread);
        // The scanner receives the rate chosen in the dialog (40), not the stored 25.
        QCOMPARE(w->sthread->rate, 40.0);
        prefs.reset(Preferences::open());
        QCOMPARE(Preferences::scanRate(*prefs), 40);
        // Waits for the scan to end so cleanup does not destroy a running window.
        QTRY_VERIFY_WITH_TIMEOUT(!w->isBusy(), 20000);
        // Removes the stored rate so later tests open the dialog with its default pace.
        prefs->clear();
    }

    // A middlebox that starts resetting the scan's connections: the scan slows down, and
    // its end says so and why.
    void scanSaysItSlowedDown()
    {
        // Sets the test server to reset connections; the call at the end turns this off again.
        server->resetConnections(20, 40);
        ScanChoice choice;
        choice.ranges = {{true, QStringLiteral("127.4.6.0/24"), {}}};
        // The starting rate of 200 is the number the end message must quote as the rate it slowed
        // from.
        choice.rate = 200;
        startScan(choice);
        QTRY_VERIFY_WITH_TIMEOUT(!w->isBusy(), 30000);
        const QString message = w->ui->runSummary->text();
        QVERIFY2(message.startsWith(QStringLiteral("扫描完成 — 网络开始重置或丢弃连接（最近建立的连接中 ")),
                 qPrintable(message));
        QVERIFY2(message.contains(QStringLiteral("扫描已放慢：每秒新建连接从 200 个降到 ")),
                 qPrintable(message));
        server->resetConnections(0, 0);
    }

    // With auto-test the speed test takes over the progress display and the list.
    void autoTestHandOver()
    {
        ScanChoice choice;
        choice.ranges = {{true, QStringLiteral("127.4.3.0/30"), {}}};
        choice.autoTest = true;
        startScan(choice);
        // logLabel is checked for null first because the scan's end can leave it unset while this
        // is being polled.
        QTRY_COMPARE_WITH_TIMEOUT(w->logLabel ? w->logLabel->text() : QString(),
                                  QStringLiteral("扫描完成，开始测速..."), 20000);
        // The scan button returns to its Scan caption but stays disabled while the speed test
        // runs.
        QCOMPARE(w->ui->btnWait_Scan->text(), QStringLiteral("扫描"));
        QVERIFY(!w->ui->btnWait_Scan->isEnabled());
        QVERIFY(!w->isScanning());
        QVERIFY(w->isBusy());
        // The speed test that follows can be stopped like any other.
        QCOMPARE(w->ui->btnWait_Test->text(), QStringLiteral("停止"));
        QVERIFY(w->ui->btnWait_Test->isEnabled());
        // The speed test's bar counts the two hosts the /30 scan found, .1 and .2.
        QCOMPARE(w->progressBar->maximum(), 2);
        QTRY_COMPARE_WITH_TIMEOUT(w->ui->runSummary->text(),
                                  QStringLiteral("测速完成 — 通过 2 个，共测试 2 个。"), 20000);
        QCOMPARE(w->ui->resultTable->rowCount(), 2);
        QStringList tested{w->ui->resultTable->item(0, 0)->text(), w->ui->resultTable->item(1, 0)->text()};
        tested.sort();
        QCOMPARE(tested, hosts("127.4.3.", 1, 2));
        verifyIdle();
    }

    void cancelScan_data()
    {
        QTest::addColumn<bool>("autoTest");
        QTest::newRow("without auto-test") << false;
        QTest::newRow("with auto-test") << true;
    }

    // The same button cancels; the scan ends through its normal ending.
    void cancelScan()
    {
        QFETCH(bool, autoTest);
        ScanChoice choice;
        choice.ranges = {{true, QStringLiteral("127.5.0.0/16"), {}}};
        choice.autoTest = autoTest;
        startScan(choice);
        // Cancels only once at least one host is found, so with auto-test there is something to
        // test.
        QTRY_VERIFY_WITH_TIMEOUT(w->ui->ipList->count() >= 1, 20000);
        w->ui->btnWait_Scan->click();
        // The button disables itself after a cancel click and keeps its caption until the scan has
        // actually ended.
        QVERIFY(!w->ui->btnWait_Scan->isEnabled());
        QCOMPARE(w->ui->btnWait_Scan->text(), QStringLiteral("取消"));
        QTRY_VERIFY_WITH_TIMEOUT(!w->isBusy(), 30000);
        const QString tested = QString::number(w->ui->ipList->count());
        // With auto-test every host found is tested and all pass, so both counts equal the list
        // size.
        QCOMPARE(w->ui->runSummary->text(),
                 autoTest ? QStringLiteral("测速完成 — 通过 %1 个，共测试 %1 个。").arg(tested)
                          : QStringLiteral("扫描完成"));
        QVERIFY(w->ui->ipList->count() < 200);
        // Still one scanner: the click cancelled and started no new scan.
        QCOMPARE(scanners().size(), 1);
        if (autoTest)
            QCOMPARE(w->ui->resultTable->rowCount(), w->ui->ipList->count());
        verifyIdle();
    }

    // Retranslating mid-scan keeps the Cancel caption and role: a click cancels instead of
    // opening a second scan beside the first.
    void retranslateMidScan_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("cancelCaption");
        QTest::addColumn<QString>("scanCaption");
        QTest::newRow("zh") << "zh_CN" << QStringLiteral("取消") << QStringLiteral("扫描");
        QTest::newRow("en") << "en_US" << QStringLiteral("Cancel") << QStringLiteral("Scan");
    }

    void retranslateMidScan()
    {
        QFETCH(QString, language);
        ScanChoice choice;
        choice.ranges = {{true, QStringLiteral("127.6.0.0/16"), {}}};
        startScan(choice);
        QTRY_VERIFY_WITH_TIMEOUT(w->ui->ipList->count() >= 1, 20000);

        store->setValue(Settings::kLanguage, language);
        w->_update_ui();
        QTEST(w->ui->btnWait_Scan->text(), "cancelCaption");
        QVERIFY(w->ui->btnWait_Scan->isEnabled());

        // Armed with a 3000 ms limit so it can expire unused; a dialog opening here would mean the
        // click started a second scan.
        auto dialogOpened = onNextModal<dlgScan>([](dlgScan* d) { d->reject(); }, 3000);
        w->ui->btnWait_Scan->click();
        QVERIFY(!w->ui->btnWait_Scan->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!w->isScanning(), 30000);
        // The handler never ran, so no scan dialog opened.
        QVERIFY(!*dialogOpened);
        QCOMPARE(scanners().size(), 1);
        // After the scan ends the button shows the Scan caption in the new language.
        QTEST(w->ui->btnWait_Scan->text(), "scanCaption");
        QVERIFY(w->ui->btnWait_Scan->isEnabled());
        QVERIFY(w->ui->ipList->count() < 200);
    }

    // When the probes were answered by a local proxy, the end of the run says so. A relay
    // that answers the connect at once in front of the loopback server stands for the
    // proxy; loopback counts as remote for it.
    void localProxyWarning_data()
    {
        QTest::addColumn<bool>("scan");
        QTest::addColumn<bool>("viaRelay");
        QTest::addColumn<bool>("english");
        QTest::addColumn<QString>("message");

        const QString zh =
            QStringLiteral(" — 连接在本机就被应答：本程序与网络之间有代理或 TUN 接口，测得的是它的时间，"
                           "而不是各地址的。");
        const QString en =
            QStringLiteral(" — Connections are answered locally: a proxy or TUN interface sits "
                           "between this program and the network, so the times measure it, not "
                           "the addresses.");
        const QString passedZh = QStringLiteral("测速完成 — 通过 6 个，共测试 6 个。");
        QTest::newRow("test via relay, zh") << false << true << false << passedZh + zh;
        QTest::newRow("test via relay, en")
            << false << true << true << QStringLiteral("Speedtest finished — 6 of 6 passed.") + en;
        QTest::newRow("test direct") << false << false << false << passedZh;
        QTest::newRow("scan via relay, zh") << true << true << false << QStringLiteral("扫描完成") + zh;
        QTest::newRow("scan via relay, en") << true << true << true << QStringLiteral("Scan finished") + en;
        QTest::newRow("scan direct") << true << false << false << QStringLiteral("扫描完成");
    }

    void localProxyWarning()
    {
        QFETCH(bool, scan);
        QFETCH(bool, viaRelay);
        QFETCH(bool, english);
        // The whole test is skipped when the relay cannot run at all.
        if (const QString why = DelayRelay::unavailableReason(); !why.isEmpty())
            QSKIP(qPrintable(why));
        // The slow-build reason only matters for rows that go through the relay.
        if (const QString why = DelayRelay::slowBuildReason(); viaRelay && !why.isEmpty())
            QSKIP(qPrintable(why));
        DelayRelay relay;
        // The relay listens on its own port and forwards to the server's Good endpoint.
        QVERIFY2(relay.start(server->port(TlsTestServer::Endpoint::Good), 30), qPrintable(relay.error()));
        // The workers started from here on stay off the relay's CPU.
        const auto cpu = DelayRelay::keepOffRelayCpu();
        // Without this, probes to loopback addresses would not be counted as remote for the
        // local-answer check; cleanup() turns it off again.
        setTreatLoopbackAsRemoteForTesting(true);
        // The template's port decides whether probes go through the relay or straight to the
        // server.
        const quint16 port = viaRelay ? relay.port() : server->port(TlsTestServer::Endpoint::Good);
        store->setValue(Settings::kTemplate,
                        QStringLiteral("https://{}:%1/translate_a/element.js").arg(port));
        store->setValue(Settings::kNumWorkers, 1);
        if (english) {
            store->setValue(Settings::kLanguage, QStringLiteral("en_US"));
            w->_update_ui();
        }

        if (scan) {
            ScanChoice choice;
            choice.ranges = {{true, QStringLiteral("127.4.5.0/29"), {}}};
            choice.threadsIndex = 0; // one probe at a time
            startScan(choice);
        } else {
            // The test rows fill the list by hand with six hosts so the speed test has a known
            // input.
            w->ui->ipList->clear();
            w->ui->ipList->addItems(hosts("127.4.6.", 1, 6));
            w->ui->btnWait_Test->click();
        }
        QTRY_VERIFY_WITH_TIMEOUT(!w->isBusy(), 60000);
        // Both paths must end with six hosts in the list, matching the six the scan finds for a
        // /29 in scanFillsList.
        QCOMPARE(w->ui->ipList->count(), 6);
        if (!scan)
            QCOMPARE(w->ui->resultTable->rowCount(), 6);
        QTEST(w->ui->runSummary->text(), "message");
    }

    // Closing the window stops the scan and waits for it; no speed test follows.
    void closeDuringScan()
    {
        ScanChoice choice;
        choice.ranges = {{true, QStringLiteral("127.7.0.0/16"), {}}};
        choice.autoTest = true;
        startScan(choice);
        QTRY_VERIFY_WITH_TIMEOUT(w->ui->ipList->count() >= 1, 20000);
        // QPointer becomes null if the thread object is deleted, so the next check tells a deleted
        // thread from a finished one.
        QPointer<ScanThread> t = w->sthread;
        w->close();
        // close() returns only after the scan thread has finished.
        QVERIFY(t && t->isFinished());
        // Gives any thread started by the scan's end a chance to appear before the count below.
        QTest::qWait(100);
        const auto threads = w->findChildren<QThread*>();
        // Only the finished scan thread remains under the window, showing no speed test thread was
        // started.
        QCOMPARE(threads.size(), 1);
        QVERIFY(threads.first()->isFinished());
        w.reset();
    }
};

// Creates the application and runs every private slot in declaration order, with init() and
// cleanup() around each test.
QTEST_MAIN(TestMainWindowScan)
#include "tst_mainwindow_scan.moc"
