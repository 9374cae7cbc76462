/*
 * Tests the main window and its settings store end to end. The areas covered are first-start
 * bootstrapping, clamping of hand-edited values, default and live-switched languages, and runs
 * started by clicking the Test button. Those runs go against a loopback TLS server whose endpoints
 * answer well, stay silent, name another host or answer with an error status. Before each test
 * function init clears the store; most tests then write all defaults, and prepareLoopbackTest
 * narrows repeats, workers and time limits so runs end quickly. Results are read mainly from the
 * run summary panel, the log label, the table and the buttons, compared against exact
 * source-language strings. main sets a Chinese locale before the application exists, and tests
 * that drop or delay addresses on the shared server undo that at their end.
 */
#include "MainWindow.h"
#include "ui_MainWindow.h"

#include "RunSummaryPanel.h"

#include "ElidedLabel.h"
#include "GuiTestEnv.h"
#include "QTableWidgetTimeItem.h"
#include "TestEnv.h"
#include "TlsTestServer.h"
#include "probe/FailureTally.h"
#include "probe/ProbeEngine.h"
#include "probe/TimeRepr.h"
#include "settings/Preferences.h"
#include "settings/Settings.h"
#include "settings/constants.h"
#include "util/VisibleText.h"
#include "workers/SpeedtestThread.h"

#include <QAction>
#include <QApplication>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QHeaderView>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QStyle>
#include <QStyleFactory>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QUrl>
#include <QtTest>

#include <memory>

class TestMainWindow : public QObject
{
    Q_OBJECT

private:
    // One server serves all test functions, so dropped addresses, delays and counters set by one
    // test must be reset or undone by that test.
    TlsTestServer server;

    // Each call opens a new store object and owns it. Values written through one object are read
    // back through later ones, and storeKeepsTypes syncs first to read from the file.
    std::unique_ptr<QSettings> store() { return std::unique_ptr<QSettings>(Settings::openStore()); }

    void writeAllDefaults()
    {
        auto s = store();
        // The defaults are built from the current application style's name and font, so they
        // depend on the style and font in effect when this runs.
        Settings::writeDefaults(*s, QApplication::style()->objectName(),
                                QVariant::fromValue(QApplication::font()));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(server.isValid());
        setExtraTrustedCaFileForTesting(server.caFile());
        QVERIFY(initGuiTest());
    }

    // Runs before every test function and data row, so each starts from an empty store. The
    // Preferences store is not cleared here.
    void init() { store()->clear(); }

    // The store as a loopback speed test needs it: short limits, the test server's port.
    void prepareLoopbackTest(const QString& templ)
    {
        writeAllDefaults();
        auto s = store();
        s->setValue(Settings::kHost, TlsTestServer::host());
        s->setValue(Settings::kTemplate, templ);
        // One repeat, eight workers and a 1 s limit keep loopback runs short; tests that need
        // other values overwrite them afterwards.
        s->setValue(Settings::kRepeat, 1);
        s->setValue(Settings::kNumWorkers, 8);
        s->setValue(Settings::kTimeout, 1.0);
    }

    // The account of the last run, above the status bar.
    static QString summary(const MainWindow& w) { return w.ui->runSummary->text(); }

    // Every row must hold an item in column c, because a missing cell would be dereferenced as
    // null.
    static QStringList column(const QTableWidget* t, int c)
    {
        QStringList out;
        for (int r = 0; r < t->rowCount(); ++r)
            out.append(t->item(r, c)->text());
        return out;
    }

    void builtinListFillsCandidates()
    {
        MainWindow w;
        // The built-in list holds 930 addresses; the first and last are pinned, and the checks
        // below require it sorted and free of duplicates.
        QCOMPARE(w.ui->ipList->count(), 930);
        QCOMPARE(w.ui->ipList->item(0)->text(), QStringLiteral("108.177.111.90"));
        QCOMPARE(w.ui->ipList->item(929)->text(), QStringLiteral("74.125.71.194"));
        const QStringList& ips = OSTREL_IPS();
        QStringList sorted = ips;
        sorted.sort();
        QCOMPARE(ips, sorted);
        QCOMPARE(QSet<QString>(ips.cbegin(), ips.cend()).size(), 930);
    }

    void bootstrap_data()
    {
        QTest::addColumn<QString>("prepare");
        QTest::addColumn<bool>("expectReset");
        // The store is reset unless it holds exactly the known keys. An empty store, one extra key
        // or one missing key each trigger a reset.
        QTest::newRow("empty store") << "empty" << true;
        QTest::newRow("ten keys") << "exact" << false;
        QTest::newRow("one extra key") << "extra" << true;
        QTest::newRow("one key missing") << "missing" << true;
    }

