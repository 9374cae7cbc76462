/*
 * Tests the scan dialog (dlgScan) and the IP range editor (dlgEditRange). It covers their forms,
 * limits and defaults, the Edit button's caption, which counts the enabled ranges over all ranges,
 * their English texts, and how the editor's table maps onto get_ranges(). It also checks that
 * dlgScan::ip_ranges takes the editor's list only when the editor is accepted. Widgets are found
 * by object name with child<>. Modal dialogs are driven through onNextModal callbacks; each test
 * then dereferences the returned handle to require that its callback ran. cleanup() cancels any
 * modal watchers and removes the translator after each test.
 */
#include "GuiTestEnv.h"
#include "MainWindow.h"
#include "ModalHelper.h"
#include "TestEnv.h"
#include "dlgEditRange.h"
#include "dlgScan.h"
#include "settings/constants.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QtTest>

// Declaring the metatype lets ScanRangeList be used as a QTest data column and passed through
// QFETCH and QTEST.
Q_DECLARE_METATYPE(ScanRangeList)

namespace {

// Three entries, two of them enabled, so the caption reads "(2/3)". The leading space in the
// second range, its empty note and the IPv6 third entry let the tests check that texts come back
// unchanged. Each call returns a new list, so a test can change its copy freely.
ScanRangeList someRanges()
{
    return {{true, QStringLiteral("127.1.0.0/24"), QStringLiteral("first")},
            {false, QStringLiteral(" 142.250.0.1/15"), QString()},
            {true, QStringLiteral("::1"), QStringLiteral("v6 note")}};
}

} // namespace

class TestDlgScan : public QObject
{
    Q_OBJECT

private slots:
    // Runs once; every test here depends on initGuiTest() succeeding.
    void initTestCase() { QVERIFY(initGuiTest()); }

    void cleanup()
    {
        cancelModalWatchers();
        QCoreApplication::removeTranslator(MainWindow::translator());
    }

