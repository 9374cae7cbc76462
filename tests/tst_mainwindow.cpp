#include "MainWindow.h"
#include "ui_MainWindow.h"

#include "Settings.h"
#include "TestEnv.h"
#include "constants.h"

#include <QAction>
#include <QApplication>
#include <QFont>
#include <QHeaderView>
#include <QListWidget>
#include <QMenu>
#include <QStatusBar>
#include <QStyle>
#include <QStyleFactory>
#include <QTableWidget>
#include <QtTest>

#include <memory>

class TestMainWindow : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QSettings> store() { return std::unique_ptr<QSettings>(Settings::openStore()); }

    void writeAllDefaults()
    {
        auto s = store();
        Settings::writeDefaults(*s, QApplication::style()->objectName(), QVariant::fromValue(QApplication::font()));
    }

private slots:
    void initTestCase()
    {
        Q_INIT_RESOURCE(res);
        QVERIFY(MainWindow::setupClass());
        QTest::failOnWarning(QRegularExpression(QStringLiteral("connectSlotsByName|No matching signal")));
    }

    void init() { store()->clear(); }

    void builtinListFillsCandidates()
    {
        MainWindow w;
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
        QCOMPARE(QSet<QString>(s->allKeys().cbegin(), s->allKeys().cend()),
                 QSet<QString>(Settings::allKeys().cbegin(), Settings::allKeys().cend()));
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
        QCOMPARE(s->value(Settings::kFont).typeId(), QMetaType::QFont);
        QCOMPARE(s->value(Settings::kFont).value<QFont>().pointSize(), 13);
        const QVariantList ranges = s->value(Settings::kScanRanges).toList();
        QCOMPARE(ranges.size(), 11);
        QCOMPARE(ranges.at(0).toList().at(0).typeId(), QMetaType::Bool);
        QCOMPARE(Settings::scanRanges(*s), DefaultConfig().scan_ranges);
        QCOMPARE(Settings::timeout(*s), 1.5);
        QCOMPARE(Settings::numWorkers(*s), 96);
        QCOMPARE(Settings::repeat(*s), 3);
    }

    void defaultScanRanges()
    {
        const ScanRangeList& r = DefaultConfig().scan_ranges;
        QCOMPARE(r.size(), 11);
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
        QTest::newRow("zero and negative") << QVariant(0) << QVariant(0.0) << QVariant(-3) << 1 << 0.5 << 1;
        QTest::newRow("too large") << QVariant(5000) << QVariant(99.0) << QVariant(11) << 256 << 10.0 << 10;
        QTest::newRow("text numbers") << QVariant(QStringLiteral("12")) << QVariant(QStringLiteral("2.5"))
                                      << QVariant(QStringLiteral("2")) << 12 << 2.5 << 2;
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
        QTest::newRow("zh_CN") << "zh_CN" << "zh_CN";
        QTest::newRow("zh_TW") << "zh_TW" << "zh_CN";
        QTest::newRow("zh_HK") << "zh_HK" << "zh_CN";
        QTest::newRow("en_GB") << "en_GB" << "en_US";
        QTest::newRow("de_DE") << "de_DE" << "en_US";
        QTest::newRow("C") << "C" << "en_US";
    }

    void defaultLanguage()
    {
        QFETCH(QString, locale);
        QTEST(defaultLanguageFor(locale), "language");
    }

    void storedEnglishShowsFromFirstAppearance()
    {
        writeAllDefaults();
        store()->setValue(Settings::kLanguage, QStringLiteral("en_US"));
        MainWindow w;
        QCOMPARE(w.ui->btnWait_Test->text(), QStringLiteral("Test"));
        QCOMPARE(w.ui->resultTable->horizontalHeaderItem(1)->text(), QStringLiteral("Response time"));
        const QList<QAction*> entries = w.findChildren<QMenu*>().constFirst()->actions();
        QCOMPARE(entries.at(0)->text(), QStringLiteral("Remove"));
        QCOMPARE(entries.at(3)->text(), QStringLiteral("Debug"));
        QVERIFY(entries.at(0)->font().bold());
        store()->setValue(Settings::kLanguage, QStringLiteral("zh_CN"));
        w._update_ui();
        QCOMPARE(w.ui->btnWait_Test->text(), QStringLiteral("测速"));
    }

    void resetKeepsStyleAndLists()
    {
        MainWindow w;
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QFont big = w.default_font;
        big.setPointSize(big.pointSize() + 7);
        store()->setValue(Settings::kFont, QVariant::fromValue(big));
        w._update_ui();
        QCOMPARE(QApplication::font().pointSize(), big.pointSize());

        w.ui->ipList->clear();
        w.ui->ipList->addItem(QStringLiteral("127.0.0.1"));
        w.ui->resultTable->setRowCount(1);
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
        store()->setValue(Settings::kStyle, QStringLiteral("no-such-style"));
        const QString before = QApplication::style()->objectName();
        MainWindow w;
        QCOMPARE(QApplication::style()->objectName(), before);
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