    void bootstrap()
    {
        QFETCH(QString, prepare);
        QFETCH(bool, expectReset);
        if (prepare != u"empty") {
            writeAllDefaults();
            auto s = store();
            // A value the defaults never hold, to see whether it survives start-up.
            s->setValue(Settings::kHost, QStringLiteral("example.invalid"));
            if (prepare == u"extra")
                s->setValue(QStringLiteral("stale/key"), 1);
            if (prepare == u"missing")
                s->remove(Settings::kRepeat);
        }
        MainWindow w;
        auto s = store();
        const QStringList keys = s->allKeys();
        // After start-up the key set always equals Settings::allKeys(), whether or not a reset
        // happened.
        QCOMPARE(QSet<QString>(keys.cbegin(), keys.cend()),
                 QSet<QString>(Settings::allKeys().cbegin(), Settings::allKeys().cend()));
        // Only after a reset is the host back at its default and the status bar showing the
        // initialisation message. An exact key set keeps the planted host and leaves the bar
        // empty.
        if (expectReset) {
            QCOMPARE(Settings::host(*s), DefaultConfig().test_host);
            QCOMPARE(w.ui->statusbar->currentMessage(), QStringLiteral("设置初始化完成"));
        } else {
            QCOMPARE(Settings::host(*s), QStringLiteral("example.invalid"));
            QVERIFY(w.ui->statusbar->currentMessage().isEmpty());
        }
    }

    void storeKeepsTypes()
    {
        writeAllDefaults();
        {
            auto s = store();
            Settings::setSaveHosts(*s, {QStringLiteral("only.example")});
            QFont f(QStringLiteral("Noto Sans"), 13);
            s->setValue(Settings::kFont, QVariant::fromValue(f));
            s->sync();
        }
        auto s = store(); // a fresh object reads the file back
        QCOMPARE(Settings::saveHosts(*s), QStringList{QStringLiteral("only.example")});
        // The font must come back as a QFont variant, not as text, or its point size could not be
        // read back.
        QCOMPARE(s->value(Settings::kFont).typeId(), QMetaType::QFont);
        QCOMPARE(s->value(Settings::kFont).value<QFont>().pointSize(), 13);
        const QVariantList ranges = s->value(Settings::kScanRanges).toList();
        QCOMPARE(ranges.size(), 11);
        // Scan ranges are stored as a list of lists whose first element keeps its bool type.
        QCOMPARE(ranges.at(0).toList().at(0).typeId(), QMetaType::Bool);
        QCOMPARE(Settings::scanRanges(*s), DefaultConfig().scan_ranges);
        // These are the default time limit, worker count and repeat, the same values the garbage
        // row of the clamp test falls back to.
        QCOMPARE(Settings::timeout(*s), 1.5);
        QCOMPARE(Settings::numWorkers(*s), 96);
        QCOMPARE(Settings::repeat(*s), 3);
    }

    void defaultScanRanges()
    {
        const ScanRangeList& r = DefaultConfig().scan_ranges;
        QCOMPARE(r.size(), 11);
        // Only the first of the eleven default ranges is enabled.
        QCOMPARE(r.at(0), (ScanRangeEntry{true, QStringLiteral("142.250.0.0/15"), QStringLiteral("GWS")}));
        for (int i = 1; i < r.size(); ++i)
            QVERIFY(!r.at(i).enabled);
        QCOMPARE(r.at(10).range, QStringLiteral("2a00:1450:4010:c0d::/112"));
    }

    void handEditedNumbersAreClamped_data()
    {
        QTest::addColumn<QVariant>("workers");
        QTest::addColumn<QVariant>("timeout");
        QTest::addColumn<QVariant>("repeat");
        QTest::addColumn<int>("wantWorkers");
        QTest::addColumn<double>("wantTimeout");
        QTest::addColumn<int>("wantRepeat");
        // Out-of-range numbers are clamped: workers to 1..256, time limit to 0.5..10 s, repeat to
        // 1..10.
        QTest::newRow("zero and negative") << QVariant(0) << QVariant(0.0) << QVariant(-3) << 1 << 0.5 << 1;
        QTest::newRow("too large") << QVariant(5000) << QVariant(99.0) << QVariant(11) << 256 << 10.0 << 10;
        // Text that parses as a number is accepted as that number.
        QTest::newRow("text numbers") << QVariant(QStringLiteral("12")) << QVariant(QStringLiteral("2.5"))
                                      << QVariant(QStringLiteral("2")) << 12 << 2.5 << 2;
        // Unparsable text (including "nan" and an empty string) falls back to the defaults 96, 1.5
        // and 3 rather than being clamped.
        QTest::newRow("garbage") << QVariant(QStringLiteral("x")) << QVariant(QStringLiteral("nan"))
                                 << QVariant(QStringLiteral("")) << 96 << 1.5 << 3;
    }

    void handEditedNumbersAreClamped()
    {
        QFETCH(QVariant, workers);
        QFETCH(QVariant, timeout);
        QFETCH(QVariant, repeat);
        auto s = store();
        s->setValue(Settings::kNumWorkers, workers);
        s->setValue(Settings::kTimeout, timeout);
        s->setValue(Settings::kRepeat, repeat);
        QTEST(Settings::numWorkers(*s), "wantWorkers");
        QTEST(Settings::timeout(*s), "wantTimeout");
        QTEST(Settings::repeat(*s), "wantRepeat");
    }