    // The dialog is built with the default ranges. The caption "(1/11)" shows that one of the
    // eleven default ranges is enabled, in the same enabled/total form as the "two of three" row
    // below.
    void scanDialogForm()
    {
        dlgScan dlg(nullptr, DefaultConfig().scan_ranges);
        QCOMPARE(dlg.objectName(), QStringLiteral("Dialog"));
        QCOMPARE(dlg.size(), QSize(228, 187));
        QCOMPARE(dlg.windowTitle(), QStringLiteral("扫描设置"));
        QCOMPARE(child<QLabel>(&dlg, "labMaxIP_1")->text(), QStringLiteral("扫描出"));
        QCOMPARE(child<QLabel>(&dlg, "labMaxIP_2")->text(), QStringLiteral("条IP后停止扫描"));
        QCOMPARE(child<QLabel>(&dlg, "labThreads")->text(), QStringLiteral("最大并发数："));
        QCOMPARE(child<QLabel>(&dlg, "labTimeout")->text(), QStringLiteral("响应时间上限："));
        QCOMPARE(child<QLabel>(&dlg, "labTimeout_2")->text(), QStringLiteral("s"));
        QCOMPARE(child<QLabel>(&dlg, "labScanRanges")->text(), QStringLiteral("扫描 IP 段："));
        QCOMPARE(child<QCheckBox>(&dlg, "chkBox_randomizeScan")->text(), QStringLiteral("随机化扫描"));
        QCOMPARE(child<QCheckBox>(&dlg, "chkBox_randomizeScan")->toolTip(),
                 QStringLiteral("以随机的顺序执行扫描。"));
        QCOMPARE(child<QCheckBox>(&dlg, "chkBox_autoTest")->text(), QStringLiteral("完成后自动测速"));
        QCOMPARE(child<QDialogButtonBox>(&dlg, "buttonBox")->button(QDialogButtonBox::Ok)->text(),
                 QStringLiteral("扫描"));
        QCOMPARE(child<QDialogButtonBox>(&dlg, "buttonBox")->button(QDialogButtonBox::Cancel)->text(),
                 QStringLiteral("取消"));
        QCOMPARE(child<QPushButton>(&dlg, "btnEditRanges")->text(), QStringLiteral("编辑... (1/11)"));

        // Limits and starting values of the three inputs: 1 to 1000 IPs (35 by default), and a
        // timeout of 1 to 10 seconds in steps of 0.5 with two decimals (1.5 by default).
        QCOMPARE(child<QSpinBox>(&dlg, "spinBox_MaxIP")->minimum(), 1);
        QCOMPARE(child<QSpinBox>(&dlg, "spinBox_MaxIP")->maximum(), 1000);
        QCOMPARE(child<QSpinBox>(&dlg, "spinBox_MaxIP")->value(), 35);
        QCOMPARE(child<QDoubleSpinBox>(&dlg, "spinBox_timeout")->minimum(), 1.0);
        QCOMPARE(child<QDoubleSpinBox>(&dlg, "spinBox_timeout")->maximum(), 10.0);
        QCOMPARE(child<QDoubleSpinBox>(&dlg, "spinBox_timeout")->singleStep(), 0.5);
        QCOMPARE(child<QDoubleSpinBox>(&dlg, "spinBox_timeout")->decimals(), 2);
        QCOMPARE(child<QDoubleSpinBox>(&dlg, "spinBox_timeout")->value(), 1.5);
        QVERIFY(child<QDoubleSpinBox>(&dlg, "spinBox_timeout")->suffix().isEmpty());
        QVERIFY(!child<QCheckBox>(&dlg, "chkBox_randomizeScan")->isChecked());
        QVERIFY(child<QCheckBox>(&dlg, "chkBox_autoTest")->isChecked());

        // The thread choices are a fixed, non-editable list of twelve counts. Index 7 is "128",
        // the starting choice.
        QComboBox* threads = child<QComboBox>(&dlg, "comboBox_threads");
        QVERIFY(!threads->isEditable());
        QStringList items;
        for (int i = 0; i < threads->count(); ++i)
            items << threads->itemText(i);
        QCOMPARE(items, QStringLiteral("1 2 4 8 16 32 64 128 256 512 768 1024").split(u' '));
        QCOMPARE(threads->currentIndex(), 7);
        QCOMPARE(threads->currentText(), QStringLiteral("128"));

        for (QWidget* w :
             {static_cast<QWidget*>(child<QSpinBox>(&dlg, "spinBox_MaxIP")), static_cast<QWidget*>(threads),
              static_cast<QWidget*>(child<QDoubleSpinBox>(&dlg, "spinBox_timeout"))}) {
            // All three inputs grow to the available width but keep a fixed height.
            QCOMPARE(w->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
            QCOMPARE(w->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
        }
        // Values outside the ranges are pulled back in.
        child<QSpinBox>(&dlg, "spinBox_MaxIP")->setValue(5000);
        // setValue clamps out-of-range values to the nearest bound: 5000 becomes 1000, and a
        // timeout of 0.2 becomes 1.0.
        QCOMPARE(child<QSpinBox>(&dlg, "spinBox_MaxIP")->value(), 1000);
        child<QDoubleSpinBox>(&dlg, "spinBox_timeout")->setValue(0.2);
        QCOMPARE(child<QDoubleSpinBox>(&dlg, "spinBox_timeout")->value(), 1.0);

        // The scan's pace: gentle by default, 0 for no limit, with a tooltip that says why.
        QSpinBox* rate = child<QSpinBox>(&dlg, "spinBox_rate");
        // The rate spin box defaults to 10 and accepts 0 to 10000. At 10 its text includes the
        // per-second suffix. At 0, its minimum, the special-value text replaces the number.
        QCOMPARE(child<QLabel>(&dlg, "labRate")->text(), QStringLiteral("新建连接速率："));
        QCOMPARE(rate->value(), 10);
        QCOMPARE(rate->minimum(), 0);
        QCOMPARE(rate->maximum(), 10000);
        QCOMPARE(rate->text(), QStringLiteral("10 个/秒"));
        QVERIFY(rate->toolTip().contains(QStringLiteral("网络扫描")));
        rate->setValue(0);
        QCOMPARE(rate->text(), QStringLiteral("不限"));
    }

    // The caption counts enabled entries over all entries. An empty list gives "(0/0)", and all
    // three of someRanges() disabled gives "(0/3)".
    void rangeCountCaption_data()
    {
        QTest::addColumn<ScanRangeList>("ranges");
        QTest::addColumn<QString>("caption");
        QTest::newRow("defaults") << DefaultConfig().scan_ranges << QStringLiteral("编辑... (1/11)");
        QTest::newRow("empty") << ScanRangeList() << QStringLiteral("编辑... (0/0)");
        ScanRangeList off = someRanges();
        for (ScanRangeEntry& e : off)
            e.enabled = false;
        QTest::newRow("all disabled") << off << QStringLiteral("编辑... (0/3)");
        QTest::newRow("two of three") << someRanges() << QStringLiteral("编辑... (2/3)");
    }

    void rangeCountCaption()
    {
        QFETCH(ScanRangeList, ranges);
        dlgScan dlg(nullptr, ranges);
        // Besides the caption, the dialog must keep the list it was given, unchanged, in
        // ip_ranges.
        QTEST(child<QPushButton>(&dlg, "btnEditRanges")->text(), "caption");
        QCOMPARE(dlg.ip_ranges, ranges);
    }

    void englishTexts()
    {
        // The test is skipped when translate() returns the Chinese source text unchanged, which is
        // what Qt does when the installed catalogue has no entry for that text.
        QCoreApplication::installTranslator(MainWindow::translator());
        if (QCoreApplication::translate("dlgScan", "编辑...") == u"编辑...")
            QSKIP("the English catalogue has no entries for the scan dialogs yet");
        dlgScan dlg(nullptr, DefaultConfig().scan_ranges);
        QCOMPARE(child<QPushButton>(&dlg, "btnEditRanges")->text(), QStringLiteral("Edit... (1/11)"));
        QCOMPARE(dlg.windowTitle(), QStringLiteral("Scan"));
        QCOMPARE(child<QDialogButtonBox>(&dlg, "buttonBox")->button(QDialogButtonBox::Ok)->text(),
                 QStringLiteral("Scan"));
        QCOMPARE(child<QDialogButtonBox>(&dlg, "buttonBox")->button(QDialogButtonBox::Cancel)->text(),
                 QStringLiteral("Cancel"));
        // Index 11 is the last of the twelve thread counts; numbers read the same in both
        // languages.
        QCOMPARE(child<QComboBox>(&dlg, "comboBox_threads")->itemText(11), QStringLiteral("1024"));
        QCOMPARE(child<QLabel>(&dlg, "labRate")->text(), QStringLiteral("New connections:"));
        QCOMPARE(child<QSpinBox>(&dlg, "spinBox_rate")->text(), QStringLiteral("10 /s"));
        // An editor built with an empty list is enough to check its translated title, button and
        // header texts.
        dlgEditRange editor(nullptr, {});
        QCOMPARE(editor.windowTitle(), QStringLiteral("IP range editor"));
        QCOMPARE(child<QDialogButtonBox>(&editor, "buttonBox")->button(QDialogButtonBox::Ok)->text(),
                 QStringLiteral("Update"));
        QCOMPARE(child<QTableWidget>(&editor, "rangesTable")->horizontalHeaderItem(0)->text(),
                 QStringLiteral("IP range"));
        QCOMPARE(child<QTableWidget>(&editor, "rangesTable")->horizontalHeaderItem(1)->text(),
                 QStringLiteral("Note"));
    }

    void editorForm()
    {
        dlgEditRange dlg(nullptr, someRanges());
        QCOMPARE(dlg.objectName(), QStringLiteral("Dialog"));
        QCOMPARE(dlg.size(), QSize(370, 412));
        QCOMPARE(dlg.windowTitle(), QStringLiteral("编辑 IP 段"));
        QCOMPARE(child<QGroupBox>(&dlg, "groupBox_edit")->title(), QStringLiteral("编辑"));
        QCOMPARE(child<QPushButton>(&dlg, "btnAdd")->text(), QStringLiteral("添加"));
        QCOMPARE(child<QPushButton>(&dlg, "btnRemove")->text(), QStringLiteral("删除"));
        QCOMPARE(child<QPushButton>(&dlg, "btnReset")->text(), QStringLiteral("重置"));
        QCOMPARE(child<QPushButton>(&dlg, "btnClear")->text(), QStringLiteral("清空"));
        QCOMPARE(child<QDialogButtonBox>(&dlg, "buttonBox")->button(QDialogButtonBox::Ok)->text(),
                 QStringLiteral("更新"));
        QCOMPARE(child<QDialogButtonBox>(&dlg, "buttonBox")->button(QDialogButtonBox::Cancel)->text(),
                 QStringLiteral("取消"));

        QTableWidget* table = child<QTableWidget>(&dlg, "rangesTable");
        QCOMPARE(table->columnCount(), 2);
        QVERIFY(!table->showGrid());
        QCOMPARE(table->horizontalHeaderItem(0)->text(), QStringLiteral("IP 段"));
        QCOMPARE(table->horizontalHeaderItem(1)->text(), QStringLiteral("备注"));
        QCOMPARE(table->horizontalHeader()->sectionResizeMode(0), QHeaderView::Stretch);
        QCOMPARE(table->horizontalHeader()->sectionResizeMode(1), QHeaderView::Stretch);

        // Only the range cells carry a check box; texts come back exactly as given.
        QCOMPARE(table->rowCount(), 3);
        // Row 1 of someRanges() is disabled, so its range cell is unchecked. A note cell such as
        // (0,1) has no check-state data at all.
        QCOMPARE(table->item(1, 0)->checkState(), Qt::Unchecked);
        QVERIFY(!table->item(0, 1)->data(Qt::CheckStateRole).isValid());
        QVERIFY(table->item(0, 0)->flags() & Qt::ItemIsEditable);
        QVERIFY(table->item(0, 0)->flags() & Qt::ItemIsUserCheckable);
        // get_ranges() gives back the entries exactly as given, including the leading space in row
        // 1's range and its empty note.
        QCOMPARE(dlg.get_ranges(), someRanges());

        // Edits through the table reach get_ranges().
        table->item(0, 0)->setCheckState(Qt::Unchecked);
        // Unchecking row 0 and typing a note with a trailing space into row 2 shows that
        // get_ranges() reads the table as it is when called, with no trimming.
        table->item(2, 1)->setText(QStringLiteral("edited "));
        ScanRangeList want = someRanges();
        want[0].enabled = false;
        want[2].note = QStringLiteral("edited ");
        QCOMPARE(dlg.get_ranges(), want);
    }

    void editorButtons()
    {
        // The dialog is shown so the table can open an editor widget when Add starts editing.
        dlgEditRange dlg(nullptr, someRanges());
        dlg.show();
        QTableWidget* table = child<QTableWidget>(&dlg, "rangesTable");

        // Remove without a current row does nothing.
        table->setCurrentCell(-1, -1);
        // setCurrentCell(-1, -1) leaves no current row, so Remove has no row to act on.
        child<QPushButton>(&dlg, "btnRemove")->click();
        QCOMPARE(table->rowCount(), 3);

        // Remove acts on the current row (row 1 here); the current column does not matter.
        table->setCurrentCell(1, 1);
        child<QPushButton>(&dlg, "btnRemove")->click();
        ScanRangeList want = someRanges();
        want.removeAt(1);
        QCOMPARE(dlg.get_ranges(), want);

        // Add appends an enabled, empty entry and starts editing its range cell.
        child<QPushButton>(&dlg, "btnAdd")->click();
        // Two rows are left after the removal, so Add makes the third row, index 2, and the
        // current cell moves to its range column.
        QCOMPARE(table->rowCount(), 3);
        QCOMPARE(table->currentRow(), 2);
        QCOMPARE(table->currentColumn(), 0);
        want.append({true, QString(), QString()});
        QCOMPARE(dlg.get_ranges(), want);
        // While a cell is being edited, indexWidget() returns its editor; a QLineEdit at (2, 0)
        // shows that Add opened editing on the new range cell.
        auto* editor = qobject_cast<QLineEdit*>(table->indexWidget(table->model()->index(2, 0)));
        QVERIFY(editor);
        QTest::keyClicks(editor, QStringLiteral("127.9.0.0/16"));
        // Return commits the typed text. QTRY_COMPARE keeps polling the event loop until
        // get_ranges() shows the committed value.
        QTest::keyClick(editor, Qt::Key_Return);
        want.last().range = QStringLiteral("127.9.0.0/16");
        QTRY_COMPARE(dlg.get_ranges(), want);

        // Reset discards all edits and fills the table with the default scan ranges.
        child<QPushButton>(&dlg, "btnReset")->click();
        QCOMPARE(dlg.get_ranges(), DefaultConfig().scan_ranges);

        child<QPushButton>(&dlg, "btnClear")->click();
        QCOMPARE(table->rowCount(), 0);
        QCOMPARE(dlg.get_ranges(), ScanRangeList());

        // Reset after Clear refills every default row.
        child<QPushButton>(&dlg, "btnReset")->click();
        // Reset works from an empty table too, and refills all the default rows.
        QCOMPARE(dlg.get_ranges(), DefaultConfig().scan_ranges);
    }

    // IPv6 ranges are wider than half of the form's width; the dialog grows so that the
    // range column still shows them whole.
    void longestRangeFits()
    {
        // Run with the default ranges, which include the IPv6 entries, on an exposed window so the
        // header has real section sizes.
        dlgEditRange dlg(nullptr, DefaultConfig().scan_ranges);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        auto* table = child<QTableWidget>(&dlg, "rangesTable");
        // sizeHintForColumn() is protected in QTableView but public in QAbstractItemView, so it is
        // called through a base-class pointer.
        const QAbstractItemView* view = table;
        // The section sizes settle only after layout, hence QTRY_VERIFY. Both columns stretch, so
        // they stay equal, and word wrap is off, so the range must fit on one line.
        QTRY_VERIFY(table->horizontalHeader()->sectionSize(0) >= view->sizeHintForColumn(0));
        QCOMPARE(table->horizontalHeader()->sectionSize(0), table->horizontalHeader()->sectionSize(1));
        QVERIFY(!table->wordWrap());
    }

    void emptyEditor()
    {
        // An empty list gives an empty table, and get_ranges() returns an empty list, not a
        // default one.
        dlgEditRange dlg(nullptr, {});
        QCOMPARE(child<QTableWidget>(&dlg, "rangesTable")->rowCount(), 0);
        QCOMPARE(dlg.get_ranges(), ScanRangeList());
    }

    // The scan dialog takes the editor's list only when the editor is accepted.
    void editThroughScanDialog_data()
    {
        // Each row names an editor button, whether the editor is accepted, and the list and
        // caption dlgScan must then hold. A rejected editor leaves someRanges() and "(2/3)" as
        // they were. Add, when accepted, appends an enabled empty entry, giving "(3/4)".
        QTest::addColumn<QString>("editorAction");
        QTest::addColumn<bool>("accept");
        QTest::addColumn<ScanRangeList>("want");
        QTest::addColumn<QString>("caption");
        QTest::newRow("reset, accepted")
            << "reset" << true << DefaultConfig().scan_ranges << QStringLiteral("编辑... (1/11)");
        QTest::newRow("clear, accepted")
            << "clear" << true << ScanRangeList() << QStringLiteral("编辑... (0/0)");
        QTest::newRow("reset, rejected")
            << "reset" << false << someRanges() << QStringLiteral("编辑... (2/3)");
        QTest::newRow("clear, rejected")
            << "clear" << false << someRanges() << QStringLiteral("编辑... (2/3)");
        ScanRangeList added = someRanges();
        added.append({true, QString(), QString()});
        QTest::newRow("add, accepted") << "add" << true << added << QStringLiteral("编辑... (3/4)");
    }

    void editThroughScanDialog()
    {
        QFETCH(QString, editorAction);
        QFETCH(bool, accept);
        dlgScan dlg(nullptr, someRanges());
        dlg.show();
        // Inside the callback, the editor must have dlgScan as its parent and must start from the
        // scan dialog's current list.
        auto ran = onNextModal<dlgEditRange>([&](dlgEditRange* editor) {
            QCOMPARE(editor->parent(), &dlg);
            QCOMPARE(editor->get_ranges(), someRanges());
            if (editorAction == u"reset")
                child<QPushButton>(editor, "btnReset")->click();
            else if (editorAction == u"clear")
                child<QPushButton>(editor, "btnClear")->click();
            else
                child<QPushButton>(editor, "btnAdd")->click();
            if (accept)
                child<QDialogButtonBox>(editor, "buttonBox")->button(QDialogButtonBox::Ok)->click();
            else
                child<QDialogButtonBox>(editor, "buttonBox")->button(QDialogButtonBox::Cancel)->click();
        });
        // Clicking Edit opens the editor modally. The click returns only after the callback has
        // pressed OK or Cancel, so ran can be checked right after.
        child<QPushButton>(&dlg, "btnEditRanges")->click();
        QVERIFY(*ran);
        QTEST(dlg.ip_ranges, "want");
        QTEST(child<QPushButton>(&dlg, "btnEditRanges")->text(), "caption");
    }

    void scanDialogAcceptAndReject()
    {
        // Both outcomes run in one test, each with a new dialog. exec() blocks until the callback
        // clicks the chosen button, and its result must match that button.
        for (const bool accept : {true, false}) {
            dlgScan dlg(nullptr, someRanges());
            auto ran = onNextModal<dlgScan>([accept](dlgScan* d) {
                child<QDialogButtonBox>(d, "buttonBox")
                    ->button(accept ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)
                    ->click();
            });
            QCOMPARE(dlg.exec(), accept ? int(QDialog::Accepted) : int(QDialog::Rejected));
            QVERIFY(*ran);
        }
    }
};

QTEST_MAIN(TestDlgScan)
#include "tst_dlgscan.moc"
