/*
 * Checks the import dialog: its starting choices, where its check boxes sit, its texts in Chinese
 * and in English, which fields each source enables, and what OK and Cancel return. Each test
 * builds a fresh dlgImport under a throwaway parent and finds its widgets by object name through
 * part(). The texts test installs MainWindow::translator() for its English row, and cleanup()
 * removes it so later tests see the untranslated texts again. init() makes any warning about
 * automatic slot connection fail the running test.
 */
#include "MainWindow.h"
#include "TestEnv.h"
#include "dlgImport.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QTranslator>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// Finds a child of the dialog by object name. qFatal stops the whole run with the missing name, so
// a renamed widget is reported clearly instead of failing later on a null pointer.
template <typename T> T* part(QWidget* dialog, const char* name)
{
    T* w = dialog->findChild<T*>(QLatin1String(name));
    if (!w)
        qFatal("no %s in the dialog", name);
    return w;
}

// The five online-service check boxes, for loops that need every box in the same state; read row
// by row they follow the grid order checked in initialState().
const char* const kBoxes[] = {"chkBox_off4", "chkBox_ext4", "chkBox_ext6", "chkBox_full4", "chkBox_full6"};

} // namespace

class TestDlgImport : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before all tests. The settings are isolated and the resource file named res is
    // registered, and MainWindow::setupClass() must succeed before any dialog or translator is
    // used.
    void initTestCase()
    {
        isolateSettings();
        Q_INIT_RESOURCE(res);
        QVERIFY(MainWindow::setupClass());
    }

    // Runs before each test. A warning matching either pattern fails that test, so an on_* slot in
    // the dialog that no widget signal matches is caught here rather than ignored.
    void init() { QTest::failOnWarning(QRegularExpression(u"connectSlotsByName|No matching signal"_s)); }
    // Runs after each test. It removes the translator that texts() may have installed; the tests
    // that never installed it are unaffected.
    void cleanup() { QCoreApplication::removeTranslator(MainWindow::translator()); }

    void initialState()
    {
        QWidget parent;
        dlgImport dlg(&parent);
        // The parent passed to the constructor must become the dialog's parent widget.
        QCOMPARE(dlg.parentWidget(), &parent);
        QCOMPARE(dlg.objectName(), u"Dialog"_s);
        QCOMPARE(dlg.size(), QSize(266, 326));
        QCOMPARE(dlg.windowTitle(), u"导入选项"_s);

        // The mode and source radio buttons form two groups, and each group has its own default:
        // Append for the mode, Online for the source.
        QVERIFY(part<QRadioButton>(&dlg, "radioAppend")->isChecked());
        QVERIFY(!part<QRadioButton>(&dlg, "radioReplace")->isChecked());
        QVERIFY(part<QRadioButton>(&dlg, "radioOnline")->isChecked());
        for (const char* name : {"radioLocalFile", "radioSingleIP", "radioCustomURL"})
            QVERIFY2(!part<QRadioButton>(&dlg, name)->isChecked(), name);
        // Both line edits start disabled and empty, because neither the single-IP source nor the
        // custom-URL source is the default.
        QVERIFY(!part<QLineEdit>(&dlg, "singleIPEdit")->isEnabled());
        QVERIFY(!part<QLineEdit>(&dlg, "customURLEdit")->isEnabled());
        QVERIFY(part<QLineEdit>(&dlg, "singleIPEdit")->text().isEmpty());
        QVERIFY(part<QLineEdit>(&dlg, "customURLEdit")->text().isEmpty());
        // Online is the default source, so all five boxes start enabled; only chkBox_off4 starts
        // ticked.
        for (const char* name : kBoxes) {
            QCheckBox* box = part<QCheckBox>(&dlg, name);
            QVERIFY2(box->isEnabled(), name);
            QCOMPARE(box->isChecked(), qstrcmp(name, "chkBox_off4") == 0);
        }

        // The check boxes sit in a grid indented under the online choice.
        auto* grid = dlg.findChild<QGridLayout*>();
        // findChild without a name returns the first QGridLayout found, which this test takes to
        // be the one holding the check boxes.
        QVERIFY(grid);
        // The left margin of 30 is what indents the grid under the Online choice.
        QCOMPARE(grid->contentsMargins().left(), 30);
        const QList<QPair<const char*, QPair<int, int>>> cells{{"chkBox_off4", {0, 0}},
                                                               {"chkBox_ext4", {1, 0}},
                                                               {"chkBox_ext6", {1, 1}},
                                                               {"chkBox_full4", {2, 0}},
                                                               {"chkBox_full6", {2, 1}}};
        for (const auto& [name, cell] : cells) {
            // The outputs start at -1 so they do not match any real cell by chance. rs and cs
            // receive the spans, which this test does not check.
            int row = -1, column = -1, rs = 0, cs = 0;
            grid->getItemPosition(grid->indexOf(part<QCheckBox>(&dlg, name)), &row, &column, &rs, &cs);
            // Expected layout, for example: chkBox_ext6 is at row 1, column 1, next to chkBox_ext4
            // at row 1, column 0.
            QCOMPARE(QPair(row, column), cell);
        }
        // An Expanding vertical policy lets the source group take any extra height the dialog has.
        QCOMPARE(part<QGroupBox>(&dlg, "groupBox_Source")->sizePolicy().verticalPolicy(),
                 QSizePolicy::Expanding);

        // Radio buttons exclude each other within their group only.
        part<QRadioButton>(&dlg, "radioReplace")->setChecked(true);
        // Checking Replace clears Append but leaves Online checked. Checking Custom URL then
        // clears Online but leaves Replace checked, which shows that each group box is exclusive
        // only within itself.
        QVERIFY(!part<QRadioButton>(&dlg, "radioAppend")->isChecked());
        QVERIFY(part<QRadioButton>(&dlg, "radioOnline")->isChecked());
        part<QRadioButton>(&dlg, "radioCustomURL")->setChecked(true);
        QVERIFY(!part<QRadioButton>(&dlg, "radioOnline")->isChecked());
        QVERIFY(part<QRadioButton>(&dlg, "radioReplace")->isChecked());
    }

    // One row per language. Each expected list holds 16 texts in the order that texts() builds its
    // got list: window title, mode group, two mode buttons, source group, three source buttons,
    // the five boxes, the custom URL button, then OK and Cancel.
    void texts_data()
    {
        QTest::addColumn<bool>("english");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("Chinese") << false << QStringList{u"导入选项"_s,  u"导入模式"_s,     u"添加并去重"_s,
                                                         u"替换全部"_s,  u"导入来源"_s,     u"本地文件"_s,
                                                         u"单个 IP："_s, u"在线服务："_s,   u"官方 IPv4"_s,
                                                         u"扩展 IPv4"_s, u"扩展 IPv6"_s,    u"超级 IPv4"_s,
                                                         u"超级 IPv6"_s, u"自定义 URL："_s, u"导入"_s,
                                                         u"取消"_s};
        QTest::newRow("English") << true << QStringList{u"Import"_s,        u"Mode"_s,
                                                        u"Append"_s,        u"Replace"_s,
                                                        u"Source"_s,        u"Local file"_s,
                                                        u"Single IP:"_s,    u"Online services:"_s,
                                                        u"Official IPv4"_s, u"Extended IPv4"_s,
                                                        u"Extended IPv6"_s, u"Full IPv4"_s,
                                                        u"Full IPv6"_s,     u"Custom URL:"_s,
                                                        u"Import"_s,        u"Cancel"_s};
    }

    // The translator is installed before the dialog is built, because the dialog takes its texts
    // when it is constructed.
    void texts()
    {
        QFETCH(bool, english);
        QFETCH(QStringList, expected);
        if (english)
            QCoreApplication::installTranslator(MainWindow::translator());
        QWidget parent;
        dlgImport dlg(&parent);
        auto* buttons = part<QDialogButtonBox>(&dlg, "buttonBox");
        // The button box must be horizontal and hold exactly the OK and Cancel buttons.
        QCOMPARE(buttons->orientation(), Qt::Horizontal);
        QCOMPARE(buttons->standardButtons(), QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        const QStringList got{dlg.windowTitle(),
                              part<QGroupBox>(&dlg, "groupBox_Mode")->title(),
                              part<QRadioButton>(&dlg, "radioAppend")->text(),
                              part<QRadioButton>(&dlg, "radioReplace")->text(),
                              part<QGroupBox>(&dlg, "groupBox_Source")->title(),
                              part<QRadioButton>(&dlg, "radioLocalFile")->text(),
                              part<QRadioButton>(&dlg, "radioSingleIP")->text(),
                              part<QRadioButton>(&dlg, "radioOnline")->text(),
                              part<QCheckBox>(&dlg, "chkBox_off4")->text(),
                              part<QCheckBox>(&dlg, "chkBox_ext4")->text(),
                              part<QCheckBox>(&dlg, "chkBox_ext6")->text(),
                              part<QCheckBox>(&dlg, "chkBox_full4")->text(),
                              part<QCheckBox>(&dlg, "chkBox_full6")->text(),
                              part<QRadioButton>(&dlg, "radioCustomURL")->text(),
                              buttons->button(QDialogButtonBox::Ok)->text(),
                              buttons->button(QDialogButtonBox::Cancel)->text()};
        QCOMPARE(got, expected);
        // Only the first and last check boxes have their tooltips checked here; each tooltip names
        // its address base and gives an approximate count of IPs.
        const QString tip = part<QCheckBox>(&dlg, "chkBox_full6")->toolTip();
        QCOMPARE(tip, english ? u"(Not recommended) Full IPv6 base, approximately 22,000 IPs."_s
                              : u"(不推荐) 超级 IPv6 地址库，约 22000 条 IP。"_s);
        QCOMPARE(part<QCheckBox>(&dlg, "chkBox_off4")->toolTip(),
                 english ? u"Official IPv4 base, approximately 1,000 IPs."_s
                         : u"官方 IPv4 地址库，约 1000 条 IP。"_s);
    }

    // chkBox_full4 is ticked first, so the test can show that disabling a box keeps its tick.
    void sourceTogglesEnableFields()
    {
        QWidget parent;
        dlgImport dlg(&parent);
        auto* single = part<QLineEdit>(&dlg, "singleIPEdit");
        auto* url = part<QLineEdit>(&dlg, "customURLEdit");
        part<QCheckBox>(&dlg, "chkBox_full4")->setChecked(true);

        // Single IP enables only its own edit field and disables every online-service box.
        part<QRadioButton>(&dlg, "radioSingleIP")->setChecked(true);
        QVERIFY(single->isEnabled());
        QVERIFY(!url->isEnabled());
        for (const char* name : kBoxes)
            QVERIFY2(!part<QCheckBox>(&dlg, name)->isEnabled(), name);
        // Disabled boxes keep their ticks.
        QVERIFY(part<QCheckBox>(&dlg, "chkBox_off4")->isChecked());
        QVERIFY(part<QCheckBox>(&dlg, "chkBox_full4")->isChecked());

        // Custom URL swaps the two fields: the single-IP edit is disabled and the URL edit is
        // enabled.
        part<QRadioButton>(&dlg, "radioCustomURL")->setChecked(true);
        QVERIFY(!single->isEnabled());
        QVERIFY(url->isEnabled());

        // Local file needs no typed input, so both edits are disabled.
        part<QRadioButton>(&dlg, "radioLocalFile")->setChecked(true);
        QVERIFY(!single->isEnabled());
        QVERIFY(!url->isEnabled());

        // Going back to Online enables the boxes again with their earlier ticks. chkBox_off4 (the
        // default) and chkBox_full4 are still ticked, and chkBox_ext6 is still unticked.
        part<QRadioButton>(&dlg, "radioOnline")->setChecked(true);
        for (const char* name : kBoxes)
            QVERIFY2(part<QCheckBox>(&dlg, name)->isEnabled(), name);
        QVERIFY(part<QCheckBox>(&dlg, "chkBox_full4")->isChecked());
        QVERIFY(!part<QCheckBox>(&dlg, "chkBox_ext6")->isChecked());
    }

    // The three OK rows each leave the chosen source without input: an empty IP, an empty URL, or
    // Online with no service ticked. The dialog must still accept each one. The Cancel row must
    // reject.
    void okAcceptsWithoutValidation_data()
    {
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<bool>("ok");
        QTest::newRow("empty single IP, OK") << QByteArray("radioSingleIP") << true;
        QTest::newRow("empty custom URL, OK") << QByteArray("radioCustomURL") << true;
        QTest::newRow("online, nothing ticked, OK") << QByteArray("radioOnline") << true;
        QTest::newRow("Cancel") << QByteArray("radioLocalFile") << false;
    }

    void okAcceptsWithoutValidation()
    {
        QFETCH(QByteArray, source);
        QFETCH(bool, ok);
        QWidget parent;
        dlgImport dlg(&parent);
        // The row names the radio button to check, so one test covers all four sources.
        part<QRadioButton>(&dlg, source.constData())->setChecked(true);
        // Every box is unticked, so the Online row really has no service chosen.
        for (const char* name : kBoxes)
            part<QCheckBox>(&dlg, name)->setChecked(false);
        // exec() runs its own event loop and blocks, so the click is queued with a zero-delay
        // timer that only fires once that loop is running. The lambda captures dlg and ok by
        // reference; both outlive exec().
        QTimer::singleShot(0, &dlg, [&] {
            auto* buttons = part<QDialogButtonBox>(&dlg, "buttonBox");
            QTest::mouseClick(buttons->button(ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel),
                              Qt::LeftButton);
        });
        // exec() returns an int, so the enum values are cast to make both sides of QCOMPARE the
        // same type.
        QCOMPARE(dlg.exec(), ok ? int(QDialog::Accepted) : int(QDialog::Rejected));
    }
};

QTEST_MAIN(TestDlgImport)
#include "tst_dlgimport.moc"