    void defaultLanguage_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("language");
        // Every Chinese locale maps to zh_CN; all others, including C, map to en_US.
        QTest::newRow("zh_CN") << "zh_CN"
                               << "zh_CN";
        QTest::newRow("zh_TW") << "zh_TW"
                               << "zh_CN";
        QTest::newRow("zh_HK") << "zh_HK"
                               << "zh_CN";
        QTest::newRow("en_GB") << "en_GB"
                               << "en_US";
        QTest::newRow("de_DE") << "de_DE"
                               << "en_US";
        QTest::newRow("C") << "C"
                           << "en_US";
    }

    void defaultLanguage()
    {
        QFETCH(QString, locale);
        QTEST(defaultLanguageFor(locale), "language");
    }

    void storedEnglishShowsFromFirstAppearance()
    {
        writeAllDefaults();
        // The language is stored before the window is built, so the very first texts are English,
        // not the source language swapped afterwards.
        store()->setValue(Settings::kLanguage, QStringLiteral("en_US"));
        MainWindow w;
        QCOMPARE(w.ui->btnWait_Test->text(), QStringLiteral("Test"));
        QCOMPARE(w.ui->resultTable->horizontalHeaderItem(1)->text(), QStringLiteral("Response time"));
        // Takes the first QMenu that is a direct child of the window. Its entries 0 and 3 are
        // checked by text, and entry 0 must be bold.
        const QList<QAction*> entries =
            w.findChildren<QMenu*>(Qt::FindDirectChildrenOnly).constFirst()->actions();
        QCOMPARE(entries.at(0)->text(), QStringLiteral("Remove"));
        QCOMPARE(entries.at(3)->text(), QStringLiteral("Debug"));
        QVERIFY(entries.at(0)->font().bold());
        store()->setValue(Settings::kLanguage, QStringLiteral("zh_CN"));
        // _update_ui re-reads the stored language and retranslates the window in place, without
        // building a new one.
        w._update_ui();
        QCOMPARE(w.ui->btnWait_Test->text(), QStringLiteral("测速"));
    }

    void resetKeepsStyleAndLists()
    {
        MainWindow w;
        // The style is switched after the window is built, so the reset below must record the
        // style now in use ("fusion" as its object name).
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QFont big = w.default_font;
        big.setPointSize(big.pointSize() + 7);
        store()->setValue(Settings::kFont, QVariant::fromValue(big));
        // _update_ui applies the stored font to the whole application, which the point size check
        // reads back.
        w._update_ui();
        QCOMPARE(QApplication::font().pointSize(), big.pointSize());

        w.ui->ipList->clear();
        w.ui->ipList->addItem(QStringLiteral("127.0.0.1"));
        w.ui->resultTable->setRowCount(1);
        // A reset restores the default font and keeps the current style. It leaves the address
        // list and the result table as they were.
        w._reset_settings();
        auto s = store();
        QCOMPARE(Settings::style(*s), QStringLiteral("fusion"));
        QCOMPARE(QApplication::font(), w.default_font);
        QCOMPARE(w.ui->statusbar->currentMessage(), QStringLiteral("设置已重置。"));
        QCOMPARE(w.ui->ipList->count(), 1);
        QCOMPARE(w.ui->resultTable->rowCount(), 1);
    }

    void unknownStyleKeepsCurrent()
    {
        writeAllDefaults();
        // An unknown style name leaves the application's current style in place.
        store()->setValue(Settings::kStyle, QStringLiteral("no-such-style"));
        const QString before = QApplication::style()->objectName();
        MainWindow w;
        QCOMPARE(QApplication::style()->objectName(), before);
    }

    void speedtestEndToEnd()
    {
        prepareLoopbackTest(server.urlTemplate(TlsTestServer::Endpoint::Good));
        server.setDroppedAddresses({QStringLiteral("127.0.0.9")});
        MainWindow w;
        w.ui->resultTable->setRowCount(2); // a new test starts from an empty table
        w.ui->ipList->clear();
        w.ui->ipList->addItems({QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.9"),
                                QStringLiteral("127.0.0.3"), QStringLiteral("127.0.0.3")});
        QTest::mouseClick(w.ui->btnWait_Test, Qt::LeftButton);
        // Test stays enabled as the run's Stop button.
        QVERIFY(w.ui->btnWait_Test->isEnabled());
        QCOMPARE(w.ui->btnWait_Test->text(), QStringLiteral("停止"));
        QVERIFY(!w.ui->btnWait_Scan->isEnabled());
        QVERIFY(!w.ui->btnWait_Import->isEnabled());
        QVERIFY(!w.ui->btnResult_WriteHosts->isEnabled());
        QVERIFY(w.progressBar);
        // The progress maximum counts list entries, duplicates included: 4.
        QCOMPARE(w.progressBar->maximum(), 4);
        QCOMPARE(w.ui->resultTable->rowCount(), 0);

        QTRY_COMPARE_WITH_TIMEOUT(summary(w), QStringLiteral("测速完成 — 通过 3 个，共测试 4 个。"), 20000);
        QVERIFY(w.ui->btnWait_Test->isEnabled());
        QCOMPARE(w.ui->btnWait_Test->text(), QStringLiteral("测速"));
        QVERIFY(w.ui->btnWait_Scan->isEnabled());
        // The progress bar is removed after the run, so the wait is a retry rather than an
        // immediate check.
        QTRY_VERIFY(w.findChildren<QProgressBar*>().isEmpty());

        const QTableWidget* t = w.ui->resultTable;
        QStringList ips = column(t, 0);
        ips.sort();
        QCOMPARE(ips, (QStringList{QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.3"),
                                   QStringLiteral("127.0.0.3")}));
        for (int r = 0; r < t->rowCount(); ++r) {
            const auto* cell = dynamic_cast<const QTableWidgetTimeItem*>(t->item(r, 1));
            QVERIFY(cell);
            // Each cell keeps its latency in seconds, under the 1 s limit set by
            // prepareLoopbackTest, and its text is exactly time_repr of that value.
            QVERIFY(cell->secs > 0 && cell->secs < 1.0);
            QCOMPARE(cell->text(), time_repr(cell->secs));
            if (r > 0)
                QVERIFY(static_cast<const QTableWidgetTimeItem*>(t->item(r - 1, 1))->secs <= cell->secs);
        }
        // The dropped address is cleared so later tests on the shared server are unaffected.
        server.setDroppedAddresses({});
    }

    // With "stop after passing" set, the test starts no further address once that many
    // have passed, and its end says how many were left.
    void speedtestStopsAtEnough()
    {
        prepareLoopbackTest(server.urlTemplate(TlsTestServer::Endpoint::Good));
        // One worker tests the addresses one at a time, so once two have passed no further
        // connection is opened.
        store()->setValue(Settings::kNumWorkers, 1);
        std::unique_ptr<QSettings> prefs(Preferences::open());
        // The stop-after-passing count lives in the Preferences store, which init does not clear,
        // so the test clears it itself at the end.
        prefs->setValue(Preferences::kTestEnough, 2);
        prefs->sync();
        server.resetCounters();
        MainWindow w;
        w.ui->ipList->clear();
        for (int i = 1; i <= 12; ++i)
            w.ui->ipList->addItem(QStringLiteral("127.0.3.%1").arg(i));
        w.ui->btnWait_Test->click();
        QTRY_COMPARE_WITH_TIMEOUT(w.ui->runSummary->text(),
                                  QStringLiteral("测速完成 — 通过 2 个，共测试 2 个。已有 2 "
                                                 "个地址通过，达到设定的数量，其余 10 个地址未测试。"),
                                  20000);
        QCOMPARE(w.ui->resultTable->rowCount(), 2);
        // Exactly two connections reached the server: none of the ten remaining addresses was
        // probed.
        QCOMPARE(server.acceptedTotal(), 2);
        prefs->clear();
    }

    void speedtestOfEmptyList()
    {
        prepareLoopbackTest(server.urlTemplate(TlsTestServer::Endpoint::Good));
        MainWindow w;
        w.ui->ipList->clear();
        w.ui->btnWait_Test->click();
        QVERIFY(w.progressBar);
        // With an empty list the progress maximum is 0, and the summary carries no counts.
        QCOMPARE(w.progressBar->maximum(), 0);
        QTRY_COMPARE(summary(w), QStringLiteral("测速完成"));
        QCOMPARE(w.ui->resultTable->rowCount(), 0);
    }

    void logLineTexts()
    {
        MainWindow w;
        // The bar is set up for two results, so one failure and one success bring it to 2.
        w._init_progessBar(2);
        w._found_unavailable(QStringLiteral("10.0.0.1"), QStringLiteral("Timeout"));
        QCOMPARE(w.logLabel->fullText(), QStringLiteral("IP 10.0.0.1 不可用 [Timeout]"));
        // 0.0424 s is shown as 42ms.
        w._add_result(QStringLiteral("10.0.0.2"), 0.0424);
        QCOMPARE(w.logLabel->fullText(), QStringLiteral("发现可用IP: 10.0.0.2 [42ms]"));
        QCOMPARE(w.progressBar->value(), 2);
    }

    // Addresses come from downloaded lists: what would change how the line reads is shown
    // as an escape, and markup as text.
    void logLineShowsHiddenCharactersEscaped()
    {
        MainWindow w;
        w._init_progessBar(2);
        w._found_unavailable(QStringLiteral("10.0.0.1\u202e\u009b2J"), QStringLiteral("<b>Timeout</b>"));
        // Hidden and control characters appear as backslash escapes, and the markup stays literal
        // text.
        const QString shown = QStringLiteral("IP 10.0.0.1\\u202e\\u009b2J 不可用 [<b>Timeout</b>]");
        QCOMPARE(w.logLabel->fullText(), shown);
        QCOMPARE(w.logLabel->textFormat(), Qt::PlainText);
        w.logLabel->resize(2000, 20);
        // At a wide enough size the shown text equals the full text, with no eliding.
        QCOMPARE(w.logLabel->text(), shown);
    }

    void resultsSortByLatencyNotText()
    {
        MainWindow w;
        // 0.9996 s is shown as 1.00s and 0.9994 s as 999ms. The rows sort by the stored seconds,
        // since as text "1.00s" would come before "50ms".
        w._add_result(QStringLiteral("a"), 0.9996);
        w._add_result(QStringLiteral("b"), 0.9994);
        w._add_result(QStringLiteral("c"), 0.05);
        QCOMPARE(column(w.ui->resultTable, 0),
                 (QStringList{QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("a")}));
        QCOMPARE(column(w.ui->resultTable, 1),
                 (QStringList{QStringLiteral("50ms"), QStringLiteral("999ms"), QStringLiteral("1.00s")}));
        // After the user sorts by address, new rows follow that order.
        w.ui->resultTable->sortItems(0, Qt::DescendingOrder);
        // The table is sorted by address descending, so d lands above c, b and a.
        w._add_result(QStringLiteral("d"), 0.5);
        QCOMPARE(column(w.ui->resultTable, 0).constFirst(), QStringLiteral("d"));
    }

    void elidedLabelFollowsWidth()
    {
        ElidedLabel label;
        label.show();
        const QString text =
            QStringLiteral("发现可用IP: 2001:db8::1234:5678:9abc [123ms] and a long tail of words");
        // At 60 px the text is elided with a trailing ellipsis (U+2026), while fullText keeps the
        // whole string.
        label.resize(60, 20);
        label.setText(text);
        QCOMPARE(label.fullText(), text);
        QVERIFY(label.text().endsWith(QChar(0x2026)));
        const qsizetype shortLen = label.text().size();
        label.resize(2000, 20);
        QCOMPARE(label.text(), text);
        // A middle width shows more than the narrow one and still less than all of the text.
        label.resize(120, 20);
        QVERIFY(label.text().size() > shortLen);
        QVERIFY(label.text().size() < text.size());
        // The Ignored horizontal policy keeps a long text from setting the label's width in the
        // layout.
        QCOMPARE(label.sizePolicy().horizontalPolicy(), QSizePolicy::Ignored);
    }

    // When no address passes, the end of the run says how many were tested, counts the
    // failures by kind with the most common one's message (as the command line's tally
    // gives them) and says what to try for the most common kind. The addresses are
    // loopback ones: a port where nothing listens, a peer that never answers, a server
    // whose certificate names another host.
    void allFailedSummary_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("endpoint"); // -1: a port with no listener
        QTest::addColumn<QStringList>("ips");
        QTest::addColumn<QStringList>("dropped"); // closed right after the accept
        QTest::addColumn<QString>("expected");    // %1: the tally of the failures
        // In Chinese the tally names each kind, the library's kind and message in brackets:
        // %1 is the most common kind's "Kind：message". Empty: the tally as the command
        // line prints it (English).
        QTest::addColumn<QString>("zhTally");

        const QStringList three{QStringLiteral("127.0.3.2"), QStringLiteral("127.0.3.3"),
                                QStringLiteral("127.0.3.4")};
        const QString blockedZh =
            QStringLiteral("测速完成 — 测试了 3 "
                           "个地址，均未通过。失败：%1。这些地址在此网络中被阻断：请导入或扫描其他地址。");
        const QString blockedEn =
            QStringLiteral("Speedtest finished — 3 addresses tested, none passed. Failures: "
                           "%1. These addresses are blocked on this network: import or scan "
                           "others.");
        const QString certZh =
            QStringLiteral("测速完成 — 测试了 %2 个地址，均未通过。失败：%1。证书错误：网络拦截了 TLS，"
                           "或这些地址不为该主机提供服务。可用列表右键菜单中的“调试”查看证书。");
        const QString certEn = QStringLiteral(
            "Speedtest finished — %2 addresses tested, none passed. Failures: %1. Certificate errors: the "
            "network intercepts TLS, or these addresses do not serve the host. See the certificate with "
            "Debug in the list's context menu.");
        const QString responseZh = QStringLiteral(
            "测速完成 — 测试了 3 个地址，均未通过。失败：%1。这些地址有应答，但不是该主机应有的响应："
            "请在设置中检查请求模板。");
        // -1 selects a port from TlsTestServer::unusedPort(), where connections are refused.
        const int refused = -1;
        const int silent = int(TlsTestServer::Endpoint::Silent);
        const int wrongHost = int(TlsTestServer::Endpoint::WrongHost);
        const int hostile = int(TlsTestServer::Endpoint::Hostile);
        // An empty zhTally means the summary carries the command line's English tally as it is.
        const QString english;
        QTest::newRow("refused") << "zh_CN" << refused << three << QStringList() << blockedZh
                                 << QStringLiteral("连接被拒绝 3 个（%1）");
        QTest::newRow("refused, English")
            << "en_US" << refused << three << QStringList() << blockedEn << english;
        QTest::newRow("timeout") << "zh_CN" << silent << three << QStringList() << blockedZh
                                 << QStringLiteral("超时 3 个（%1）");
        QTest::newRow("timeout, English")
            << "en_US" << silent << three << QStringList() << blockedEn << english;
        // arg fills %2 with the count and puts %1 back, so the same string can later take the
        // tally.
        QTest::newRow("certificate") << "zh_CN" << wrongHost << three << QStringList()
                                     << certZh.arg(QStringLiteral("%1"), QStringLiteral("3"))
                                     << QStringLiteral("证书错误 3 个（%1）");
        QTest::newRow("certificate, English")
            << "en_US" << wrongHost << three << QStringList()
            << certEn.arg(QStringLiteral("%1"), QStringLiteral("3")) << english;
        // The most common kind decides the advice; the others follow in the tally.
        QTest::newRow("certificate before a dropped connection")
            << "zh_CN" << wrongHost << three + QStringList{QStringLiteral("127.0.3.5")}
            << QStringList{QStringLiteral("127.0.3.5")}
            << certZh.arg(QStringLiteral("%1"), QStringLiteral("4"))
            << QStringLiteral("证书错误 3 个（%1）、%2 1 个（%3）");
        // The message of the tally is the server's reason phrase: shown with its hidden
        // characters escaped.
        QTest::newRow("a server's reason phrase") << "zh_CN" << hostile << three << QStringList()
                                                  << responseZh << QStringLiteral("HTTP 错误状态 3 个（%1）");
    }

    void allFailedSummary()
    {
        QFETCH(QString, language);
        QFETCH(int, endpoint);
        QFETCH(QStringList, ips);
        QFETCH(QStringList, dropped);
        QFETCH(QString, expected);
        QFETCH(QString, zhTally);
        // A negative endpoint builds a template on an unused port; any other value uses that
        // endpoint's template.
        const QString templ =
            endpoint < 0
                ? QStringLiteral("https://{}:%1/translate_a/element.js").arg(TlsTestServer::unusedPort())
                : server.urlTemplate(TlsTestServer::Endpoint(endpoint));
        prepareLoopbackTest(templ);
        store()->setValue(Settings::kLanguage, language);
        server.setDroppedAddresses(dropped);

        // The tally the command line would print for the same probes.
        const ProbeSettings probe{TlsTestServer::host(), templ, 1.0};
        FailureTally tally;
        for (const QString& ip : ips) {
            // Each address is probed directly with the same settings, building the tally the
            // window is expected to show.
            const ProbeOutcome outcome = probe_once(ip, probe);
            QVERIFY(!isSuccess(outcome));
            tally.add(std::get<ProbeFailure>(outcome));
        }
        // The test relies on the first tally entry being the most common kind, and checks which
        // kind each endpoint yields.
        const QString first = tally.entries().first().kind;
        QCOMPARE(first, endpoint < 0 ? QStringLiteral("ConnectionRefused")
                        : endpoint == int(TlsTestServer::Endpoint::Silent) ? QStringLiteral("Timeout")
                        : endpoint == int(TlsTestServer::Endpoint::Hostile)
                            ? QStringLiteral("HTTPStatusError")
                            : QStringLiteral("CertificateError"));

        MainWindow w;
        w.ui->ipList->clear();
        w.ui->ipList->addItems(ips);
        w.ui->btnWait_Test->click();
        // Waits until the window is no longer busy, at most 20 s.
        QTRY_VERIFY_WITH_TIMEOUT(!w.isBusy(), 20000);
        server.setDroppedAddresses({});
        QCOMPARE(w.ui->resultTable->rowCount(), 0);
        const FailureTally::Entry most = tally.entries().first();
        // The library part is "Kind：message" with a full-width colon and the message passed
        // through visible_text, or the kind alone when the message is empty.
        const QString library = most.message.isEmpty()
                                    ? most.kind
                                    : most.kind + QStringLiteral("：") + visible_text(most.message);
        QString zh = zhTally.arg(library);
        // The second kind, from the dropped connection, varies by system, so its Chinese name is
        // looked up from the kind that occurred.
        if (tally.entries().size() > 1) {
            // How a connection closed right after the accept fails differs by system.
            const QString kind = tally.entries().at(1).kind;
            const QHash<QString, QString> names{
                {QStringLiteral("TLSHandshakeError"), QStringLiteral("TLS 握手失败")},
                {QStringLiteral("ConnectionError"), QStringLiteral("连接出错")}};
            QVERIFY2(names.contains(kind), qPrintable(kind));
            zh = zhTally.arg(library, names.value(kind), kind);
        }
        // expected's %1 takes either the command line's English tally or the Chinese one built
        // above.
        QCOMPARE(summary(w), expected.arg(zhTally.isEmpty() ? visible_text(tally.summary()) : zh));
        // The account goes to the summary panel, so the status bar stays empty.
        QVERIFY(w.ui->statusbar->currentMessage().isEmpty());
    }

    // The Test button stops a running test: the probes under way are cut short at once,
    // whatever the time limit, the rows measured so far stay, and the status says so. Only
    // the addresses that finished before the stop are counted; the others say nothing about
    // the network, so a stopped run gives no advice.
    void stopRunningTest_data()
    {
        QTest::addColumn<int>("endpoint");
        QTest::addColumn<bool>("firstDropped"); // the first address fails at once
        QTest::addColumn<QString>("status");    // a pattern
        // Every peer accepts and never answers.
        QTest::newRow("silent peers")
            << int(TlsTestServer::Endpoint::Silent) << false << QStringLiteral("^测速已停止$");
        // One address answers; the others hold back their response.
        QTest::newRow("one measured, the rest waiting")
            << int(TlsTestServer::Endpoint::Good) << false
            << QStringLiteral("^测速已停止 — 停止前测完 1 个地址（共 18 个），通过 1 个。$");
        // One address failed before the stop; the others were cut short.
        QTest::newRow("one failed, the rest waiting")
            << int(TlsTestServer::Endpoint::Good) << true
            << QStringLiteral("^测速已停止 — 停止前测完 1 个地址（共 18 个），均未通过。失败：[^（]+ 1 "
                              "个（[A-Za-z]+(：[^）]*)?）。$");
    }

    void stopRunningTest()
    {
        QFETCH(int, endpoint);
        QFETCH(bool, firstDropped);
        QFETCH(QString, status);
        prepareLoopbackTest(server.urlTemplate(TlsTestServer::Endpoint(endpoint)));
        // A 10 s limit, far above the 3 s allowed for stopping, shows that the stop does not wait
        // for the probes.
        store()->setValue(Settings::kTimeout, 10.0);
        store()->setValue(Settings::kNumWorkers, 32); // a short warm-up
        server.resetCounters();
        const bool good = endpoint == int(TlsTestServer::Endpoint::Good);
        QStringList ips;
        for (int i = 2; i < 20; ++i) {
            ips.append(QStringLiteral("127.0.4.%1").arg(i));
            if (good && i > 2)
                server.setAddressDelayMs(ips.last(), 15000);
        }
        // The first address is closed right after the accept, so it fails at once.
        if (firstDropped)
            server.setDroppedAddresses({ips.first()});
        MainWindow w;
        w.ui->ipList->clear();
        w.ui->ipList->addItems(ips);
        w.ui->btnWait_Test->click();
        // A QPointer lets the later check pass whether the worker was deleted or only finished.
        QPointer<SpeedtestThread> worker = w.findChild<SpeedtestThread*>();
        QVERIFY(worker);
        // Each branch waits until the first address has a result (or the silent peer has accepted
        // twice) and at least two more probes are under way, so Stop cuts probes short.
        if (firstDropped) {
            QTRY_VERIFY_WITH_TIMEOUT(
                w.logLabel && w.logLabel->fullText().startsWith(QStringLiteral("IP 127.0.4.2 不可用")),
                10000);
            QTRY_VERIFY_WITH_TIMEOUT(server.activeRequests() >= 2, 10000);
        } else if (good) {
            QTRY_COMPARE_WITH_TIMEOUT(w.ui->resultTable->rowCount(), 1, 10000);
            QTRY_VERIFY_WITH_TIMEOUT(server.activeRequests() >= 2, 10000);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(server.accepted(TlsTestServer::Endpoint::Silent) >= 2, 10000);
        }
        QCOMPARE(w.ui->btnWait_Test->text(), QStringLiteral("停止"));
        QVERIFY(w.ui->btnWait_Test->isEnabled());

        QElapsedTimer clock;
        clock.start();
        w.ui->btnWait_Test->click();
        // Right after Stop the button is disabled until the run has wound down.
        QVERIFY(!w.ui->btnWait_Test->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!w.isBusy(), 5000);
        const qint64 ms = clock.elapsed();
        qInfo("the test ended %lld ms after Stop", ms);
        // Far below the 10 s the probes would wait for, with room for a loaded machine.
        QVERIFY2(ms < 3000, qPrintable(QString::number(ms)));
        // The worker is either already deleted or finished.
        QVERIFY(!worker || worker->isFinished());
        QVERIFY2(QRegularExpression(status).match(summary(w)).hasMatch(), qPrintable(summary(w)));
        const bool measured = good && !firstDropped;
        // Only the good first address gives a row; a dropped first address or silent peers give
        // none.
        QCOMPARE(w.ui->resultTable->rowCount(), measured ? 1 : 0);
        if (measured)
            QCOMPARE(w.ui->resultTable->item(0, 0)->text(), QStringLiteral("127.0.4.2"));
        QCOMPARE(w.ui->btnWait_Test->text(), QStringLiteral("测速"));
        QVERIFY(w.ui->btnWait_Test->isEnabled());
        QVERIFY(w.ui->btnWait_Scan->isEnabled());
        QVERIFY(w.findChildren<QProgressBar*>().isEmpty() || !w.progressBar);
        server.setDroppedAddresses({});
        // The delays and dropped address are undone for later tests.
        for (const QString& ip : ips)
            server.setAddressDelayMs(ip, 0);
    }

    // The account of a run stays above the status bar while the user looks through the
    // menus, whose entries send status tips that take the status bar's message (the last
    // one empty, as a menu closes). It goes when the user closes it, or when the next run
    // starts, which ends with an account of its own.
    void runSummaryStaysUntilClosedOrNextRun()
    {
        prepareLoopbackTest(server.urlTemplate(TlsTestServer::Endpoint::Good));
        MainWindow w;
        w.resize(700, 450);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.ui->ipList->clear();
        w.ui->ipList->addItem(QStringLiteral("127.0.6.2"));
        const QString done = QStringLiteral("测速完成 — 通过 1 个，共测试 1 个。");
        w.ui->btnWait_Test->click();
        QTRY_COMPARE_WITH_TIMEOUT(summary(w), done, 20000);
        QVERIFY(w.ui->runSummary->isVisible());

        // Status tips, including an empty one, reach the status bar's message without clearing the
        // summary panel.
        for (const QString& tip : {QStringLiteral("a status tip"), QString()}) {
            QStatusTipEvent event(tip);
            QApplication::sendEvent(&w, &event);
            QCOMPARE(w.ui->statusbar->currentMessage(), tip);
        }
        QMenu* menu = w.ui->optionsMenu;
        menu->popup(w.mapToGlobal(QPoint(20, 20)));
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        // Making each enabled entry active sends its status tip, as hovering would.
        for (QAction* action : menu->actions()) {
            if (!action->isSeparator() && action->isEnabled())
                menu->setActiveAction(action);
        }
        menu->close();
        QTRY_VERIFY(!menu->isVisible());
        QCOMPARE(summary(w), done);
        QVERIFY(w.ui->runSummary->isVisible());
        // The panel sits between the lists and the status bar, across the window.
        QVERIFY(w.ui->runSummary->geometry().bottom() <= w.ui->centralwidget->height());
        QVERIFY(w.ui->runSummary->width() > w.ui->resultTable->width());

        // The panel's close button empties the text and hides the panel.
        w.ui->runSummary->closeButton()->click();
        QVERIFY(summary(w).isEmpty());
        QVERIFY(!w.ui->runSummary->isVisible());

        // The next run takes the old account away as it starts.
        w.ui->btnWait_Test->click();
        // Right after the click the run is testing and the old account is already gone.
        QVERIFY(w.isTesting());
        QVERIFY(summary(w).isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(summary(w), done, 20000);
    }

    // A long message (the account of a failed run) wraps onto more lines of the status
    // bar instead of ending at the window's edge; a short one takes one line again.
    void longStatusMessagesWrap()
    {
        MainWindow w;
        w.resize(600, 400);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QStatusBar* bar = w.ui->statusbar;
        bar->showMessage(QStringLiteral("short"));
        QTRY_VERIFY(bar->height() > 0);
        // The one-line height, measured once the bar is laid out, is the baseline for the checks
        // below.
        const int oneLine = bar->height();
        const int lineSpacing = bar->fontMetrics().lineSpacing();
        bar->showMessage(QStringLiteral("word ").repeated(60).trimmed());
        // Sixty words cannot fit one line at 600 px, so the bar grows by at least one line
        // spacing.
        QTRY_VERIFY2(bar->height() >= oneLine + lineSpacing, qPrintable(QString::number(bar->height())));
        // No more than four lines, however long.
        bar->showMessage(QStringLiteral("word ").repeated(2000).trimmed());
        // Two thousand words give at least two extra lines, capped by the bound checked next.
        QTRY_VERIFY(bar->height() >= oneLine + 2 * lineSpacing);
        QVERIFY(bar->height() <= oneLine + 4 * lineSpacing);
        bar->showMessage(QStringLiteral("short"));
        // A short message brings the bar back to exactly its one-line height.
        QTRY_COMPARE(bar->height(), oneLine);
    }

    // Closing does not wait for the probes under way, whatever the time limit.
    void closingDuringTestStopsWorker()
    {
        prepareLoopbackTest(server.urlTemplate(TlsTestServer::Endpoint::Silent));
        store()->setValue(Settings::kTimeout, 10.0);
        server.resetCounters();
        QElapsedTimer clock;
        QPointer<SpeedtestThread> worker;
        {
            MainWindow w;
            w.show();
            w.ui->ipList->clear();
            // 38 addresses on the silent endpoint, none of which ever answers.
            for (int i = 2; i < 40; ++i)
                w.ui->ipList->addItem(QStringLiteral("127.0.1.%1").arg(i));
            w.ui->btnWait_Test->click();
            worker = w.findChild<SpeedtestThread*>();
            QVERIFY(worker);
            QTRY_VERIFY(worker->isRunning());
            // The warm-up has several probes waiting on the silent peer.
            QTRY_VERIFY_WITH_TIMEOUT(server.accepted(TlsTestServer::Endpoint::Silent) >= 2, 10000);
            clock.start();
            w.close();
            const qint64 ms = clock.elapsed();
            qInfo("the window closed %lld ms after close() during a speed test", ms);
            // close() must return within 1.5 s despite the 10 s limit, with the worker already
            // finished.
            QVERIFY2(ms < 1500, qPrintable(QString::number(ms)));
            QVERIFY(worker->isFinished());
        }
        // Once the window is destroyed the QPointer is null, so the worker was deleted along with
        // its owner.
        QVERIFY(!worker);
    }

    // A list line holding a NUL is one address text as a whole: dropped on the window and
    // speed-tested, it fails without a connection instead of passing as its head.
    void droppedLineWithNulIsNotProbed()
    {
        prepareLoopbackTest(server.urlTemplate(TlsTestServer::Endpoint::Good));
        server.resetCounters();
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("ips.txt"));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArrayLiteral("127.0.0.1\0evil\n127.0.0.2\n"));
        }
        MainWindow w;
        auto* mime = new QMimeData;
        // The dropped text is a file URL; the window reads the file's lines into the list.
        mime->setText(QUrl::fromLocalFile(path).toString());
        QDropEvent drop(QPointF(20, 20), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        // The cast reaches QObject::event, which is public, since the widget's event override is
        // protected.
        static_cast<QObject*>(&w)->event(&drop);
        delete mime;
        QCOMPARE(w.ui->ipList->count(), 2);
        // The first entry keeps all 14 characters, the NUL included, rather than stopping at it.
        QCOMPARE(w.ui->ipList->item(0)->text(), QString::fromUtf8("127.0.0.1\0evil", 14));

        w.ui->btnWait_Test->click();
        QTRY_COMPARE_WITH_TIMEOUT(summary(w), QStringLiteral("测速完成 — 通过 1 个，共测试 2 个。"), 20000);
        QCOMPARE(column(w.ui->resultTable, 0), QStringList{QStringLiteral("127.0.0.2")});
        // Only one connection was accepted: the line with the NUL was never connected.
        QCOMPARE(server.acceptedTotal(), 1);
    }
};

int main(int argc, char* argv[])
{
    // A Chinese system locale, so the first-start defaults are the source language.
    qputenv("LC_ALL", "zh_CN.UTF-8");
    QApplication app(argc, argv);
    TestMainWindow test;
    // Records this source's path so QFINDTESTDATA can find test data relative to it.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_mainwindow.moc"
