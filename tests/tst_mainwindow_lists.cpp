/*
 * Drives the main window through its list and hosts features under QtTest: the IP list's context
 * menu, filling the list by import and drop, exporting and copying results, writing the hosts file
 * directly or through the administrator helper, undo, and the hosts-history dialog. QtTest runs
 * init and cleanup around each test, so every test gets a fresh window, a temporary folder whose
 * hosts file takes the place of the system one, and a ModalDriver. While a clicked slot blocks in
 * a modal window, the driver answers that window from its timers. Expected dialogs are queued on
 * the driver before the click, in the order they will open; message boxes nobody queued are
 * recorded in boxes and closed. cleanup fails a test that left a queued answer unused or met an
 * unexpected window, then resets the injected paths, faults, encoding and administrator history.
 */
#include "MainWindow.h"
#include "ui_MainWindow.h"

#include "LoopbackHttpServer.h"
#include "TestEnv.h"
#include "dlgHostsHistory.h"
#include "dlgHostsHistoryForm.h"
#include "dlgImport.h"
#include "hosts/ElevatedHostsWrite.h"
#include "hosts/HostsChange.h"
#include "hosts/HostsFile.h"
#include "hosts/HostsHistory.h"
#include "settings/Settings.h"
#include "util/TextCodec.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSet>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>
#include <QtTest>

#include <cerrno>
#include <deque>
#include <functional>
#include <memory>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

using namespace Qt::StringLiterals;

// The window asks for administrator rights through pkexec on Linux, and these tests' stand-in
// for pkexec is a shell script. The Windows form (UAC) is checked with a stand-in of its own
// in tst_elevation_windows.
#ifdef Q_OS_WIN
#define SKIP_WITHOUT_ELEVATION_STAND_IN()                                                                    \
    QSKIP("the stand-in for pkexec is a shell script; UAC: tst_elevation_windows")
#else
// Elsewhere the macro expands to nothing, so these tests run against the shell script that
// makeElevationStandIn writes and then installs as the elevation program.
#define SKIP_WITHOUT_ELEVATION_STAND_IN()
#endif

namespace {
// Faults are injected as the platform's own error codes.
#ifdef Q_OS_WIN
constexpr int kDenied = ERROR_ACCESS_DENIED;
#else
// Injected faults carry this platform error code. writeHostsFailures expects the window to turn it
// into its access-denied message, and the administrator tests use it to make the window's own
// write fail.
constexpr int kDenied = EACCES;
#endif
} // namespace

#ifndef PINGLARK_CLI_PATH
// Empty when the build gives no path to the command-line helper. QFileInfo of an empty path is not
// executable, so each administrator test then skips itself.
#define PINGLARK_CLI_PATH ""
#endif

namespace {

// One recorded message box. ModalDriver::fileDialog reuses the same shape for file dialogs,
// putting the window title in title and the joined name filters in text, and leaving the other two
// fields empty.
struct Box
{
    QString title;
    QString text;
    QString informative;
    // Texts of all the box's buttons, in the order QMessageBox::buttons returns them. Tests look
    // for a given text with contains, so the order does not matter to them.
    QStringList buttons;
};

// Answers the modal windows that a slot opens while the test waits in it: each expected
// dialog gets the next queued action of its type; any message box is recorded and closed;
// anything else is rejected so that a test never hangs in a window it did not expect.
class ModalDriver : public QObject
{
public:
    // The driver starts polling every 5 ms as soon as it is built. init creates it after the
    // window, so it is already running before any test clicks a button that opens a modal window.
    ModalDriver()
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
        m_timer.start();
    }

    // The next modal window of type T gets `action`. An action may open modal windows of its
    // own (a box over a dialog); they get the actions queued after it.
    template <typename T> void expect(std::function<void(T*)> action)
    {
        // Each action is a pair: a matcher that tests the widget's type with qobject_cast, and a
        // runner that casts again and calls the caller's action. Actions are used strictly in
        // queue order. If a window of another type opens first, it does not match and falls
        // through to the box or rejection paths in poll, so queued actions must follow the real
        // order of windows.
        m_actions.push_back({[](QWidget* w) { return qobject_cast<T*>(w) != nullptr; },
                             [action = std::move(action)](QWidget* w) { action(qobject_cast<T*>(w)); }});
    }

    // The import options dialog, set up by `setup`, then accepted or rejected.
    void importDialog(std::function<void(dlgImport*)> setup, bool accept = true)
    {
        // setup runs first and must leave the dialog's radio buttons and fields as the test wants.
        // Whether the dialog is then accepted or rejected is fixed when the action is queued, not
        // when it runs.
        expect<dlgImport>([setup = std::move(setup), accept](dlgImport* d) {
            setup(d);
            accept ? d->accept() : d->reject();
        });
    }

    // A file dialog that picks `path`, or is cancelled when it is empty.
    void fileDialog(const QString& path)
    {
        expect<QFileDialog>([this, path](QFileDialog* d) {
            // Recorded before the dialog is answered, so a cancelled file dialog still counts in
            // fileDialogs. The filters are joined with ;; because the tests compare them against
            // that single string.
            fileDialogs.append({d->windowTitle(), d->nameFilters().join(u";;"_s), QString(), QStringList()});
            // An empty path stands for Cancel: the slot that opened the dialog sees it rejected
            // and must then leave the list and the status as they were.
            if (path.isEmpty()) {
                d->reject();
                return;
            }
            d->selectFile(path);
            static_cast<QDialog*>(d)->accept();
        });
    }

    // True once every queued action has run. cleanup uses it to fail a test in which an expected
    // dialog never opened.
    bool allUsed() const { return m_actions.empty(); }

    // Message boxes that no queued action claimed, in the order they opened. Each was closed with
    // Ok, so the slot went on as if the user had pressed it.
    QList<Box> boxes;
    QList<Box> fileDialogs; // title and filters of every file dialog that was answered
    // Class names of other modal windows that opened with no action queued for them. cleanup fails
    // the test and lists these names when this is not empty.
    QStringList unexpected;

private:
    void poll()
    {
        // Only the topmost modal window is checked. A dialog under a box is reached again after
        // the box closes, and m_seen then stops it from being answered a second time.
        QWidget* w = QApplication::activeModalWidget();
        // A dialog is active again once a box over it has closed: it was answered already.
        if (!w || !w->isVisible() || m_seen.contains(w))
            return;
        // Marked as handled before anything runs. The next tick therefore cannot answer the same
        // window again while its action, or a box that action opened, is still running.
        m_seen.append(w);
        if (!m_actions.empty() && m_actions.front().matches(w)) {
            // The action is moved out and popped before it runs. A box opened by the action
            // therefore meets the next queued action, not this one again.
            const std::function<void(QWidget*)> run = std::move(m_actions.front().run);
            m_actions.pop_front();
            // Qt does not fire a timer again while its handler runs: a box the action opens
            // is answered from a timer of its own.
            QTimer nested;
            nested.setInterval(5);
            QObject::connect(&nested, &QTimer::timeout, this, [this] { poll(); });
            nested.start();
            // run blocks while the answered dialog's slot carries on. The nested timer lives on
            // the stack until run returns, and each poll it starts answers the boxes that open
            // meanwhile.
            run(w);
            return;
        }
        // Unqueued message boxes are normal here: each is recorded and closed with Ok, so the slot
        // can finish. The tests then check boxes for titles and texts.
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            boxes.append(recorded(box));
            box->done(QMessageBox::Ok);
            return;
        }
        // Any other window counts as a failure that cleanup reports. It is still rejected or
        // closed, so the slot returns and the test cannot hang waiting for it.
        unexpected.append(QString::fromLatin1(w->metaObject()->className()));
        if (auto* d = qobject_cast<QDialog*>(w))
            d->reject();
        else
            w->close();
    }

public:
    // Public so that a test answering a box itself can keep the same record of it as the driver
    // keeps for a box that nobody claimed.
    static Box recorded(const QMessageBox* box)
    {
        Box b{box->windowTitle(), box->text(), box->informativeText(), QStringList()};
        for (const QAbstractButton* button : box->buttons())
            b.buttons.append(button->text());
        return b;
    }

private:
    // matches tests only the window's type. run carries out the queued answer, which may itself
    // open further modal windows.
    struct Action
    {
        std::function<bool(QWidget*)> matches;
        std::function<void(QWidget*)> run;
    };
    QTimer m_timer;
    std::deque<Action> m_actions;
    // Windows already handled. Guarded pointers turn to null when a dialog is deleted, so the list
    // never holds a dangling pointer.
    QList<QPointer<QWidget>> m_seen;
};

// A widget of the dialog by its object name, as the form names it.
template <typename T> T* part(QWidget* dialog, const char* name)
{
    // qFatal stops the whole test run rather than failing one test. A missing object name means
    // the tests and the form no longer agree, which no later check could recover from.
    T* w = dialog->findChild<T*>(QLatin1String(name));
    if (!w)
        qFatal("no %s in the dialog", name);
    return w;
}

QRadioButton* radio(QWidget* d, const char* name)
{
    return part<QRadioButton>(d, name);
}

// Item texts in row order, so a list can be compared with an expected QStringList in one QCOMPARE.
QStringList listTexts(const QListWidget* list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out.append(list->item(i)->text());
    return out;
}

// A missing or unreadable file reads as an empty array. A comparison with expected bytes then
// fails cleanly instead of aborting the test.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// Truncates first, so afterwards the file holds exactly bytes. Returns false if the open fails or
// fewer bytes were written than given.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

using Results = QList<QPair<QString, double>>;

} // namespace

// Each private slot is one QtTest function, and a _data slot supplies the rows of the test with
// the same name. init and cleanup wrap every test, so state passes between tests only through what
// cleanup leaves behind.
class TestMainWindowLists : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void contextMenuOpensOnEntryAndEmptyList();
    void contextMenuTexts();
    void copyAndDeleteCurrentEntry();
    void actionsWithoutCurrentEntry();

    void fillList_data();
    void fillList();
    void pluralMessages_data();
    void pluralMessages();

    void dragIsAccepted();
    void drop_data();
    void drop();
    void dropUndecodableFile();

    void importLocalFile_data();
    void importLocalFile();
    void importLocalFileEncodingError();
    void importCancelled_data();
    void importCancelled();
    void importSingleEntry_data();
    void importSingleEntry();
    void importOnlineNothingTicked_data();
    void importOnlineNothingTicked();
    void importCustomUrl_data();
    void importCustomUrl();
    void importCustomUrlFailure_data();
    void importCustomUrlFailure();
    void windowTakesNoInputDuringDownload();

    void exportResults_data();
    void exportResults();
    void exportFollowsTableOrder();
    void exportCancelledOrFailed();

    void copyBest_data();
    void copyBest();
    void copyEmptyTable();

    void writeHosts_data();
    void writeHosts();
    void writeHostsEmptyTable();
    void hostsPathDefaultsToSystemFile();
    void writeHostsRefusesInjection_data();
    void writeHostsRefusesInjection();
    void writeHostsFailures_data();
    void writeHostsFailures();
    void writeHostsAsAdministrator_data();
    void writeHostsAsAdministrator();
    void administratorOfferedOnlyWhenUsable_data();
    void administratorOfferedOnlyWhenUsable();
    void undoLastHostsUpdate_data();
    void undoLastHostsUpdate();
    void undoRefusedAfterOutsideEdit_data();
    void undoRefusedAfterOutsideEdit();
    void undoAsAdministrator();
    void notAuthorizedCopiesLines();
    void terminalCommandPastesIntoShell();
    void hostsHistoryListsAndDiffs_data();
    void hostsHistoryListsAndDiffs();
    void hostsHistoryRestores_data();
    void hostsHistoryRestores();
    void hostsHistoryOfAdministrator_data();
    void hostsHistoryOfAdministrator();
    void hostsHistoryAdministratorRefused();
    void hostsHistoryOfReadableAdministrator();
    void hostsHistoryListsEachVersionOnce();
    void hostsHistoryLayout_data();
    void hostsHistoryLayout();
    void writeHostsWithoutHistory();
    void resolverNoteIsASentenceOfItsOwn_data();
    void resolverNoteIsASentenceOfItsOwn();

private:
    void setLanguage(const QString& language);
    void setHosts(const QStringList& hosts);
    void setResults(const Results& results);
    // The status bar's current message. Tests first set it to "before", so finding "before"
    // afterwards proves that the slot reported nothing.
    QString status() const { return m_w->ui->statusbar->currentMessage(); }
    // On Windows a write also empties the system's DNS cache and says so after the message.
    static QString afterWrite(const QString& message)
    {
#ifdef Q_OS_WIN
        // On Windows a write that changed the file is expected to report a flush that was needed
        // and done. The note is built by the window's own function, and
        // resolverNoteIsASentenceOfItsOwn checks its wording.
        ResolverCache::Flush flushed;
        flushed.needed = true;
        flushed.done = true;
        return MainWindow::withResolverFlushNote(message, flushed);
#else
        return message;
#endif
    }
    QString tempPath(const QString& name) const
    {
        return m_dir->filePath(name);
    }
    QString makeFile(const QString& name, const QByteArray& bytes);
    bool sendDrop(QMimeData* mime);
    // A stand-in for pkexec: records its arguments, then answers as `mode` says ("run":
    // the command line it was given, on the hosts file `target`, keeping its versions in
    // `history` when given, as root keeps its own apart from the user's).
    QString makeElevationStandIn(const QString& mode, const QString& target, const QString& history = {});
    QStringList recordedElevationArgs() const;

    // Fresh for each test. The hosts file, the recorded arguments and the elevation script all
    // live in this folder and vanish with it.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<MainWindow> m_w;
    std::unique_ptr<ModalDriver> m_modal;
    // Created only by the tests that download. cleanup resets it after the window, so no download
    // is still in progress against a closed server.
    std::unique_ptr<LoopbackHttpServer> m_server;
};

void TestMainWindowLists::initTestCase()
{
    // Called once, before the first window reads its settings.
    isolateSettings();
    // The widget-based file dialog can be driven from the test on every platform.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    Q_INIT_RESOURCE(res);
    // A failed QVERIFY in initTestCase stops the whole run, so no test ever runs with the class
    // left unprepared.
    QVERIFY(MainWindow::setupClass());
}

void TestMainWindowLists::init()
{
    // A warning matching either pattern fails the current test. Qt emits such warnings for slots
    // it auto-connects by name that match no signal.
    QTest::failOnWarning(QRegularExpression(u"connectSlotsByName|No matching signal"_s));
    // A new temporary folder for each test; QVERIFY stops the test if it cannot be made.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // A hosts file of the test's own; the real one is never named.
    MainWindow::setHostsPath(tempPath(u"hosts"_s));
    // Nor is the system's pkexec ever run.
    ElevatedHostsWrite::setElevationProgramForTesting(tempPath(u"no-pkexec"_s));
    // Empty when the build names no helper. In that case the administrator tests skip instead of
    // failing.
    ElevatedHostsWrite::setCliPathForTesting(QString::fromUtf8(PINGLARK_CLI_PATH));
    // openStore returns an object that the temporary unique_ptr deletes right after clear. The
    // window built next therefore starts from empty stored settings.
    std::unique_ptr<QSettings>(Settings::openStore())->clear();
    m_w = std::make_unique<MainWindow>();
    // Chinese is the default language of the tests. The expected texts are Chinese unless a test
    // switches language itself.
    setLanguage(u"zh_CN"_s);
    // Created last, so its timer polls only once the window it answers for exists.
    m_modal = std::make_unique<ModalDriver>();
}

void TestMainWindowLists::cleanup()
{
    if (m_modal) {
        // Checked before anything is reset. A test that met unexpected windows fails with their
        // class names in the message.
        QVERIFY2(m_modal->unexpected.isEmpty(), qPrintable(m_modal->unexpected.join(u", "_s)));
        QVERIFY2(m_modal->allUsed(), "an expected dialog never opened");
    }
    m_modal.reset();
    m_w.reset();
    m_server.reset();
    TextCodec::setLocaleEncodingForTesting({});
    setHostsFaultsForTesting({});
    MainWindow::setHostsPath(QString());
    ElevatedHostsWrite::setElevationProgramForTesting(QString());
    ElevatedHostsWrite::setCliPathForTesting(QString());
    HostsHistory::setAdministratorHistoryForTesting(std::nullopt);
}

// Stores the language and makes the window retranslate right away, because tests read menu, status
// and box texts straight after.
void TestMainWindowLists::setLanguage(const QString& language)
{
    m_w->settings()->setValue(Settings::kLanguage, language);
    m_w->_update_ui();
}

void TestMainWindowLists::setHosts(const QStringList& hosts)
{
    // The host names used by writes, copies and the administrator helper. An empty list gives the
    // no-host cases.
    Settings::setSaveHosts(*m_w->settings(), hosts);
}

void TestMainWindowLists::setResults(const Results& results)
{
    // The table is emptied first. Rows then go in through the window's own add function, which
    // exportResults expects to sort them by time.
    m_w->ui->resultTable->setRowCount(0);
    for (const auto& [ip, secs] : results)
        m_w->_add_result(ip, secs);
}

// A failed write only warns. The test then fails on its own comparison of list or file contents.
QString TestMainWindowLists::makeFile(const QString& name, const QByteArray& bytes)
{
    const QString path = tempPath(name);
    if (!writeFile(path, bytes))
        qWarning("cannot write %s", qPrintable(path));
    return path;
}

bool TestMainWindowLists::sendDrop(QMimeData* mime)
{
    QDropEvent event(QPointF(20, 20), Qt::CopyAction | Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
    // Straight to the window's event handler: QApplication expects a drag of its own
    // in progress before it routes a drop.
    static_cast<QObject*>(m_w.get())->event(&event);
    // Only a drop accepted with the copy action counts as taken. An ignored drop, or one taken
    // with another action, is reported as refused.
    return event.isAccepted() && event.dropAction() == Qt::CopyAction;
}

// ---- context menu

namespace {

QMenu* ipMenu(MainWindow* w)
{
    // The IP list's context menu is found by its shape: no title and four actions. The tests use
    // the first three, remove, copy and clear, by position, so their order is part of what is
    // checked.
    for (QMenu* menu : w->findChildren<QMenu*>()) {
        if (menu->title().isEmpty() && menu->actions().size() == 4)
            return menu;
    }
    return nullptr;
}

} // namespace

void TestMainWindowLists::contextMenuOpensOnEntryAndEmptyList()
{
    QListWidget* list = m_w->ui->ipList;
    m_w->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_w.get()));
    QMenu* menu = ipMenu(m_w.get());
    QVERIFY(menu);

    // The menu runs its own loop; a timer notes it while it is open and closes it.
    int opened = 0;
    // Polls every 5 ms. A test that never sees the menu open fails on QTRY_COMPARE's timeout
    // instead of hanging.
    QTimer watch;
    watch.setInterval(5);
    connect(&watch, &QTimer::timeout, this, [&] {
        if (QApplication::activePopupWidget() == menu) {
            // Counted once per opening. Closing the menu ends its event loop, so the click or the
            // emitted signal can return.
            ++opened;
            menu->close();
        }
    });
    watch.start();

    list->clear();
    list->addItems({u"1.1.1.1"_s, u"2.2.2.2"_s, u"3.3.3.3"_s});
    // Row 0 is made current before the right click on row 1. The test then checks that the click
    // moves the current row to the entry under the pointer.
    list->setCurrentRow(0);
    // Through the window, as the platform delivers it, so that the press also makes
    // the context-menu request.
    const QPoint onSecond = list->viewport()->mapTo(m_w.get(), list->visualItemRect(list->item(1)).center());
    QTest::mouseClick(m_w->windowHandle(), Qt::RightButton, {}, onSecond);
    QTRY_COMPARE(opened, 1);
    QCOMPARE(list->currentRow(), 1);

    list->clear();
    // With the list cleared there is no item to click, so the request signal is emitted directly.
    // The menu must still open, and no item becomes current.
    emit list->customContextMenuRequested(QPoint(5, 5));
    QTRY_COMPARE(opened, 2);
    QVERIFY(!list->currentItem());
}

void TestMainWindowLists::contextMenuTexts()
{
    QMenu* menu = ipMenu(m_w.get());
    QVERIFY(menu);
    auto texts = [menu] {
        QStringList t;
        for (const QAction* a : menu->actions())
            t.append(a->text());
        return t;
    };
    // Only the first three texts are compared. Remove is bold and Copy is not, and the bold is
    // kept across a change of language.
    QCOMPARE(texts().mid(0, 3), (QStringList{u"删除"_s, u"复制"_s, u"清空"_s}));
    QVERIFY(menu->actions().at(0)->font().bold());
    QVERIFY(!menu->actions().at(1)->font().bold());
    setLanguage(u"en_US"_s);
    QCOMPARE(texts().mid(0, 3), (QStringList{u"Remove"_s, u"Copy"_s, u"Clear"_s}));
    QVERIFY(menu->actions().at(0)->font().bold());
}

void TestMainWindowLists::copyAndDeleteCurrentEntry()
{
    QListWidget* list = m_w->ui->ipList;
    QMenu* menu = ipMenu(m_w.get());
    QVERIFY(menu);
    QAction* actDelete = menu->actions().at(0);
    QAction* actCopy = menu->actions().at(1);
    QAction* actClear = menu->actions().at(2);

    list->clear();
    // The second entry keeps its two leading spaces. Copy sends it unchanged to the clipboard and
    // quotes it unchanged in the status, so the Chinese message has three spaces after its first
    // word: its own space plus the entry's two.
    list->addItems({u"1.1.1.1"_s, u"  2001:db8::1"_s, u"3.3.3.3"_s});
    list->setCurrentRow(1);
    actCopy->trigger();
    QCOMPARE(QApplication::clipboard()->text(), u"  2001:db8::1"_s);
    QCOMPARE(status(), u"已复制   2001:db8::1 到剪切板。"_s);

    // Remove acts on the same current row. The other two entries stay in their order, and the
    // status quotes the removed text with its leading spaces.
    actDelete->trigger();
    QCOMPARE(listTexts(list), (QStringList{u"1.1.1.1"_s, u"3.3.3.3"_s}));
    QCOMPARE(status(), u"已删除   2001:db8::1。"_s);

    setLanguage(u"en_US"_s);
    list->setCurrentRow(1);
    actCopy->trigger();
    QCOMPARE(status(), u"3.3.3.3 is copied to clipboard."_s);
    actDelete->trigger();
    QCOMPARE(status(), u"3.3.3.3 is removed."_s);

    // Removing the only entry leaves the list empty.
    setLanguage(u"zh_CN"_s);
    // After the English step the list holds only 1.1.1.1. Removing it leaves the list empty, and
    // the message still names it.
    list->setCurrentRow(0);
    actDelete->trigger();
    QCOMPARE(list->count(), 0);
    QCOMPARE(status(), u"已删除 1.1.1.1。"_s);

    list->addItems({u"4.4.4.4"_s, u"5.5.5.5"_s});
    // Clear empties the list but, unlike remove and copy, leaves the status message as it was.
    m_w->ui->statusbar->showMessage(u"before"_s);
    actClear->trigger();
    QCOMPARE(list->count(), 0);
    QCOMPARE(status(), u"before"_s);
}

void TestMainWindowLists::actionsWithoutCurrentEntry()
{
    QListWidget* list = m_w->ui->ipList;
    QMenu* menu = ipMenu(m_w.get());
    QVERIFY(menu);
    list->clear();
    list->addItems({u"1.1.1.1"_s, u"2.2.2.2"_s});
    // With no current item, copy and remove must do nothing: the list, the clipboard and the
    // status all stay as set just above.
    list->setCurrentItem(nullptr);
    QApplication::clipboard()->setText(u"untouched"_s);
    m_w->ui->statusbar->showMessage(u"before"_s);
    menu->actions().at(1)->trigger();
    menu->actions().at(0)->trigger();
    QCOMPARE(listTexts(list), (QStringList{u"1.1.1.1"_s, u"2.2.2.2"_s}));
    QCOMPARE(QApplication::clipboard()->text(), u"untouched"_s);
    QCOMPARE(status(), u"before"_s);

    // On an empty list all three actions, clear included, change nothing and report nothing.
    list->clear();
    menu->actions().at(1)->trigger();
    menu->actions().at(0)->trigger();
    menu->actions().at(2)->trigger();
    QCOMPARE(list->count(), 0);
    QCOMPARE(status(), u"before"_s);
}

// ---- list filling

void TestMainWindowLists::fillList_data()
{
    // Columns: the list before the call, replace or append, the raw input lines, the expected
    // list, and the expected status text.
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<bool>("replace");
    QTest::addColumn<QStringList>("input");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("message");

    const QStringList one{u"1.1.1.1"_s};
    // Trailing whitespace, the line end included, is stripped and leading spaces are kept. Lines
    // that end up empty vanish, so three input lines give two entries.
    QTest::newRow("replace strips trailing blanks only")
        << one << true << QStringList{u"1.1.1.1\n"_s, u"\n"_s, u"  2.2.2.2  \n"_s}
        << QStringList{u"1.1.1.1"_s, u"  2.2.2.2"_s} << u"导入成功，共 2 条 IP。"_s;
    QTest::newRow("replace keeps repeats and order")
        << one << true << QStringList{u"9.0.0.1"_s, u"10.0.0.1\r\n"_s, u"9.0.0.1\t"_s}
        << QStringList{u"9.0.0.1"_s, u"10.0.0.1"_s, u"9.0.0.1"_s} << u"导入成功，共 3 条 IP。"_s;
    QTest::newRow("replace with nothing")
        << one << true << QStringList{} << QStringList{} << u"导入成功，共 0 条 IP。"_s;
    // A line of a space and an ideographic space counts as blank. The stripping uses Unicode
    // whitespace, not only ASCII spaces, so the result is 0 entries.
    QTest::newRow("replace with blank lines") << one << true << QStringList{u"\n"_s, u" \u3000\n"_s}
                                              << QStringList{} << u"导入成功，共 0 条 IP。"_s;
    QTest::newRow("append compares with what was present")
        << one << false << QStringList{u"1.1.1.1"_s, u"3.3.3.3"_s, u"3.3.3.3"_s}
        << QStringList{u"1.1.1.1"_s, u"3.3.3.3"_s, u"3.3.3.3"_s} << u"导入成功，新增 2 条 IP。"_s;
    QTest::newRow("append strips trailing but not leading blanks")
        << one << false << QStringList{u"1.1.1.1 "_s, u" 1.1.1.1"_s}
        << QStringList{u"1.1.1.1"_s, u" 1.1.1.1"_s} << u"导入成功，新增 1 条 IP。"_s;
    // Upper-case hex is a new entry. Comparison is by text, not by parsed address, so the same
    // IPv6 address appears twice.
    QTest::newRow("append is case-sensitive")
        << QStringList{u"2001:db8::a"_s} << false << QStringList{u"2001:DB8::A\n"_s, u"\n"_s}
        << QStringList{u"2001:db8::a"_s, u"2001:DB8::A"_s} << u"导入成功，新增 1 条 IP。"_s;
    // A single empty string adds nothing. The present entry stays and the count is 0.
    QTest::newRow("append nothing") << one << false << QStringList{u""_s} << one
                                    << u"导入成功，新增 0 条 IP。"_s;
}

void TestMainWindowLists::fillList()
{
    QFETCH(QStringList, present);
    QFETCH(bool, replace);
    QFETCH(QStringList, input);
    QFETCH(QStringList, expected);
    QFETCH(QString, message);
    m_w->ui->ipList->clear();
    m_w->ui->ipList->addItems(present);
    // Calls the list functions directly, with no dialog, so only their filling rules and messages
    // are tested.
    if (replace)
        m_w->_replace_ips(input);
    else
        m_w->_add_ips(input);
    QCOMPARE(listTexts(m_w->ui->ipList), expected);
    QCOMPARE(status(), message);
}

void TestMainWindowLists::pluralMessages_data()
{
    QTest::addColumn<bool>("replace");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("message");
    // English uses the singular only for exactly 1. Both 0 and 2 take the plural form.
    QTest::newRow("replace 0") << true << 0 << u"0 IPs imported."_s;
    QTest::newRow("replace 1") << true << 1 << u"1 IP imported."_s;
    QTest::newRow("replace 2") << true << 2 << u"2 IPs imported."_s;
    // The list starts empty, so in append mode every input line is new and the count equals the
    // number of lines.
    QTest::newRow("append 1") << false << 1 << u"1 IP imported."_s;
    QTest::newRow("append 5") << false << 5 << u"5 IPs imported."_s;
}

void TestMainWindowLists::pluralMessages()
{
    QFETCH(bool, replace);
    QFETCH(int, count);
    QFETCH(QString, message);
    setLanguage(u"en_US"_s);
    m_w->ui->ipList->clear();
    QStringList input;
    for (int i = 0; i < count; ++i)
        input.append(u"10.0.0.%1"_s.arg(i));
    replace ? m_w->_replace_ips(input) : m_w->_add_ips(input);
    QCOMPARE(status(), message);
}

// ---- drag and drop

void TestMainWindowLists::dragIsAccepted()
{
    QMimeData mime;
    mime.setText(u"anything at all"_s);
    QDragEnterEvent event(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // Set unaccepted first, so acceptance can only come from the window's handler. Any text is
    // accepted when the drag enters; whether the content can be used is decided at the drop.
    event.setAccepted(false);
    static_cast<QObject*>(m_w.get())->event(&event);
    QVERIFY(event.isAccepted());
}

void TestMainWindowLists::drop_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("changes");
    QTest::newRow("file URL") << u"url"_s << true;
    QTest::newRow("file URL with line end") << u"url-newline"_s << true;
    QTest::newRow("URI list only") << u"urls-only"_s << true;
    QTest::newRow("plain text") << u"text"_s << false;
    QTest::newRow("path without scheme") << u"bare-path"_s << false;
    QTest::newRow("two files") << u"two"_s << false;
    QTest::newRow("http URL") << u"http"_s << false;
    QTest::newRow("missing file") << u"missing"_s << false;
    QTest::newRow("folder") << u"folder"_s << false;
}

void TestMainWindowLists::drop()
{
    QFETCH(QString, kind);
    QFETCH(bool, changes);
    // Unsorted, mixed line ends, a space in the name that the URL escapes.
    const QString path = makeFile(u"my ips.txt"_s, "9.9.9.9\r\n1.1.1.1\r2.2.2.2 \n\n10.0.0.1");
    // FullyEncoded writes the space as %20. The drop must decode the URL before it can open the
    // file.
    const QString url = QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
    QVERIFY(url.contains(u"my%20ips.txt"_s));
    // A second file, used only to make a drop with two URLs.
    const QString other = makeFile(u"other.txt"_s, "8.8.8.8\n");

    // Created here and deleted right after the drop; the event only borrows it.
    auto* mime = new QMimeData;
    // Only a single file URL, given as text (with or without a trailing line end) or as the URL
    // list, is taken. A bare path, plain text, two URLs, a web URL, a missing file and a folder
    // all leave the list and the status as they were.
    if (kind == u"url")
        mime->setText(url);
    else if (kind == u"url-newline")
        mime->setText(url + u"\r\n"_s);
    else if (kind == u"urls-only")
        mime->setUrls({QUrl::fromLocalFile(path)});
    else if (kind == u"text")
        mime->setText(u"1.2.3.4"_s);
    else if (kind == u"bare-path")
        mime->setText(path);
    else if (kind == u"two")
        mime->setText(url + u"\n"_s + QUrl::fromLocalFile(other).toString());
    else if (kind == u"http")
        mime->setText(u"http://127.0.0.1:9/ips.txt"_s);
    else if (kind == u"missing")
        mime->setText(QUrl::fromLocalFile(tempPath(u"absent.txt"_s)).toString());
    else if (kind == u"folder")
        mime->setText(QUrl::fromLocalFile(m_dir->path()).toString());

    const QStringList before{u"5.5.5.5"_s};
    m_w->ui->ipList->clear();
    m_w->ui->ipList->addItems(before);
    m_w->ui->statusbar->showMessage(u"before"_s);
    // The list and the status are set before the drop, so a refused drop can be shown to have
    // changed neither.
    const bool accepted = sendDrop(mime);
    delete mime;

    if (changes) {
        QVERIFY(accepted);
        QCOMPARE(listTexts(m_w->ui->ipList),
                 (QStringList{u"9.9.9.9"_s, u"1.1.1.1"_s, u"2.2.2.2"_s, u"10.0.0.1"_s}));
        QCOMPARE(status(), u"导入成功，共 4 条 IP。"_s);
    } else {
        // Refused drops must also leave the event unaccepted, not just leave the list alone.
        QVERIFY(!accepted);
        QCOMPARE(listTexts(m_w->ui->ipList), before);
        QCOMPARE(status(), u"before"_s);
    }
}

void TestMainWindowLists::dropUndecodableFile()
{
    // Valid UTF-8 that a non-UTF-8 locale rejects: a drop has no second attempt.
    TextCodec::setLocaleEncodingForTesting("US-ASCII");
    const QString path = makeFile(u"utf8.txt"_s, "1.1.1.1 \xE2\x9C\x93\n");
    auto mime = std::make_unique<QMimeData>();
    mime->setText(QUrl::fromLocalFile(path).toString());
    m_w->ui->ipList->clear();
    m_w->ui->ipList->addItem(u"5.5.5.5"_s);
    m_w->ui->statusbar->showMessage(u"before"_s);
    // Refused without any error box, unlike importLocalFileEncodingError, where a file that fails
    // to decode opens one.
    QVERIFY(!sendDrop(mime.get()));
    QCOMPARE(listTexts(m_w->ui->ipList), QStringList{u"5.5.5.5"_s});
    QCOMPARE(status(), u"before"_s);
    QVERIFY(m_modal->boxes.isEmpty());
}

// ---- import

void TestMainWindowLists::importLocalFile_data()
{
    QTest::addColumn<bool>("replace");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("message");
    const QByteArray file = "9.0.0.1\r\n10.0.0.1\n5.5.5.5\n\n  8.8.8.8\r10.0.0.1\n";
    QTest::newRow("append keeps file order")
        << false << file
        << QStringList{u"5.5.5.5"_s, u"9.0.0.1"_s, u"10.0.0.1"_s, u"  8.8.8.8"_s, u"10.0.0.1"_s}
        << u"导入成功，新增 4 条 IP。"_s;
    // Lines are sorted with their line ends, so "10.0.0.1\n" twice comes before "9...".
    QTest::newRow("replace sorts by text")
        << true << file
        << QStringList{u"  8.8.8.8"_s, u"10.0.0.1"_s, u"10.0.0.1"_s, u"5.5.5.5"_s, u"9.0.0.1"_s}
        << u"导入成功，共 5 条 IP。"_s;
    // A non-UTF-8 locale rejects these bytes; the second reading as UTF-8 drops the mark.
    QTest::newRow("UTF-8 with byte-order mark")
        << true
        << QByteArray("\xEF\xBB\xBF"
                      "2.2.2.2\n1.1.1.1\xC2\xA0\n")
        << QStringList{u"1.1.1.1"_s, u"2.2.2.2"_s} << u"导入成功，共 2 条 IP。"_s;
}

void TestMainWindowLists::importLocalFile()
{
    QFETCH(bool, replace);
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, expected);
    QFETCH(QString, message);
    // A locale that accepts only ASCII. Any non-ASCII file has to fall back to the second reading
    // as UTF-8.
    TextCodec::setLocaleEncodingForTesting("US-ASCII");
    const QString path = makeFile(u"list.txt"_s, bytes);
    m_w->ui->ipList->clear();
    m_w->ui->ipList->addItem(u"5.5.5.5"_s);
    // The options dialog is queued before the file dialog because it opens first, and its
    // local-file choice is what makes the file dialog follow.
    m_modal->importDialog([replace](dlgImport* f) {
        radio(f, "radioLocalFile")->setChecked(true);
        radio(f, replace ? "radioReplace" : "radioAppend")->setChecked(true);
    });
    m_modal->fileDialog(path);
    m_w->ui->btnWait_Import->click();
    QVERIFY(m_modal->allUsed());
    QCOMPARE(listTexts(m_w->ui->ipList), expected);
    QCOMPARE(status(), message);
    // Exactly one file dialog, titled with the import wording and offering text files first, then
    // all files.
    QCOMPARE(m_modal->fileDialogs.size(), 1);
    QCOMPARE(m_modal->fileDialogs[0].title, u"导入"_s);
    QCOMPARE(m_modal->fileDialogs[0].text, u"文本文件(*.txt);;所有文件(*.*)"_s);
    QVERIFY(m_modal->boxes.isEmpty());
}

void TestMainWindowLists::importLocalFileEncodingError()
{
    TextCodec::setLocaleEncodingForTesting("US-ASCII");
    // These bytes are neither ASCII nor valid UTF-8, since 0xFF never occurs in UTF-8. Both
    // readings fail, so an error box opens and the list keeps its one entry.
    const QString path = makeFile(u"latin1.txt"_s, "1.1.1.1\n\xFF\xFE"
                                                   "2.2.2.2\n");
    m_w->ui->ipList->clear();
    m_w->ui->ipList->addItem(u"5.5.5.5"_s);
    m_w->ui->statusbar->showMessage(u"before"_s);
    m_modal->importDialog([](dlgImport* f) {
        radio(f, "radioLocalFile")->setChecked(true);
        radio(f, "radioReplace")->setChecked(true);
    });
    m_modal->fileDialog(path);
    m_w->ui->btnWait_Import->click();
    QCOMPARE(m_modal->boxes.size(), 1);
    QCOMPARE(m_modal->boxes[0].title, u"错误"_s);
    QCOMPARE(m_modal->boxes[0].text, u"文件编码错误。请检查文件内容，然后再试。"_s);
    QCOMPARE(listTexts(m_w->ui->ipList), QStringList{u"5.5.5.5"_s});
    QCOMPARE(status(), u"before"_s);
}

void TestMainWindowLists::importCancelled_data()
{
    // How the import ends without a change: the options dialog rejected, the file dialog
    // cancelled, or the chosen file gone before it is read.
    QTest::addColumn<QString>("how");
    QTest::newRow("options dialog") << u"options"_s;
    QTest::newRow("file dialog") << u"file"_s;
    QTest::newRow("unreadable file") << u"folder"_s;
}

void TestMainWindowLists::importCancelled()
{
    QFETCH(QString, how);
    m_w->ui->ipList->clear();
    m_w->ui->ipList->addItem(u"5.5.5.5"_s);
    m_w->ui->statusbar->showMessage(u"before"_s);
    m_modal->importDialog(
        [](dlgImport* f) {
            radio(f, "radioLocalFile")->setChecked(true);
            radio(f, "radioReplace")->setChecked(true);
        },
        how != u"options");
    if (how == u"file")
        m_modal->fileDialog(QString());
    if (how == u"folder") {
        // The widget dialog would open a folder instead of choosing it; a file that
        // vanishes between choice and reading is the same failure for the reader.
        const QString path = makeFile(u"gone.txt"_s, "1.1.1.1\n");
        // done(Accepted) closes the dialog as accepted with the removed file still selected, so
        // the window tries to read a file that no longer exists.
        m_modal->expect<QFileDialog>([path](QFileDialog* d) {
            d->selectFile(path);
            QFile::remove(path);
            static_cast<QDialog*>(d)->done(QDialog::Accepted);
        });
    }
    m_w->ui->btnWait_Import->click();
    // All three endings leave the list, the status and the box record untouched. A file that
    // cannot be read ends the import as silently as a cancel.
    QCOMPARE(listTexts(m_w->ui->ipList), QStringList{u"5.5.5.5"_s});
    QCOMPARE(status(), u"before"_s);
    QVERIFY(m_modal->boxes.isEmpty());
}

void TestMainWindowLists::importSingleEntry_data()
{
    QTest::addColumn<bool>("replace");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("message");
    QTest::newRow("append new") << false << u" 7.7.7.7 "_s << QStringList{u"5.5.5.5"_s, u" 7.7.7.7"_s}
                                << u"导入成功，新增 1 条 IP。"_s;
    // An entry that is already present adds nothing. Appending an empty entry does the same, and
    // both report 0 new.
    QTest::newRow("append present") << false << u"5.5.5.5"_s << QStringList{u"5.5.5.5"_s}
                                    << u"导入成功，新增 0 条 IP。"_s;
    QTest::newRow("append empty") << false << QString() << QStringList{u"5.5.5.5"_s}
                                  << u"导入成功，新增 0 条 IP。"_s;
    // Replace takes the text as given, with no check that it is an address.
    QTest::newRow("replace not validated")
        << true << u"not an address"_s << QStringList{u"not an address"_s} << u"导入成功，共 1 条 IP。"_s;
    // An empty entry with replace empties the list and reports 0.
    QTest::newRow("replace empty") << true << QString() << QStringList{} << u"导入成功，共 0 条 IP。"_s;
}

void TestMainWindowLists::importSingleEntry()
{
    QFETCH(bool, replace);
    QFETCH(QString, entry);
    QFETCH(QStringList, expected);
    QFETCH(QString, message);
    m_w->ui->ipList->clear();
    m_w->ui->ipList->addItem(u"5.5.5.5"_s);
    // Captured by value, because the action runs later from the driver's timer while the click
    // blocks.
    m_modal->importDialog([=](dlgImport* f) {
        radio(f, "radioSingleIP")->setChecked(true);
        part<QLineEdit>(f, "singleIPEdit")->setText(entry);
        radio(f, replace ? "radioReplace" : "radioAppend")->setChecked(true);
    });
    m_w->ui->btnWait_Import->click();
    QCOMPARE(listTexts(m_w->ui->ipList), expected);
    QCOMPARE(status(), message);
}

void TestMainWindowLists::importOnlineNothingTicked_data()
{
    QTest::addColumn<bool>("replace");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("message");
    QTest::newRow("append") << false << QStringList{u"5.5.5.5"_s} << u"导入成功，新增 0 条 IP。"_s;
    QTest::newRow("replace") << true << QStringList{} << u"导入成功，共 0 条 IP。"_s;
}

void TestMainWindowLists::importOnlineNothingTicked()
{
    QFETCH(bool, replace);
    QFETCH(QStringList, expected);
    QFETCH(QString, message);
    m_w->ui->ipList->clear();
    m_w->ui->ipList->addItem(u"5.5.5.5"_s);
    // With no list ticked nothing is fetched. The dialog is cancelled if a tick remains,
    // so this test can never reach the public sources.
    m_modal->expect<dlgImport>([replace](dlgImport* d) {
        QList<QCheckBox*> boxes;
        // All five list boxes are found by name and unticked. If the dialog still shows one
        // ticked, the test rejects the dialog and fails on the expected message, so no public
        // source is ever fetched.
        for (const char* name : {"chkBox_off4", "chkBox_ext4", "chkBox_ext6", "chkBox_full4", "chkBox_full6"})
            boxes.append(part<QCheckBox>(d, name));
        for (QCheckBox* box : boxes)
            box->setChecked(false);
        radio(d, replace ? "radioReplace" : "radioAppend")->setChecked(true);
        const bool anyTicked =
            std::any_of(boxes.cbegin(), boxes.cend(), [](auto* b) { return b->isChecked(); });
        // The online choice is not set here. The test relies on the dialog having selected it by
        // itself; otherwise it rejects the dialog and the expected message never appears.
        anyTicked || !radio(d, "radioOnline")->isChecked() ? d->reject() : d->accept();
    });
    m_w->ui->btnWait_Import->click();
    QCOMPARE(listTexts(m_w->ui->ipList), expected);
    QCOMPARE(status(), message);
}

void TestMainWindowLists::importCustomUrl_data()
{
    QTest::addColumn<bool>("replace");
    QTest::addColumn<bool>("gzip");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("message");
    QTest::newRow("append") << false << false
                            << QStringList{u"5.5.5.5"_s, u"10.0.0.1"_s, u"2001:db8::1"_s, u"9.0.0.1"_s}
                            << u"导入成功，新增 3 条 IP。"_s;
    QTest::newRow("replace sorted, gzip")
        << true << true << QStringList{u"10.0.0.1"_s, u"2001:db8::1"_s, u"5.5.5.5"_s, u"9.0.0.1"_s}
        << u"导入成功，共 4 条 IP。"_s;
}

void TestMainWindowLists::importCustomUrl()
{
    QFETCH(bool, replace);
    QFETCH(bool, gzip);
    QFETCH(QStringList, expected);
    QFETCH(QString, message);
    m_server = std::make_unique<LoopbackHttpServer>();
    QVERIFY(m_server->listen());
    const QByteArray body = "9.0.0.1\r\n10.0.0.1\r\n\r\n5.5.5.5\r\n2001:db8::1\r\n9.0.0.1\r\n";
    // With gzip the body is compressed and the Content-Encoding header added, so the window must
    // decode it before splitting lines.
    LoopbackHttpServer::Response r = LoopbackHttpServer::text(gzip ? LoopbackHttpServer::gzip(body) : body);
    if (gzip)
        r.headers.append(qMakePair(QByteArray("Content-Encoding"), QByteArray("gzip")));
    m_server->route("/list.txt", r);
    // The URL is typed with spaces around it, so the window has to trim it before fetching.
    const QString url = u"  "_s + m_server->url("/list.txt") + u" "_s;

    m_w->ui->ipList->clear();
    m_w->ui->ipList->addItem(u"5.5.5.5"_s);
    m_modal->importDialog([=](dlgImport* f) {
        radio(f, "radioCustomURL")->setChecked(true);
        part<QLineEdit>(f, "customURLEdit")->setText(url);
        radio(f, replace ? "radioReplace" : "radioAppend")->setChecked(true);
    });
    m_w->ui->btnWait_Import->click();
    // Exactly one request per import, even for a compressed body.
    QCOMPARE(m_server->hits("/list.txt"), 1);
    QStringList got = listTexts(m_w->ui->ipList);
    if (!replace) // a downloaded set has no order of its own
        std::sort(got.begin() + 1, got.end());
    QCOMPARE(got, expected);
    QCOMPARE(status(), message);
    QVERIFY(m_modal->boxes.isEmpty());
    // The window is enabled again once the download has ended.
    QVERIFY(m_w->isEnabled());
}

void TestMainWindowLists::importCustomUrlFailure_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("message");
    // A 404, an empty URL and a URL without a scheme all fail in the same way. The box quotes the
    // text as it was typed.
    QTest::newRow("404") << u"zh_CN"_s << u"/missing"_s << u"%1 获取失败。请检查网络状况，然后再试。"_s;
    QTest::newRow("empty") << u"zh_CN"_s << QString() << u"%1 获取失败。请检查网络状况，然后再试。"_s;
    QTest::newRow("no scheme") << u"zh_CN"_s << u"127.0.0.1/list.txt"_s
                               << u"%1 获取失败。请检查网络状况，然后再试。"_s;
    // /bad answers with a body that is not valid UTF-8. A body that fails to decode is reported as
    // a failed fetch, here with the English wording.
    QTest::newRow("invalid UTF-8, English")
        << u"en_US"_s << u"/bad"_s << u"Failed to fetch %1. Ensure you are connected, and try again."_s;
}

void TestMainWindowLists::importCustomUrlFailure()
{
    QFETCH(QString, language);
    QFETCH(QString, url);
    QFETCH(QString, message);
    setLanguage(language);
    m_server = std::make_unique<LoopbackHttpServer>();
    QVERIFY(m_server->listen());
    m_server->route("/bad", LoopbackHttpServer::text("1.1.1.1\n\xC3(\n"));
    // A path starting with / becomes a full URL on the local server. Anything else is typed as
    // given, and the expected message quotes exactly what was typed.
    const QString typed = url.startsWith(u'/') ? m_server->url(url.toLatin1()) : url;

    m_w->ui->ipList->clear();
    m_w->ui->ipList->addItem(u"5.5.5.5"_s);
    m_w->ui->statusbar->showMessage(u"before"_s);
    m_modal->importDialog([=](dlgImport* f) {
        radio(f, "radioCustomURL")->setChecked(true);
        part<QLineEdit>(f, "customURLEdit")->setText(typed);
        radio(f, "radioReplace")->setChecked(true);
    });
    m_w->ui->btnWait_Import->click();
    QCOMPARE(m_modal->boxes.size(), 1);
    QCOMPARE(m_modal->boxes[0].title, language == u"en_US" ? u"Error"_s : u"错误"_s);
    QCOMPARE(m_modal->boxes[0].text, message.arg(typed));
    QCOMPARE(listTexts(m_w->ui->ipList), QStringList{u"5.5.5.5"_s});
    QCOMPARE(status(), u"before"_s);
    QVERIFY(m_w->isEnabled());
}

void TestMainWindowLists::windowTakesNoInputDuringDownload()
{
    m_server = std::make_unique<LoopbackHttpServer>();
    QVERIFY(m_server->listen());
    // The 16-byte body goes out in 4-byte chunks 60 ms apart, about 240 ms in all. That is long
    // enough for the 50 ms probe to sample in the middle of the transfer.
    LoopbackHttpServer::Response slow = LoopbackHttpServer::text("1.1.1.1\n2.2.2.2\n");
    slow.mode = LoopbackHttpServer::Response::Mode::Trickle;
    slow.chunkSize = 4;
    slow.chunkDelayMs = 60;
    m_server->route("/slow", slow);

    m_w->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_w.get()));
    m_w->ui->ipList->clear();
    m_modal->importDialog([this](dlgImport* f) {
        radio(f, "radioCustomURL")->setChecked(true);
        part<QLineEdit>(f, "customURLEdit")->setText(m_server->url("/slow"));
    });

    // Sampled while the download runs: the window is disabled but still gets paint and
    // timer events.
    bool sampled = false;
    bool enabledDuring = true;
    int clicksDuring = 0;
    QTimer probe;
    probe.setInterval(50);
    connect(&probe, &QTimer::timeout, this, [&] {
        // Samples once, and only after the server has seen the request, so the window is known to
        // be waiting for the download.
        if (m_server->hits("/slow") == 0 || sampled)
            return;
        sampled = true;
        // The window and the test button are checked separately. Either one still enabled counts
        // as the window taking input.
        enabledDuring = m_w->isEnabled() || m_w->ui->btnWait_Test->isEnabled();
        // On an empty table an accepted click on Copy would open an error box. None opening shows
        // that the disabled window ignored the click.
        QTest::mouseClick(m_w->ui->btnResult_Copy, Qt::LeftButton);
        clicksDuring = m_modal->boxes.size();
    });
    probe.start();
    m_w->ui->btnWait_Import->click();
    probe.stop();

    QVERIFY(sampled);
    QVERIFY(!enabledDuring);
    QCOMPARE(clicksDuring, 0); // the empty-table refusal of Copy never opened
    // After the download the window and its test button are enabled again, and no override cursor
    // is left.
    QVERIFY(m_w->isEnabled());
    QVERIFY(m_w->ui->btnWait_Test->isEnabled());
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    // The downloaded pair fills the list that was cleared before the import.
    QCOMPARE(m_w->ui->ipList->count(), 2);
}

// ---- export

void TestMainWindowLists::exportResults_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("name");
    QTest::addColumn<Results>("results");
    QTest::addColumn<QByteArray>("expected");

    // Times are in seconds and the files show milliseconds. The rows are added unsorted; the table
    // sorts them by time.
    const Results rows{{u"1.1.1.1"_s, 0.152}, {u"2001:db8::1"_s, 0.0871}, {u"3.3.3.3"_s, 0.1234}};
    // Rows arrive in any order; the table sorts them by time.
    QTest::newRow("txt") << u"zh_CN"_s << u"out.txt"_s << rows
                         << QByteArray("2001:db8::1\n3.3.3.3\n1.1.1.1\n");
    // CSV times are the seconds ×1000 written as doubles. 0.0871 gives 87.1, 0.1234 gives
    // 123.39999999999999 through binary rounding, and 0.152 gives 152.0 with its .0 kept. The
    // header's second column is in the interface language.
    QTest::newRow("csv Chinese") << u"zh_CN"_s << u"out.csv"_s << rows
                                 << QByteArray(
                                        "IP,\xE5\x93\x8D\xE5\xBA\x94\xE6\x97\xB6\xE9\x97\xB4(ms)\n"
                                        "2001:db8::1,87.1\n3.3.3.3,123.39999999999999\n1.1.1.1,152.0\n");
    // 0.15233333333333332 s gives 152.33333333333331 ms: the product is written at full precision,
    // not rounded to a few places.
    QTest::newRow("csv English") << u"en_US"_s << u"out.csv"_s << Results{{u"1.1.1.1"_s, 0.15233333333333332}}
                                 << QByteArray("IP,Response time(ms)\n1.1.1.1,152.33333333333331\n");
    // Only a lower-case .csv suffix selects CSV. .CSV and a name without a suffix both get one
    // address per line.
    QTest::newRow("upper-case CSV is text")
        << u"zh_CN"_s << u"out.CSV"_s << rows << QByteArray("2001:db8::1\n3.3.3.3\n1.1.1.1\n");
    QTest::newRow("no extension is text")
        << u"zh_CN"_s << u"out"_s << rows << QByteArray("2001:db8::1\n3.3.3.3\n1.1.1.1\n");
    // An empty table still gets the CSV header line, while an empty text export is an empty file.
    QTest::newRow("empty csv") << u"zh_CN"_s << u"empty.csv"_s << Results{}
                               << QByteArray("IP,\xE5\x93\x8D\xE5\xBA\x94\xE6\x97\xB6\xE9\x97\xB4(ms)\n");
    QTest::newRow("empty txt") << u"zh_CN"_s << u"empty.txt"_s << Results{} << QByteArray();
}

void TestMainWindowLists::exportResults()
{
    QFETCH(QString, language);
    QFETCH(QString, name);
    QFETCH(Results, results);
    QFETCH(QByteArray, expected);
    setLanguage(language);
    setResults(results);
    const QString path = tempPath(name);
    m_modal->fileDialog(path);
    m_w->ui->btnResult_Save->click();
    QVERIFY(m_modal->allUsed());
    QByteArray want = expected;
#ifdef Q_OS_WIN
    // Exported files use CR LF line ends on Windows, so the expected text is adjusted to match.
    want.replace("\n", "\r\n");
#endif
    QCOMPARE(readAll(path), want);
    QCOMPARE(m_modal->fileDialogs.size(), 1);
    if (language == u"zh_CN") {
        QCOMPARE(m_modal->fileDialogs[0].title, u"导出"_s);
        QCOMPARE(m_modal->fileDialogs[0].text, u"文本文件(*.txt);;CSV 表格(*.csv);;所有文件(*.*)"_s);
        QCOMPARE(status(), u"成功导出 IP 测速结果文件 [%1]"_s.arg(path));
    } else {
        QCOMPARE(m_modal->fileDialogs[0].title, u"Export"_s);
        QCOMPARE(m_modal->fileDialogs[0].text, u"Text files(*.txt);;CSV(*.csv);;Any(*.*)"_s);
        QCOMPARE(status(), u"Speedtest results saved to %1"_s.arg(path));
    }
}

void TestMainWindowLists::exportFollowsTableOrder()
{
    // The three rows are added in this order and the table sorts them by time.
    setResults({{u"1.1.1.1"_s, 0.2}, {u"3.3.3.3"_s, 0.1}, {u"2.2.2.2"_s, 0.3}});
    m_w->ui->resultTable->sortItems(0, Qt::DescendingOrder);
    m_w->ui->resultTable->selectRow(2);
    const QString path = tempPath(u"ordered.csv"_s);
    m_w->_save_ips(path);
    QByteArray want("IP,\xE5\x93\x8D\xE5\xBA\x94\xE6\x97\xB6\xE9\x97\xB4(ms)\n"
                    "3.3.3.3,100.0\n2.2.2.2,300.0\n1.1.1.1,200.0\n");
#ifdef Q_OS_WIN
    want.replace("\n", "\r\n");
#endif
    QCOMPARE(readAll(path), want);
    QCOMPARE(m_w->ui->resultTable->item(0, 0)->text(), u"3.3.3.3"_s);
}

void TestMainWindowLists::exportCancelledOrFailed()
{
    setResults({{u"1.1.1.1"_s, 0.2}});
    m_w->ui->statusbar->showMessage(u"before"_s);
    m_modal->fileDialog(QString());
    m_w->ui->btnResult_Save->click();
    QCOMPARE(status(), u"before"_s);
    // The cancelled dialog created no file; the folder holds no files at all, since nothing wrote
    // the hosts file either.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList{});

    // A file that cannot be created ends the export without any message.
    m_w->_save_ips(tempPath(u"no/such/folder/out.txt"_s));
    m_w->_save_ips(m_dir->path());
    QCOMPARE(status(), u"before"_s);
    QVERIFY(m_modal->boxes.isEmpty());
}

// ---- copy

void TestMainWindowLists::copyBest_data()
{
    QTest::addColumn<QStringList>("hosts");
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QString>("message");
    // Two hosts give two lines with the fastest address, joined by a line break with none at the
    // end. The status joins the host names with a slash.
    QTest::newRow("default hosts")
        << QStringList{u"translate.googleapis.com"_s, u"translate-pa.googleapis.com"_s}
        << u"3.3.3.3 translate.googleapis.com\n3.3.3.3 translate-pa.googleapis.com"_s
        << u"成功复制最佳 IP [3.3.3.3 translate.googleapis.com/translate-pa.googleapis.com]"_s;
    QTest::newRow("one host") << QStringList{u"a.example"_s} << u"3.3.3.3 a.example"_s
                              << u"成功复制最佳 IP [3.3.3.3 a.example]"_s;
    // No host gives an empty clipboard, yet still a success message with the address and a
    // trailing space.
    QTest::newRow("no host") << QStringList{} << QString() << u"成功复制最佳 IP [3.3.3.3 ]"_s;
}

void TestMainWindowLists::copyBest()
{
    QFETCH(QStringList, hosts);
    QFETCH(QString, clipboard);
    QFETCH(QString, message);
    setHosts(hosts);
    setResults({{u"1.1.1.1"_s, 0.2}, {u"3.3.3.3"_s, 0.1}, {u"2.2.2.2"_s, 0.3}});
    QTableWidget* table = m_w->ui->resultTable;
    // A user's sort by address and a selected row both play no part.
    table->sortItems(0, Qt::DescendingOrder);
    table->selectRow(2);
    QApplication::clipboard()->setText(u"previous"_s);
    m_w->ui->btnResult_Copy->click();
    QCOMPARE(QApplication::clipboard()->text(), clipboard);
    QCOMPARE(status(), message);
    QCOMPARE(table->item(0, 0)->text(), u"3.3.3.3"_s);
    QCOMPARE(table->item(1, 0)->text(), u"1.1.1.1"_s);
    QCOMPARE(table->item(2, 0)->text(), u"2.2.2.2"_s);
}

void TestMainWindowLists::copyEmptyTable()
{
    QApplication::clipboard()->setText(u"previous"_s);
    m_w->ui->statusbar->showMessage(u"before"_s);
    m_w->ui->btnResult_Copy->click();
    // On an empty table Copy shows one error box and changes neither the clipboard nor the status.
    QCOMPARE(m_modal->boxes.size(), 1);
    QCOMPARE(m_modal->boxes[0].title, u"错误"_s);
    QCOMPARE(m_modal->boxes[0].text, u"请先测速后再复制。"_s);
    QCOMPARE(QApplication::clipboard()->text(), u"previous"_s);
    QCOMPARE(status(), u"before"_s);
}

// ---- hosts file

void TestMainWindowLists::writeHosts_data()
{
    QTest::addColumn<QStringList>("hosts");
    QTest::addColumn<int>("selectRow");
    QTest::addColumn<int>("selectColumn");
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("tableAfter");

    const QStringList two{u"a.example"_s, u"b.example"_s};
    // The user sorted the table by address, descending, before choosing.
    const QStringList byAddress{u"3.3.3.3"_s, u"2001:db8::4"_s, u"2.2.2.2"_s, u"1.1.1.1"_s};
    // In text order "2001" comes after "2.2" because '0' sorts after '.', which puts 2001:db8::4
    // second in byAddress. byTime is ascending time: 0.1, 0.2, 0.3 and 0.4 s.
    const QStringList byTime{u"3.3.3.3"_s, u"1.1.1.1"_s, u"2.2.2.2"_s, u"2001:db8::4"_s};
    // With no selection the fastest address is written. The old a.example line is replaced,
    // b.example is added, and the table is sorted back by time.
    QTest::newRow("no selection: fastest, replace and append")
        << two << -1 << 0 << QByteArray("127.0.0.1 localhost\n9.9.9.9 a.example # old\n")
        << QByteArray("127.0.0.1 localhost\n3.3.3.3 a.example\n3.3.3.3 b.example\n")
        << u"成功写入 Hosts [3.3.3.3 a.example/b.example]"_s << byTime;
    // Row 3 of the address order is 1.1.1.1. A commented-out line that names a.example is left
    // alone, and the table keeps the user's sort.
    QTest::newRow("row 3 selected in the address column")
        << two << 3 << 0 << QByteArray("# 8.8.8.8 a.example\n")
        << QByteArray("# 8.8.8.8 a.example\n1.1.1.1 a.example\n1.1.1.1 b.example\n")
        << u"成功写入 Hosts [1.1.1.1 a.example/b.example]"_s << byAddress;
    // A cell in the time column still selects its row's address: row 1 is 2001:db8::4. The
    // expected text keeps the first b.example line, replaces the last one, and ends every line
    // with LF.
    QTest::newRow("row 1 selected in the time column")
        << QStringList{u"b.example"_s} << 1 << 1 << QByteArray("1.2.3.4 b.example\r\n5.6.7.8 b.example")
        << QByteArray("1.2.3.4 b.example\n2001:db8::4 b.example\n")
        << u"成功写入 Hosts [2001:db8::4 b.example]"_s << byAddress;
    // With no host the file stays byte for byte the same, yet the status still reports success.
    QTest::newRow("no host: file untouched")
        << QStringList{} << -1 << 0 << QByteArray("keep\r\n") << QByteArray("keep\r\n")
        << u"成功写入 Hosts [3.3.3.3 ]"_s << byTime;
}

void TestMainWindowLists::writeHosts()
{
    QFETCH(QStringList, hosts);
    QFETCH(int, selectRow);
    QFETCH(int, selectColumn);
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QFETCH(QString, message);
    QFETCH(QStringList, tableAfter);
    const QString path = makeFile(u"hosts"_s, before);
    // init pointed the hosts path at this same temporary file.
    QCOMPARE(MainWindow::hostsPath(), path);
    setHosts(hosts);
    setResults({{u"1.1.1.1"_s, 0.2}, {u"3.3.3.3"_s, 0.1}, {u"2.2.2.2"_s, 0.3}, {u"2001:db8::4"_s, 0.4}});
    QTableWidget* table = m_w->ui->resultTable;
    table->sortItems(0, Qt::DescendingOrder);
    table->clearSelection();
    // Selecting through the selection model picks the single cell at that row and column, as a
    // click would.
    if (selectRow >= 0)
        table->selectionModel()->select(table->model()->index(selectRow, selectColumn),
                                        QItemSelectionModel::ClearAndSelect);

    m_w->ui->btnResult_WriteHosts->click();
    QVERIFY2(m_modal->boxes.isEmpty(), qPrintable(m_modal->boxes.value(0).text));
    QByteArray want = after;
#ifdef Q_OS_WIN
    // A rewrite ends every line with CR LF there; an append ends like the file's lines.
    if (want != before && !want.startsWith(before))
        want.replace("\n", "\r\n");
#endif
    QCOMPARE(readAll(path), want);
    // A file that was left unchanged gets no flush note after the message.
    QCOMPARE(status(), want == before ? message : afterWrite(message));
    QStringList order;
    // Reads the address column row by row, to check whether the write sorted the table again.
    for (int row = 0; row < table->rowCount(); ++row)
        order.append(table->item(row, 0)->text());
    QCOMPARE(order, tableAfter);
}

void TestMainWindowLists::writeHostsEmptyTable()
{
    // Without results, the write is refused with a box and the file keeps its text.
    const QString path = makeFile(u"hosts"_s, "keep\n");
    m_w->ui->statusbar->showMessage(u"before"_s);
    m_w->ui->btnResult_WriteHosts->click();
    QCOMPARE(m_modal->boxes.size(), 1);
    QCOMPARE(m_modal->boxes[0].title, u"错误"_s);
    QCOMPARE(m_modal->boxes[0].text, u"请先测速后再写入Hosts。"_s);
    QCOMPARE(readAll(path), QByteArray("keep\n"));
    QCOMPARE(status(), u"before"_s);
}

void TestMainWindowLists::hostsPathDefaultsToSystemFile()
{
    // Only the path is compared; the system's file is never opened.
    MainWindow::setHostsPath(QString());
#ifdef Q_OS_WIN
    // Only the default path is compared; the system's file is never opened.
    QCOMPARE(MainWindow::hostsPath(), u"C:\\Windows\\System32\\drivers\\etc\\hosts"_s);
#else
    QCOMPARE(MainWindow::hostsPath(), u"/etc/hosts"_s);
#endif
    MainWindow::setHostsPath(tempPath(u"hosts"_s));
    // Setting a path again replaces the default, so the rest of the tests use the temporary file.
    QCOMPARE(MainWindow::hostsPath(), tempPath(u"hosts"_s));
}

void TestMainWindowLists::writeHostsRefusesInjection_data()
{
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QStringList>("hosts");
    QTest::addColumn<QString>("messageStart");
    // %1 is filled with the checker's own detail text, so only the start of the box text is
    // compared.
    const QString badIp = u"%1 不是有效的 IP 地址"_s;
    const QString badHost = u"主机名 %1 无效"_s;
    // An address holding a line break would put a second line into the hosts file. It must be
    // refused before anything is written.
    QTest::newRow("line break in address")
        << u"1.1.1.1\n6.6.6.6 bank.example"_s << QStringList{u"a.example"_s} << badIp;
    QTest::newRow("not an address") << u"example.com"_s << QStringList{u"a.example"_s} << badIp;
    // One bad name among good ones refuses the whole write. The same holds for the hash, control
    // character and empty name rows below.
    QTest::newRow("space in host") << u"1.1.1.1"_s << QStringList{u"a.example"_s, u"a.example b.example"_s}
                                   << badHost;
    QTest::newRow("hash in host") << u"1.1.1.1"_s << QStringList{u"a#b"_s} << badHost;
    QTest::newRow("control char in host") << u"1.1.1.1"_s << QStringList{u"a\u0001b"_s} << badHost;
    QTest::newRow("empty host") << u"1.1.1.1"_s << QStringList{u"a.example"_s, QString()} << badHost;
}

void TestMainWindowLists::writeHostsRefusesInjection()
{
    QFETCH(QString, ip);
    QFETCH(QStringList, hosts);
    QFETCH(QString, messageStart);
    const QByteArray before("127.0.0.1 localhost\n9.9.9.9 a.example\n");
    const QString path = makeFile(u"hosts"_s, before);
    setHosts(hosts);
    setResults({{ip, 0.1}, {u"2.2.2.2"_s, 0.2}});
    m_w->ui->statusbar->showMessage(u"before"_s);
    m_w->ui->btnResult_WriteHosts->click();
    QCOMPARE(m_modal->boxes.size(), 1);
    QCOMPARE(m_modal->boxes[0].title, u"错误"_s);
    // The free check function supplies the detail text that fills %1, so the window's box can be
    // compared with it.
    const HostsResult check = check_hosts_input(ip, hosts);
    QVERIFY(!check.ok());
    QVERIFY2(m_modal->boxes[0].text.startsWith(messageStart.arg(check.detail)),
             qPrintable(m_modal->boxes[0].text));
    // The box text holds no line break, even when the refused address holds one.
    QVERIFY(!m_modal->boxes[0].text.contains(u'\n'));
    QCOMPARE(readAll(path), before);
    // No temporary or backup file is left next to hosts: the folder holds only the hosts file.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList{u"hosts"_s});
    QCOMPARE(status(), u"before"_s);
}

void TestMainWindowLists::writeHostsFailures_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("message");
    // The missing-file message quotes the detail text that the library's own write gives for the
    // same path.
    QTest::newRow("missing file") << u"missing"_s << u"zh_CN"_s
                                  << u"未知错误：%1\n若此错误反复出现，请在issues中提出。"_s;
    QTest::newRow("missing file, English")
        << u"missing"_s << u"en_US"_s << u"Unknown error: %1\nIf the issue persists, please open an issue."_s;
    // The denied message differs by language: the Chinese one adds a hint to copy the IP and write
    // it by hand.
    QTest::newRow("permission denied")
        << u"denied"_s << u"zh_CN"_s
        << u"无权限访问Hosts文件。请检查程序权限，然后再试。\n您也可尝试复制IP后手动写入。"_s;
    QTest::newRow("permission denied, English")
        << u"denied"_s << u"en_US"_s
        << u"Access to the HOSTS file is denied.\nPlease check the program's permissions, and try again."_s;
}

void TestMainWindowLists::writeHostsFailures()
{
    QFETCH(QString, kind);
    QFETCH(QString, language);
    QFETCH(QString, message);
    setLanguage(language);
    setHosts({u"a.example"_s, u"b.example"_s});
    setResults({{u"1.1.1.1"_s, 0.1}});
    m_w->ui->statusbar->showMessage(u"before"_s);
    // With no file made, this path names a file that does not exist.
    const QString path = MainWindow::hostsPath();
    QString expected = message;
    if (kind == u"missing") {
        // Runs the library write on the missing file first, to learn the exact detail text. It
        // must fail, and must not create the file.
        const HostsResult r = update_hosts(path, u"1.1.1.1"_s, u"a.example"_s);
        QCOMPARE(r.status, HostsResult::Status::Failed);
        QVERIFY(!r.detail.isEmpty());
        expected = message.arg(r.detail);
    } else {
        // The system refuses to open the file for writing; both names go in one write, so
        // neither is written.
        makeFile(u"hosts"_s, "127.0.0.1 localhost\n9.9.9.9 a.example\n");
        // Only the open step is refused. The file made just above must still hold its text
        // afterwards.
        setHostsFaultsForTesting({HostsFault{HostsStep::Open, kDenied, 0}});
    }
    m_w->ui->btnResult_WriteHosts->click();
    QCOMPARE(m_modal->boxes.size(), 1);
    QCOMPARE(m_modal->boxes[0].title, language == u"en_US" ? u"Error"_s : u"错误"_s);
    QCOMPARE(m_modal->boxes[0].text, expected);
    QCOMPARE(status(), u"before"_s);
    if (kind == u"missing") {
        QVERIFY(!QFileInfo::exists(path));
    } else {
        QCOMPARE(readAll(path), QByteArray("127.0.0.1 localhost\n9.9.9.9 a.example\n"));
        // A refused write leaves nothing to undo.
        QVERIFY(!m_w->ui->actUndoHosts->isEnabled());
    }
}

// The script is written into the test folder. Each test that uses it installs its path as the
// elevation program before clicking.
QString TestMainWindowLists::makeElevationStandIn(const QString& mode, const QString& target,
                                                  const QString& history)
{
    // pkexec's own first argument is dropped, and the hosts file is named before the "--"
    // that ends the options.
    const QString script = uR"(#!/bin/sh
printf '%s\0' "$@" > '%1'
case '%2' in
  cancel) exit 126 ;;
  noagent) echo 'Error executing command as another user: No authentication agent found.' >&2; exit 127 ;;
esac
[ -n '%4' ] && export PINGLARK_HOSTS_HISTORY='%4'
sleep 0.2
shift
cli=$1; shift
a=$1; b=$2; shift 2
exec "$cli" "$a" "$b" --hosts-file '%3' "$@"
)"_s.arg(tempPath(u"argv"_s), mode, target, history);
    // The script records its arguments NUL-separated in argv. It exits 126 for cancel, or prints
    // an agent error and exits 127 for noagent. Otherwise it waits 0.2 s so the window can be seen
    // waiting, drops the first argument, and runs the helper with its first two words, then
    // --hosts-file target, then the rest.
    const QString path = makeFile(u"pkexec-stand-in"_s, script.toUtf8());
    // Owner-only read, write and execute, so that the window can start the file as a program.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

QStringList TestMainWindowLists::recordedElevationArgs() const
{
    // A missing argv file reads as empty, and the result is then an empty list.
    const QByteArray bytes = readAll(tempPath(u"argv"_s));
    QStringList args;
    // Arguments are NUL-terminated, so the split yields one empty piece after the last one. An
    // empty array also splits into a single empty piece, which the removal below takes away.
    for (const QByteArray& arg : bytes.split('\0'))
        args.append(QString::fromUtf8(arg));
    if (!args.isEmpty())
        args.removeLast(); // after the last terminator
    return args;
}

// A refused write offers the administrator helper: pkexec on the installed command line,
// given exactly the checked address and host list. Its outcome is reported as a direct
// write's would be.
void TestMainWindowLists::writeHostsAsAdministrator_data()
{
    // mode picks the script's answer, missingTarget points the helper at a hosts file inside a
    // folder that does not exist, and button is the expected text of the extra button.
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("missingTarget");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("message");     // the box after the helper; empty: none
    QTest::addColumn<QString>("informative"); // its way forward: %1 the hosts file
    QTest::addColumn<QString>("statusText");

    // Cancel and missing agent both end in this same text. The hand-edit help goes into the
    // informative text.
    const QString zhButton = u"以管理员身份写入"_s;
    const QString notAuthorized =
        u"未获得管理员授权：身份验证已取消，或没有可用的身份验证代理。未写入Hosts。"_s;
    // The lines to put in by hand and the command that does it, exactly.
    const QString handZh =
        u"也可以以管理员身份编辑 Hosts 文件 %1：加入以下各行，并删去其他写有这些主机名的行。\n\n"
        u"1.1.1.1 a.example\n1.1.1.1 b.example\n\n或在终端中运行：\n"
        u"sudo pinglark-cli hosts write 1.1.1.1 \\\n  --hosts=a.example,b.example \\\n  --hosts-file=%1"_s;
    const QString handEn =
        u"You can also edit the HOSTS file %1 as administrator: add these lines, and remove any "
        u"other line that names these hosts.\n\n1.1.1.1 a.example\n1.1.1.1 b.example\n\nOr "
        u"run this in a terminal:\nsudo pinglark-cli hosts write 1.1.1.1 \\\n  "
        u"--hosts=a.example,b.example \\\n  --hosts-file=%1"_s;
    // run writes through the helper. The status reports it as a direct write would, and no box
    // follows.
    QTest::newRow("written") << u"run"_s << u"zh_CN"_s << false << zhButton << QString() << QString()
                             << u"成功写入 Hosts [1.1.1.1 a.example/b.example]"_s;
    QTest::newRow("written, English")
        << u"run"_s << u"en_US"_s << false << u"Update as administrator"_s << QString() << QString()
        << u"Hosts file updated [1.1.1.1 a.example/b.example]"_s;
    // A target inside a missing folder makes the helper itself fail. The box quotes the helper's
    // error output as its detail.
    QTest::newRow("helper fails") << u"run"_s << u"zh_CN"_s << true << zhButton
                                  << u"未知错误：%1\n若此错误反复出现，请在issues中提出。"_s << QString()
                                  << u"before"_s;
    // Cancel and a missing agent give the same not-authorized box, with the lines to add by hand
    // and the terminal command in its informative text.
    QTest::newRow("authentication cancelled")
        << u"cancel"_s << u"zh_CN"_s << false << zhButton << notAuthorized << handZh << u"before"_s;
    QTest::newRow("no authentication agent")
        << u"noagent"_s << u"zh_CN"_s << false << zhButton << notAuthorized << handZh << u"before"_s;
    QTest::newRow("no authentication agent, English")
        << u"noagent"_s << u"en_US"_s << false << u"Update as administrator"_s
        << u"Administrator authorization was not granted: the authentication was cancelled, or no "
           u"authentication agent is available. The HOSTS file was not changed."_s
        << handEn << u"before"_s;
}

void TestMainWindowLists::writeHostsAsAdministrator()
{
    SKIP_WITHOUT_ELEVATION_STAND_IN();
    QFETCH(QString, mode);
    QFETCH(QString, language);
    QFETCH(bool, missingTarget);
    QFETCH(QString, button);
    QFETCH(QString, message);
    QFETCH(QString, informative);
    QFETCH(QString, statusText);
    if (!QFileInfo(QString::fromUtf8(PINGLARK_CLI_PATH)).isExecutable())
        QSKIP("pinglark-cli is not built");
    setLanguage(language);
    const QStringList hosts{u"a.example"_s, u"b.example"_s};
    setHosts(hosts);
    setResults({{u"2.2.2.2"_s, 0.2}, {u"1.1.1.1"_s, 0.1}});
    m_w->ui->statusbar->showMessage(u"before"_s);

    // The system refuses the window's write.
    const QByteArray before("127.0.0.1 localhost\n9.9.9.9 a.example\n");
    const QString path = makeFile(u"hosts"_s, before);
    // The window's own open is refused, which brings up the box offering the administrator write.
    setHostsFaultsForTesting({HostsFault{HostsStep::Open, kDenied, 0}});
    // The script passes target to the helper as the hosts file. A missing target makes the helper
    // fail while the real file keeps its text.
    const QString target = missingTarget ? tempPath(u"missing/hosts"_s) : path;
    ElevatedHostsWrite::setElevationProgramForTesting(makeElevationStandIn(mode, target));

    QStringList buttons;
    QString refusal;
    // The refusal box: its texts are kept, and its one non-standard button, the administrator
    // choice, is clicked. Without such a button the box is closed with Ok.
    m_modal->expect<QMessageBox>([&](QMessageBox* box) {
        refusal = box->text();
        QAbstractButton* elevate = nullptr;
        for (QAbstractButton* b : box->buttons()) {
            buttons.append(b->text());
            if (box->standardButton(b) == QMessageBox::NoButton)
                elevate = b;
        }
        if (elevate)
            elevate->click();
        else
            box->done(QMessageBox::Ok);
    });
    // The window waits for the helper painted but disabled, its events still served, and
    // says what it waits for.
    int ticksWhileDisabled = 0;
    QSet<QString> statusWhileDisabled;
    QTimer probe;
    probe.setInterval(20);
    // Counts ticks while the window is disabled and collects the status texts seen during them.
    connect(&probe, &QTimer::timeout, this, [&] {
        if (!m_w->isEnabled()) {
            ++ticksWhileDisabled;
            statusWhileDisabled.insert(status());
        }
    });
    probe.start();
    m_w->ui->btnResult_WriteHosts->click();
    probe.stop();
    // Cancel and noagent exit before the script's sleep, so only run is sure to be sampled while
    // the window waits.
    if (mode == u"run") {
        QCOMPARE(statusWhileDisabled,
                 QSet<QString>{language == u"en_US" ? u"Waiting for administrator authorisation…"_s
                                                    : u"正在等待管理员授权…"_s});
    }

    QCOMPARE(refusal,
             language == u"en_US"
                 ? u"Access to the HOSTS file is denied.\nPlease check the program's permissions, "
                   u"and try again."_s
                 : u"无权限访问Hosts文件。请检查程序权限，然后再试。\n您也可尝试复制IP后手动写入。"_s);
    // Two buttons, the standard one and the administrator one; the latter's text depends on the
    // language.
    QCOMPARE(buttons.size(), 2);
    QVERIFY2(buttons.contains(button), qPrintable(buttons.join(u" | "_s)));
    QVERIFY(m_w->isEnabled());
    QCOMPARE(recordedElevationArgs(),
             QStringList({u"--disable-internal-agent"_s, QString::fromUtf8(PINGLARK_CLI_PATH), u"hosts"_s,
                          u"write"_s, u"--hosts=a.example,b.example"_s, u"--"_s, u"1.1.1.1"_s}));
    QCOMPARE(status(), statusText);

    QByteArray want = before;
    // Only a successful run changes the file: the old a.example line is replaced and b.example is
    // added.
    if (mode == u"run" && !missingTarget) {
        QVERIFY(ticksWhileDisabled > 0);
        want = "127.0.0.1 localhost\n1.1.1.1 a.example\n1.1.1.1 b.example\n";
    }
#ifdef Q_OS_WIN
    want.replace("\n", "\r\n");
#endif
    QCOMPARE(readAll(path), want);

    if (message.isEmpty()) {
        QVERIFY2(m_modal->boxes.isEmpty(), qPrintable(m_modal->boxes.value(0).text));
        return;
    }
    if (missingTarget) {
        // The helper's own error text, as the command line prints it.
        QProcess cli;
        // Runs the helper directly with the same arguments, to learn the exact error text it
        // prints. The test expects exit code 3 and no file created.
        cli.start(QString::fromUtf8(PINGLARK_CLI_PATH),
                  {u"hosts"_s, u"write"_s, u"--hosts-file"_s, target, u"--hosts=a.example,b.example"_s,
                   u"--"_s, u"1.1.1.1"_s});
        QVERIFY(cli.waitForFinished(30000));
        QCOMPARE(cli.exitCode(), 3);
        const QString err = QString::fromLocal8Bit(cli.readAllStandardError()).trimmed();
        QVERIFY2(err.startsWith(u"pinglark-cli: could not update the hosts file"_s), qPrintable(err));
        message = message.arg(err);
        QVERIFY(!QFileInfo::exists(target));
    }
    QCOMPARE(m_modal->boxes.size(), 1);
    QCOMPARE(m_modal->boxes[0].title, language == u"en_US" ? u"Error"_s : u"错误"_s);
    QCOMPARE(m_modal->boxes[0].text, message);
    // The informative text names the hosts file the window was writing, not the target the script
    // used.
    QCOMPARE(m_modal->boxes[0].informative, informative.isEmpty() ? QString() : informative.arg(path));
    if (!informative.isEmpty())
        QVERIFY(m_modal->boxes[0].buttons.contains(language == u"en_US" ? u"Copy"_s : u"复制"_s));
}

// Refused authorisation leaves a way forward: Copy puts the lines to add by hand on the
// clipboard.
void TestMainWindowLists::notAuthorizedCopiesLines()
{
    SKIP_WITHOUT_ELEVATION_STAND_IN();
    if (!QFileInfo(QString::fromUtf8(PINGLARK_CLI_PATH)).isExecutable())
        QSKIP("pinglark-cli is not built");
    setHosts({u"a.example"_s, u"b.example"_s});
    setResults({{u"1.1.1.1"_s, 0.1}});
    const QString path = makeFile(u"hosts"_s, "127.0.0.1 localhost\n");
    setHostsFaultsForTesting({HostsFault{HostsStep::Open, kDenied, 0}});
    ElevatedHostsWrite::setElevationProgramForTesting(makeElevationStandIn(u"cancel"_s, path));
    // Clicks the first button that is not a standard one: the administrator choice in the refusal
    // box, then Copy in the not-authorized box.
    const auto clickNonStandard = [](QMessageBox* box) {
        for (QAbstractButton* b : box->buttons()) {
            if (box->standardButton(b) == QMessageBox::NoButton) {
                b->click();
                return;
            }
        }
    };
    m_modal->expect<QMessageBox>(clickNonStandard); // as administrator
    m_modal->expect<QMessageBox>(clickNonStandard); // Copy
    QApplication::clipboard()->clear();
    m_w->ui->btnResult_WriteHosts->click();
    // Copy puts the two hosts lines on the clipboard, joined by a line break with none at the end,
    // and reports it in the status.
    QCOMPARE(QApplication::clipboard()->text(), u"1.1.1.1 a.example\n1.1.1.1 b.example"_s);
    QCOMPARE(status(), u"已复制 Hosts 行 [1.1.1.1 a.example/b.example]"_s);
    // Neither the direct write nor the cancelled administrator write touched the file.
    QCOMPARE(readAll(path), QByteArray("127.0.0.1 localhost\n"));
}

// The command the box shows is one shell command, quoted where it must be: a hosts file
// whose name holds a space and a quote reaches the command line as one word.
void TestMainWindowLists::terminalCommandPastesIntoShell()
{
    SKIP_WITHOUT_ELEVATION_STAND_IN();
    if (!QFileInfo(QString::fromUtf8(PINGLARK_CLI_PATH)).isExecutable())
        QSKIP("pinglark-cli is not built");
    // The file name holds an apostrophe and a space, so the shown command only works if it quotes
    // the path correctly.
    const QString path = makeFile(u"it's hosts"_s, "127.0.0.1 localhost\n");
    MainWindow::setHostsPath(path);
    setHosts({u"a.example"_s, u"b.example"_s});
    setResults({{u"1.1.1.1"_s, 0.1}});
    setHostsFaultsForTesting({HostsFault{HostsStep::Open, kDenied, 0}});
    ElevatedHostsWrite::setElevationProgramForTesting(makeElevationStandIn(u"noagent"_s, path));
    m_modal->expect<QMessageBox>([](QMessageBox* box) {
        for (QAbstractButton* b : box->buttons()) {
            if (box->standardButton(b) == QMessageBox::NoButton)
                b->click();
        }
    });
    m_w->ui->btnResult_WriteHosts->click();
    QCOMPARE(m_modal->boxes.size(), 1);
    const QString informative = m_modal->boxes[0].informative;
    const QString lead = u"或在终端中运行：\n"_s;
    QVERIFY2(informative.contains(lead), qPrintable(informative));
    // Takes everything after the lead line, backslash-newline continuations included, as the
    // command.
    QString command = informative.mid(informative.indexOf(lead) + lead.size());
    QVERIFY(command.startsWith(u"sudo "_s));
    // replace(0, 4) swaps the four letters of sudo for a printf that prints one argument per line.
    // Running it through sh then shows how the shell splits the words.
    command.replace(0, 4, u"printf '%s\\n'"_s);
    QProcess sh;
    sh.start(u"/bin/sh"_s, {u"-c"_s, command});
    QVERIFY(sh.waitForFinished(10000));
    // The path with its quote and space arrives inside the single --hosts-file= word.
    QCOMPARE(QString::fromUtf8(sh.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts),
             (QStringList{u"pinglark-cli"_s, u"hosts"_s, u"write"_s, u"1.1.1.1"_s,
                          u"--hosts=a.example,b.example"_s, u"--hosts-file="_s + path}));
}

// The extra button is there only when pkexec and the installed command line can run and
// the host names can be passed to it; choosing OK runs nothing.
void TestMainWindowLists::administratorOfferedOnlyWhenUsable_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("cli");
    QTest::addColumn<QStringList>("hosts");
    QTest::addColumn<bool>("offered");
    // Names starting with @ are resolved in the test: to the elevation script, to a file that
    // cannot run as the helper, or to a path that does not exist.
    const QString standIn = u"@stand-in"_s;
    const QString cli = QString::fromUtf8(PINGLARK_CLI_PATH);
    const QStringList hosts{u"a.example"_s};
    QTest::newRow("both usable, OK chosen") << standIn << cli << hosts << true;
    QTest::newRow("no pkexec") << u"@missing"_s << cli << hosts << false;
    QTest::newRow("no installed command line") << standIn << u"@missing"_s << hosts << false;
    QTest::newRow("command line not executable") << standIn << u"@plain"_s << hosts << false;
    // A comma would split the --hosts list, so no administrator write is offered.
    QTest::newRow("comma in a host name") << standIn << cli << QStringList{u"a,b.example"_s} << false;
    // Names the helper refuses: no password is asked for them.
    QTest::newRow("not a DNS host name") << standIn << cli << QStringList{u"a_b.example"_s} << false;
    QStringList many;
    for (int i = 0; i < 17; ++i)
        many.append(u"n%1.example"_s.arg(i));
    // 17 names are refused and 16 are offered, so the limit lies between them; mid(1) drops n0 to
    // give the 16.
    QTest::newRow("17 names") << standIn << cli << many << false;
    QTest::newRow("16 names") << standIn << cli << many.mid(1) << true;
}

void TestMainWindowLists::administratorOfferedOnlyWhenUsable()
{
    SKIP_WITHOUT_ELEVATION_STAND_IN();
    QFETCH(QString, program);
    QFETCH(QString, cli);
    QFETCH(QStringList, hosts);
    QFETCH(bool, offered);
    if (!QFileInfo(QString::fromUtf8(PINGLARK_CLI_PATH)).isExecutable())
        QSKIP("pinglark-cli is not built");
    const QString path = makeFile(u"hosts"_s, "127.0.0.1 localhost\n");
    const QString plain = makeFile(u"plain"_s, "#!/bin/sh\n");
    const auto resolve = [&](const QString& p) {
        if (p == u"@stand-in")
            return makeElevationStandIn(u"run"_s, path);
        if (p == u"@plain")
            return plain;
        if (p == u"@missing")
            return tempPath(u"missing"_s);
        return p;
    };
    ElevatedHostsWrite::setElevationProgramForTesting(resolve(program));
    ElevatedHostsWrite::setCliPathForTesting(resolve(cli));
    setHosts(hosts);
    setResults({{u"1.1.1.1"_s, 0.1}});
    // The append step is refused. The test expects a box either way, with or without the
    // administrator button.
    setHostsFaultsForTesting({HostsFault{HostsStep::Append, kDenied, 0}});

    int buttons = 0;
    m_modal->expect<QMessageBox>([&](QMessageBox* box) {
        buttons = int(box->buttons().size());
        // OK is chosen, so nothing may run. The argv file must not exist afterwards, and the hosts
        // file keeps its text.
        box->done(QMessageBox::Ok);
    });
    m_w->ui->btnResult_WriteHosts->click();
    QCOMPARE(buttons, offered ? 2 : 1);
    QVERIFY(!QFileInfo::exists(tempPath(u"argv"_s)));
    QCOMPARE(readAll(path), QByteArray("127.0.0.1 localhost\n"));
    QVERIFY(m_modal->boxes.isEmpty());
}

// Undo of the last hosts update through the window's Options menu: enabled once a write
// can be undone, putting the old text back, and itself undoable.
void TestMainWindowLists::undoLastHostsUpdate_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("undone");
    QTest::newRow("Chinese") << u"zh_CN"_s << u"成功撤销上次写入Hosts"_s;
    QTest::newRow("English") << u"en_US"_s << u"Last hosts update undone"_s;
}

void TestMainWindowLists::undoLastHostsUpdate()
{
    QFETCH(QString, language);
    QFETCH(QString, undone);
    setLanguage(language);
    QCOMPARE(m_w->ui->actUndoHosts->text(),
             language == u"en_US" ? u"Undo last hosts update"_s : u"撤销上次写入Hosts"_s);
    const QByteArray before("127.0.0.1 localhost\r\n9.9.9.9 a.example # mine\r\n");
    const QString path = makeFile(u"hosts"_s, before);
    // No write has happened yet, so undo must be disabled.
    m_w->_update_undo_action();
    QVERIFY(!m_w->ui->actUndoHosts->isEnabled());

    setHosts({u"a.example"_s, u"b.example"_s});
    setResults({{u"1.1.1.1"_s, 0.1}});
    m_w->ui->btnResult_WriteHosts->click();
    const QByteArray written = readAll(path);
    QVERIFY(written != before);
    // A write that changed the file enables undo.
    QVERIFY(m_w->ui->actUndoHosts->isEnabled());

    // Undo puts back the CR LF text byte for byte, and its status carries the flush note where
    // there is one.
    m_w->ui->actUndoHosts->trigger();
    QCOMPARE(readAll(path), before);
    QCOMPARE(status(), afterWrite(undone));
    // The undo is a change of its own, which can be taken back the same way.
    QVERIFY(m_w->ui->actUndoHosts->isEnabled());
    m_w->ui->actUndoHosts->trigger();
    QCOMPARE(readAll(path), written);
    // Three versions, newest first: the redo, the undo, and the write. versions[2] is the write's,
    // and its before text is the original file.
    const QList<HostsVersion> versions = HostsHistory::list(path).versions;
    QCOMPARE(versions.size(), 3);
    QCOMPARE(versions[2].change, u"pin 1.1.1.1 a.example b.example"_s);
    QCOMPARE(versions[2].before, before);
    QVERIFY(m_modal->boxes.isEmpty());
}

void TestMainWindowLists::undoRefusedAfterOutsideEdit_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("message");
    QTest::newRow("Chinese")
        << u"zh_CN"_s
        << u"Hosts文件在上次写入后已被修改，未撤销。\n可在“选项 → Hosts 历史…”中查看各版本，"
           u"并恢复其中之一。"_s;
    QTest::newRow("English")
        << u"en_US"_s
        << u"The HOSTS file was changed after the last update, and was left as it is.\nSee "
           u"its versions in Options → Hosts history..., and put one of them back there."_s;
}

void TestMainWindowLists::undoRefusedAfterOutsideEdit()
{
    QFETCH(QString, language);
    QFETCH(QString, message);
    setLanguage(language);
    const QString path = makeFile(u"hosts"_s, "127.0.0.1 localhost\n");
    setHosts({u"a.example"_s});
    setResults({{u"1.1.1.1"_s, 0.1}});
    m_w->ui->btnResult_WriteHosts->click();
    QVERIFY(m_w->ui->actUndoHosts->isEnabled());
    // An outside edit after the write. The undo action is still enabled because the window has not
    // looked at the file since.
    const QByteArray edited = readAll(path) + "\n10.0.0.1 mine.example\n";
    makeFile(u"hosts"_s, edited);
    m_w->ui->statusbar->showMessage(u"before"_s);

    // Still enabled until the window looks again: the click meets the same refusal, whose
    // button leads to the versions.
    Box refusal;
    // The refusal box's non-standard button opens the history dialog, which is queued next. It
    // shows one version, the one kept before the window's write.
    m_modal->expect<QMessageBox>([&](QMessageBox* box) {
        refusal = ModalDriver::recorded(box);
        for (QAbstractButton* b : box->buttons()) {
            if (box->standardButton(b) == QMessageBox::NoButton)
                b->click();
        }
    });
    int versionsShown = -1;
    m_modal->expect<dlgHostsHistory>([&](dlgHostsHistory* d) {
        versionsShown = int(d->entries().size());
        d->reject();
    });
    m_w->ui->actUndoHosts->trigger();
    QCOMPARE(refusal.title, language == u"en_US" ? u"Error"_s : u"错误"_s);
    QCOMPARE(refusal.text, message);
    QVERIFY(refusal.buttons.contains(language == u"en_US" ? u"Hosts history..."_s : u"Hosts 历史…"_s));
    QCOMPARE(versionsShown, 1);
    QVERIFY(m_modal->boxes.isEmpty());
    QCOMPARE(readAll(path), edited);
    QCOMPARE(status(), u"before"_s);
    // After the refused click undo is disabled, and the edited text is kept.
    QVERIFY(!m_w->ui->actUndoHosts->isEnabled());
}

// A write that went through the administrator helper is undone through it too: the
// versions are root's, which the window cannot read.
void TestMainWindowLists::undoAsAdministrator()
{
    SKIP_WITHOUT_ELEVATION_STAND_IN();
    if (!QFileInfo(QString::fromUtf8(PINGLARK_CLI_PATH)).isExecutable())
        QSKIP("pinglark-cli is not built");
    const QByteArray before("127.0.0.1 localhost\n9.9.9.9 a.example\n");
    const QString path = makeFile(u"hosts"_s, before);
    setHosts({u"a.example"_s});
    setResults({{u"1.1.1.1"_s, 0.1}});
    ElevatedHostsWrite::setElevationProgramForTesting(makeElevationStandIn(u"run"_s, path));
    // The window's own write is refused; the user asks for the administrator.
    setHostsFaultsForTesting({HostsFault{HostsStep::Open, kDenied, 0}});
    m_modal->expect<QMessageBox>([](QMessageBox* box) {
        for (QAbstractButton* b : box->buttons()) {
            if (box->standardButton(b) == QMessageBox::NoButton)
                b->click();
        }
    });
    m_w->ui->btnResult_WriteHosts->click();
    const QByteArray written = readAll(path);
    // The helper ran the write because the window's own open was refused.
    QCOMPARE(written, QByteArray("127.0.0.1 localhost\n1.1.1.1 a.example\n"));
    QVERIFY(m_w->ui->actUndoHosts->isEnabled());

    m_w->ui->actUndoHosts->trigger();
    // Undo of an administrator write goes through the helper as "hosts undo", with no other
    // arguments from the window.
    QCOMPARE(recordedElevationArgs(),
             QStringList({u"--disable-internal-agent"_s, QString::fromUtf8(PINGLARK_CLI_PATH), u"hosts"_s,
                          u"undo"_s}));
    QCOMPARE(readAll(path), before);
    QCOMPARE(status(), u"成功撤销上次写入Hosts"_s);
    QVERIFY(m_modal->boxes.isEmpty());

    // Changed behind the window's back: refused before the helper is asked.
    QVERIFY(m_w->ui->actUndoHosts->isEnabled());
    // Removed so that its absence afterwards proves the helper was not run.
    QFile::remove(tempPath(u"argv"_s));
    const QByteArray edited("# edited\n");
    makeFile(u"hosts"_s, edited);
    m_w->ui->actUndoHosts->trigger();
    QCOMPARE(m_modal->boxes.size(), 1);
    QVERIFY(m_modal->boxes[0].text.startsWith(u"Hosts文件在上次写入后已被修改，未撤销。"_s));
    QVERIFY(!QFileInfo::exists(tempPath(u"argv"_s)));
    QCOMPARE(readAll(path), edited);
}

// Keeping the version comes first: when it cannot be kept the general error box says why
// and the file stays as it was.
void TestMainWindowLists::writeHostsWithoutHistory()
{
    const QByteArray before("127.0.0.1 localhost\n");
    const QString path = makeFile(u"hosts"_s, before);
    // A plain file where the history folder's parent should be, so the history folder cannot be
    // created under it.
    const QString notAFolder = makeFile(u"state"_s, "x");
    const QString kept = HostsHistory::folder();
    HostsHistory::setFolderForTesting(notAFolder + u"/hosts-history"_s);
    setHosts({u"a.example"_s});
    setResults({{u"1.1.1.1"_s, 0.1}});
    m_w->ui->statusbar->showMessage(u"before"_s);
    m_w->ui->btnResult_WriteHosts->click();
    // The folder is set back right after the click, before any check can fail.
    HostsHistory::setFolderForTesting(kept);
    QCOMPARE(m_modal->boxes.size(), 1);
    const QString text = m_modal->boxes[0].text;
    QVERIFY2(text.startsWith(u"未知错误："_s) && text.contains(u"could not be kept as a version in "_s +
                                                               QDir::toNativeSeparators(notAFolder)),
             qPrintable(text));
    QCOMPARE(readAll(path), before);
    QCOMPARE(status(), u"before"_s);
    // Nothing was written, so there is nothing to undo.
    QVERIFY(!m_w->ui->actUndoHosts->isEnabled());
}

namespace {

QStringList tableRow(const QTableWidget* table, int row)
{
    // Cell texts of one row; a missing item gives an empty string.
    QStringList out;
    for (int c = 0; c < table->columnCount(); ++c)
        out.append(table->item(row, c) ? table->item(row, c)->text() : QString());
    return out;
}

QStringList headerTexts(const QTableWidget* table)
{
    QStringList out;
    // Header texts of all columns, compared with the expected ones for each language.
    for (int c = 0; c < table->columnCount(); ++c)
        out.append(table->horizontalHeaderItem(c)->text());
    return out;
}

// The row of the dialog's table that shows version `id`.
int rowOf(const dlgHostsHistory* d, qint64 id, bool administrator = false)
{
    // Matches both the id and where the version came from: the user's and the administrator's
    // histories may each hold the same id. Returns -1 when the id is not found.
    for (qsizetype i = 0; i < d->entries().size(); ++i) {
        if (d->entries()[i].version.id == id && d->entries()[i].administrator == administrator)
            return int(i);
    }
    return -1;
}

} // namespace

// Options → Hosts history lists the kept versions newest first, with what each change did,
// and shows what restoring the selected one would change in the file as it is now.
void TestMainWindowLists::hostsHistoryListsAndDiffs_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QStringList>("headers");
    QTest::addColumn<QStringList>("changes"); // pin, remove, restore of version %1
    QTest::addColumn<QString>("tip");         // of every cell of a row: %1 its version
    // A version is the file before its change: restoring the pin of 1.1.1.1 takes it away.
    QTest::newRow("Chinese")
        << u"zh_CN"_s << QStringList{u"版本"_s, u"时间"_s, u"保存于"_s, u"地址"_s, u"主机名"_s}
        << QStringList{u"写入之前"_s, u"删除之前"_s, u"恢复版本 %1 之前"_s}
        << u"版本 %1 是这次更改之前的 Hosts 文件。恢复它，就撤去了这次更改和之后的所有更改。"_s;
    QTest::newRow("English")
        << u"en_US"_s << QStringList{u"Version"_s, u"Time"_s, u"Kept before"_s, u"Address"_s, u"Names"_s}
        << QStringList{u"Pin"_s, u"Removal"_s, u"Restore of version %1"_s}
        << u"Version %1 is the hosts file as it was before this change. Restoring it takes "
           u"away this change and every change after it."_s;
}

void TestMainWindowLists::hostsHistoryListsAndDiffs()
{
    QFETCH(QString, language);
    QFETCH(QStringList, headers);
    QFETCH(QStringList, changes);
    QFETCH(QString, tip);
    setLanguage(language);
    QCOMPARE(m_w->ui->actHostsHistory->text(),
             language == u"en_US" ? u"Hosts history..."_s : u"Hosts 历史…"_s);
    const QByteArray original("127.0.0.1 localhost\n");
    const QString path = makeFile(u"hosts"_s, original);
    // Three changes and then a restore of the oldest version. With ids counting up from first, the
    // changes get first to first+2, and the restore gets first+3, which puts the file back to
    // original.
    QVERIFY(pin_hosts(path, u"1.1.1.1"_s, {u"a.example"_s, u"b.example"_s}).ok());
    QVERIFY(pin_hosts(path, u"2.2.2.2"_s, {u"a.example"_s}).ok());
    QVERIFY(unpin_hosts(path, {u"b.example"_s}).ok());
    // Newest first, so kept[2] is the oldest version, the first pin.
    const QList<HostsVersion> kept = HostsHistory::list(path).versions;
    QCOMPARE(kept.size(), 3);
    QVERIFY(restore_hosts(path, kept[2].id, false).ok());
    const qint64 first = kept[2].id;

    QStringList shown;
    QStringList tips;
    QString diffOfFirst;
    QString diffOfNewest;
    bool restorable = true;
    m_modal->expect<dlgHostsHistory>([&](dlgHostsHistory* d) {
        QCOMPARE(d->windowTitle(), language == u"en_US" ? u"Hosts history"_s : u"Hosts 历史"_s);
        const QTableWidget* table = d->ui->versionTable;
        QCOMPARE(headerTexts(table), headers);
        for (int r = 0; r < table->rowCount(); ++r) {
            QStringList row = tableRow(table, r);
            row.removeAt(1); // the time
            shown.append(row.join(u" | "_s));
            // Each cell of each row is expected to carry its row's tip.
            for (int c = 0; c < table->columnCount(); ++c)
                tips.append(table->item(r, c)->toolTip());
        }
        // The newest is selected: it holds the text before the restore, the current one's
        // pins included.
        diffOfNewest = d->ui->diffBrowser->toPlainText();
        // Selecting a row refreshes the diff browser, which is read straight after.
        d->ui->versionTable->selectRow(rowOf(d, first));
        diffOfFirst = d->ui->diffBrowser->toPlainText();
        // The first version is the file now: nothing to restore.
        restorable = d->ui->btnRestore->isEnabled();
        d->reject();
    });
    m_w->ui->actHostsHistory->trigger();

    const QString id = QString::number(first);
    // Rows newest first. The restore row has no address and no names, the removal row only the
    // removed name; the time column was dropped above.
    QCOMPARE(shown,
             (QStringList{QString::number(first + 3) + u" | "_s + changes[2].arg(id) + u" |  | "_s,
                          QString::number(first + 2) + u" | "_s + changes[1] + u" |  | b.example"_s,
                          QString::number(first + 1) + u" | "_s + changes[0] + u" | 2.2.2.2 | a.example"_s,
                          id + u" | "_s + changes[0] + u" | 1.1.1.1 | a.example b.example"_s}));
    // 4 rows × 5 columns gives 20 tips, each naming its row's version.
    QCOMPARE(tips.size(), 4 * 5);
    QCOMPARE(tips.first(), tip.arg(first + 3));
    QCOMPARE(tips.last(), tip.arg(id));
    QCOMPARE(readAll(path), original);
    QVERIFY2(diffOfNewest.contains(u"  127.0.0.1 localhost"_s), qPrintable(diffOfNewest));
    QVERIFY2(diffOfNewest.contains(u"+ 2.2.2.2 a.example"_s), qPrintable(diffOfNewest));
    QVERIFY2(!diffOfNewest.contains(u"\n- "_s), qPrintable(diffOfNewest));
    QCOMPARE(diffOfFirst, language == u"en_US" ? u"This version is the same as the current file."_s
                                               : u"这个版本与当前文件相同。"_s);
    QVERIFY(!restorable);
}

// Restore puts the selected version's text back, once the user has agreed: the question
// shows what it would change (here it takes the pin away). Over a file changed since the
// program's last change it says so too, and then keeps the changed text as a version.
void TestMainWindowLists::hostsHistoryRestores_data()
{
    QTest::addColumn<bool>("editedSince");
    QTest::addColumn<bool>("answerYes");
    QTest::newRow("unchanged since, restored") << false << true;
    QTest::newRow("unchanged since, kept") << false << false;
    QTest::newRow("edited since, restored anyway") << true << true;
    QTest::newRow("edited since, kept") << true << false;
}

void TestMainWindowLists::hostsHistoryRestores()
{
    QFETCH(bool, editedSince);
    QFETCH(bool, answerYes);
    const QByteArray original("127.0.0.1 localhost\n");
    const QString path = makeFile(u"hosts"_s, original);
    QVERIFY(pin_hosts(path, u"1.1.1.1"_s, {u"a.example"_s}).ok());
    // versions.first() is the pin's version, since it is the only one; its before text is the
    // original.
    const qint64 id = HostsHistory::list(path).versions.first().id;
    QByteArray before = readAll(path);
    if (editedSince) {
        before += "10.0.0.1 mine.example\n";
        QVERIFY(writeFile(path, before));
    }
    m_w->ui->statusbar->showMessage(u"before"_s);

    Box question;
    QString done;
    int rows = 0;
    m_modal->expect<dlgHostsHistory>([&](dlgHostsHistory* d) {
        d->ui->versionTable->selectRow(rowOf(d, id));
        QVERIFY(d->ui->btnRestore->isEnabled());
        d->ui->btnRestore->click();
        done = d->ui->labStatus->text();
        rows = d->ui->versionTable->rowCount();
        d->reject();
    });
    m_modal->expect<QMessageBox>([&](QMessageBox* box) {
        question = ModalDriver::recorded(box);
        // No is the default button, so a stray Enter keeps the file as it is.
        QCOMPARE(box->defaultButton(), box->button(QMessageBox::No));
        box->button(answerYes ? QMessageBox::Yes : QMessageBox::No)->click();
    });
    m_w->ui->actHostsHistory->trigger();

    QCOMPARE(question.title, u"恢复此版本"_s);
    QCOMPARE(
        question.text,
        editedSince
            ? u"Hosts 文件在程序上次更改之后又被修改过。仍要恢复版本 %1 吗？\n修改后的内容会先保存为一个版本。"_s
                  .arg(id)
            : u"恢复版本 %1 吗？"_s.arg(id));
    // The question lists what restoring removes: the pin, and also the outside edit when there was
    // one.
    QString removed = u"- 1.1.1.1 a.example"_s;
    if (editedSince)
        removed += u"\n- 10.0.0.1 mine.example"_s;
    QCOMPARE(question.informative, u"当前文件将有以下改动（- 删去的行，+ 加入的行）：\n"_s + removed);
    const bool restored = answerYes;
    QCOMPARE(readAll(path), restored ? original : before);
    QCOMPARE(done, restored ? afterWrite(u"已恢复版本 %1。"_s.arg(id)) : QString());
    // The table is refreshed after a restore: the pin's version plus the restore's own, 2 rows.
    QCOMPARE(rows, restored ? 2 : 1);
    QCOMPARE(status(), restored ? u"已恢复 Hosts 版本 %1"_s.arg(id) : u"before"_s);
    const QList<HostsVersion> versions = HostsHistory::list(path).versions;
    if (restored) {
        // The text it replaced is kept, an outside edit included; the restore can be undone.
        QCOMPARE(versions.first().change, u"restore %1"_s.arg(id));
        QCOMPARE(versions.first().before, before);
        QVERIFY(m_w->ui->actUndoHosts->isEnabled());
    }
    QVERIFY(m_modal->boxes.isEmpty());
}

// Changes made as administrator are kept in root's history, which the window reaches only
// through the administrator helper: it lists root's versions on request and restores one
// as administrator, with --force once the user has agreed to restore over an outside edit.
void TestMainWindowLists::hostsHistoryOfAdministrator_data()
{
    QTest::addColumn<bool>("editedSince");
    QTest::newRow("unchanged since") << false;
    QTest::newRow("edited since") << true;
}

void TestMainWindowLists::hostsHistoryOfAdministrator()
{
    SKIP_WITHOUT_ELEVATION_STAND_IN();
    QFETCH(bool, editedSince);
    if (!QFileInfo(QString::fromUtf8(PINGLARK_CLI_PATH)).isExecutable())
        QSKIP("pinglark-cli is not built");
    const QByteArray original("127.0.0.1 localhost\n");
    const QString path = makeFile(u"hosts"_s, original);
    // Root's versions, in a folder of their own.
    const QString rootHistory = tempPath(u"root-history"_s);
    const QString own = HostsHistory::folder();
    HostsHistory::setFolderForTesting(rootHistory);
    const bool pinned = pin_hosts(path, u"1.1.1.1"_s, {u"a.example"_s}).ok() &&
                        pin_hosts(path, u"2.2.2.2"_s, {u"a.example"_s}).ok();
    HostsHistory::setFolderForTesting(own);
    QVERIFY(pinned);
    QByteArray before = readAll(path);
    if (editedSince) {
        before += "10.0.0.1 mine.example\n";
        QVERIFY(writeFile(path, before));
    }
    // The script exports root's history folder to the helper it runs, so the helper finds root's
    // versions there.
    ElevatedHostsWrite::setElevationProgramForTesting(makeElevationStandIn(u"run"_s, path, rootHistory));
    // Root's versions are root's alone, as for every other user on Linux (the tests run as root).
    HostsHistory::setAdministratorHistoryForTesting(
        HostsHistory::AdministratorHistory{HostsHistory::AdministratorHistory::Where::Helper, rootHistory});
    const QString cli = QString::fromUtf8(PINGLARK_CLI_PATH);
    m_w->ui->statusbar->showMessage(u"before"_s);

    QString emptyHint;
    QString statusAfterListing;
    QStringList listed;
    QStringList listArgs;
    QStringList restoreArgs;
    QString done;
    bool offeredAgain = false;
    m_modal->expect<dlgHostsHistory>([&](dlgHostsHistory* d) {
        // With no versions of the user's own, the dialog opens empty and shows a hint.
        QVERIFY(d->entries().isEmpty());
        emptyHint = d->ui->diffBrowser->toPlainText();
        QVERIFY(d->ui->btnAdminVersions->isVisible());
        d->ui->btnAdminVersions->click();
        // The wait for the authorisation is over, also in the window's status bar.
        statusAfterListing = status();
        // The argv file now holds the listing call's arguments; the restore below overwrites it.
        listArgs = recordedElevationArgs();
        for (int r = 0; r < d->ui->versionTable->rowCount(); ++r)
            listed.append(tableRow(d->ui->versionTable, r).value(0));
        QVERIFY(!d->ui->btnAdminVersions->isEnabled());
        // Administrator id 1 is the older of the two pins, whose before text is the original file.
        const int oldest = rowOf(d, 1, true);
        QVERIFY(oldest >= 0);
        d->ui->versionTable->selectRow(oldest);
        d->ui->btnRestore->click();
        restoreArgs = recordedElevationArgs();
        done = d->ui->labStatus->text();
        // Root's history changed: it has to be asked for again.
        offeredAgain = d->ui->btnAdminVersions->isEnabled() && d->entries().isEmpty();
        d->reject();
    });
    m_modal->expect<QMessageBox>([](QMessageBox* box) { box->button(QMessageBox::Yes)->click(); });
    m_w->ui->actHostsHistory->trigger();

    QVERIFY2(emptyHint.startsWith(u"您没有保存这个文件的版本。"_s), qPrintable(emptyHint));
    QCOMPARE(statusAfterListing, u"before"_s);
    QCOMPARE(listArgs,
             (QStringList{u"--disable-internal-agent"_s, cli, u"hosts"_s, u"history"_s, u"--json"_s}));
    // Administrator rows show their id with a mark, newest first.
    QCOMPARE(listed, (QStringList{u"2（管理员）"_s, u"1（管理员）"_s}));
    // --force is added only when the file was edited since, after the user said Yes.
    QStringList want{u"--disable-internal-agent"_s, cli, u"hosts"_s, u"restore"_s};
    if (editedSince)
        want.append(u"--force"_s);
    want.append(u"1"_s);
    QCOMPARE(restoreArgs, want);
    QCOMPARE(readAll(path), original);
    QCOMPARE(done, u"已恢复版本 1。"_s);
    QVERIFY(offeredAgain);
    QCOMPARE(status(), u"已恢复 Hosts 版本 1"_s);
    // Root's history holds the restore, the user's none; the window undoes it as administrator.
    HostsHistory::setFolderForTesting(rootHistory);
    const QList<HostsVersion> rootVersions = HostsHistory::list(path).versions;
    HostsHistory::setFolderForTesting(own);
    QCOMPARE(rootVersions.first().change, u"restore 1"_s);
    QCOMPARE(rootVersions.first().before, before);
    // The user's own history is still empty: the restore was kept in root's.
    QVERIFY(HostsHistory::list(path).versions.isEmpty());
    QVERIFY(m_w->ui->actUndoHosts->isEnabled());
    QVERIFY(m_modal->boxes.isEmpty());
}

// Without authorisation the administrator's versions stay unread, and the box names the
// command that lists them.
void TestMainWindowLists::hostsHistoryAdministratorRefused()
{
    SKIP_WITHOUT_ELEVATION_STAND_IN();
    if (!QFileInfo(QString::fromUtf8(PINGLARK_CLI_PATH)).isExecutable())
        QSKIP("pinglark-cli is not built");
    const QString path = makeFile(u"hosts"_s, "127.0.0.1 localhost\n");
    ElevatedHostsWrite::setElevationProgramForTesting(makeElevationStandIn(u"noagent"_s, path));
    HostsHistory::setAdministratorHistoryForTesting(HostsHistory::AdministratorHistory{
        HostsHistory::AdministratorHistory::Where::Helper, tempPath(u"root-history"_s)});
    m_w->ui->statusbar->showMessage(u"before"_s);
    int rows = -1;
    m_modal->expect<dlgHostsHistory>([&](dlgHostsHistory* d) {
        d->ui->btnAdminVersions->click();
        rows = d->ui->versionTable->rowCount();
        // After a refusal the button stays enabled, so the user can ask again.
        QVERIFY(d->ui->btnAdminVersions->isEnabled());
        d->reject();
    });
    m_w->ui->actHostsHistory->trigger();
    QCOMPARE(rows, 0);
    QCOMPARE(m_modal->boxes.size(), 1);
    QCOMPARE(m_modal->boxes[0].text,
             u"未获得管理员授权：身份验证已取消，或没有可用的身份验证代理。未读取管理员保存的版本。"_s);
    QCOMPARE(m_modal->boxes[0].informative,
             u"也可以在终端中运行：\nsudo pinglark-cli hosts history \\\n  --hosts-file="_s + path);
    QCOMPARE(status(), u"before"_s);
}

// Where every user can read the administrator's versions (Windows: under ProgramData), the
// dialog lists them with the user's own at once, and no button asks for them; one is
// restored through the administrator helper.
void TestMainWindowLists::hostsHistoryOfReadableAdministrator()
{
    if (!QFileInfo(QString::fromUtf8(PINGLARK_CLI_PATH)).isExecutable())
        QSKIP("pinglark-cli is not built");
    const QByteArray original("127.0.0.1 localhost\n");
    const QString path = makeFile(u"hosts"_s, original);
    const QString adminHistory = tempPath(u"admin-history"_s);
    const QString own = HostsHistory::folder();
    HostsHistory::setFolderForTesting(adminHistory);
    // One pin is kept in the administrator's folder; the next is kept in the user's own.
    const bool pinned = pin_hosts(path, u"1.1.1.1"_s, {u"a.example"_s}).ok();
    HostsHistory::setFolderForTesting(own);
    QVERIFY(pinned);
    QVERIFY(pin_hosts(path, u"2.2.2.2"_s, {u"a.example"_s}).ok());
    // The id of the user's own pin, the only version in the user's history.
    const qint64 ownId = HostsHistory::list(path).versions.first().id;
    HostsHistory::setAdministratorHistoryForTesting(HostsHistory::AdministratorHistory{
        HostsHistory::AdministratorHistory::Where::Readable, adminHistory});
#ifdef Q_OS_WIN
    // The helper is offered (the UAC launch itself is tst_elevation_windows'); none runs here.
    ElevatedHostsWrite::setElevationProgramForTesting(QString::fromUtf8(PINGLARK_CLI_PATH));
#else
    ElevatedHostsWrite::setElevationProgramForTesting(makeElevationStandIn(u"run"_s, path, adminHistory));
#endif

    QStringList listed;
    bool buttonShown = true;
    bool adminRestorable = false;
    m_modal->expect<dlgHostsHistory>([&](dlgHostsHistory* d) {
        // isHidden rather than isVisible: the dialog may not be shown on screen yet while its
        // setup is read.
        buttonShown = !d->ui->btnAdminVersions->isHidden();
        for (int r = 0; r < d->ui->versionTable->rowCount(); ++r)
            listed.append(tableRow(d->ui->versionTable, r).value(0));
        const int admin = rowOf(d, 1, true);
        QVERIFY(admin >= 0);
        d->ui->versionTable->selectRow(admin);
        adminRestorable = d->ui->btnRestore->isEnabled();
#ifndef Q_OS_WIN
        d->ui->btnRestore->click();
#endif
        d->reject();
    });
#ifndef Q_OS_WIN
    m_modal->expect<QMessageBox>([](QMessageBox* box) { box->button(QMessageBox::Yes)->click(); });
#endif
    m_w->ui->actHostsHistory->trigger();

    QVERIFY(!buttonShown);
    // Newest first: the user's own pin came after the administrator's.
    QCOMPARE(listed, (QStringList{QString::number(ownId), u"1（管理员）"_s}));
    // The administrator's version can be restored even though it could be read without the helper.
    QVERIFY(adminRestorable);
#ifndef Q_OS_WIN
    QCOMPARE(recordedElevationArgs(),
             (QStringList{u"--disable-internal-agent"_s, QString::fromUtf8(PINGLARK_CLI_PATH), u"hosts"_s,
                          u"restore"_s, u"--force"_s, u"1"_s}));
    QCOMPARE(readAll(path), original);
#endif
}

// A process that keeps its versions where the administrator does (root on Linux; on
// Windows an elevated one, as every process under Wine) lists each version once, and
// offers no button for the administrator's.
void TestMainWindowLists::hostsHistoryListsEachVersionOnce()
{
    const HostsHistory::AdministratorHistory where = HostsHistory::administratorHistory();
#ifdef Q_OS_WIN
    // Windows never needs the helper to list the administrator's versions.
    QVERIFY(where.where != HostsHistory::AdministratorHistory::Where::Helper);
#endif
    // Unless the system reports Own, the administrator history is replaced by a
    // default-constructed value. Either way the list must show each kept version exactly once.
    if (where.where != HostsHistory::AdministratorHistory::Where::Own)
        HostsHistory::setAdministratorHistoryForTesting(HostsHistory::AdministratorHistory{});
    const QString path = makeFile(u"hosts"_s, "127.0.0.1 localhost\n");
    QVERIFY(pin_hosts(path, u"1.1.1.1"_s, {u"a.example"_s}).ok());
    QVERIFY(pin_hosts(path, u"2.2.2.2"_s, {u"a.example"_s}).ok());
    // The administrator helper would be there to ask.
#ifdef Q_OS_WIN
    ElevatedHostsWrite::setElevationProgramForTesting(QString::fromUtf8(PINGLARK_CLI_PATH));
#else
    ElevatedHostsWrite::setElevationProgramForTesting(makeElevationStandIn(u"run"_s, path));
#endif
    // Checked after the elevation program is set. available reports false when the helper cannot
    // be used, and the test then skips.
    if (!ElevatedHostsWrite::available({}))
        QSKIP("pinglark-cli is not built");
    QStringList listed;
    bool buttonShown = true;
    m_modal->expect<dlgHostsHistory>([&](dlgHostsHistory* d) {
        buttonShown = !d->ui->btnAdminVersions->isHidden();
        for (int r = 0; r < d->ui->versionTable->rowCount(); ++r)
            listed.append(tableRow(d->ui->versionTable, r).value(0));
        d->reject();
    });
    m_w->ui->actHostsHistory->trigger();
    QVERIFY(!buttonShown);
    QStringList kept;
    for (const HostsVersion& v : HostsHistory::list(path).versions)
        kept.append(QString::number(v.id));
    // Two pins, two versions. The dialog must list them in the same order as the history, with no
    // duplicates.
    QCOMPARE(kept.size(), 2);
    QCOMPARE(listed, kept);
}

// At its first size the dialog shows several versions at once, and the words it shows in
// place of a diff wrap at its edge instead of running off it.
void TestMainWindowLists::hostsHistoryLayout_data()
{
    QTest::addColumn<int>("versions");
    QTest::newRow("six versions") << 6;
    QTest::newRow("none") << 0;
}

void TestMainWindowLists::hostsHistoryLayout()
{
    QFETCH(int, versions);
    const QString path = makeFile(u"hosts"_s, "127.0.0.1 localhost\n");
    // Each pin keeps one version, so versions pins give that many rows.
    for (int i = 1; i <= versions; ++i)
        QVERIFY(pin_hosts(path, u"10.0.0.%1"_s.arg(i), {u"a.example"_s}).ok());
    int fullRows = 0;
    QTextEdit::LineWrapMode wrap = QTextEdit::NoWrap;
    int sideways = -1;
    QString shown;
    m_modal->expect<dlgHostsHistory>([&](dlgHostsHistory* d) {
        QTableWidget* table = d->ui->versionTable;
        // Waits until the dialog has laid out its table, so the viewport has a height.
        QTRY_VERIFY(table->viewport()->height() > 0);
        for (int r = 0; r < table->rowCount(); ++r) {
            // Counts only the rows that lie wholly inside the viewport.
            if (table->rowViewportPosition(r) + table->rowHeight(r) <= table->viewport()->height())
                ++fullRows;
        }
        // Clearing the selection makes the browser show the text used in place of a diff, which is
        // empty here.
        if (versions > 0)
            table->clearSelection();
        // A short wait lets the browser lay out its text before the scroll bar's range is read.
        QTest::qWait(50);
        wrap = d->ui->diffBrowser->lineWrapMode();
        sideways = d->ui->diffBrowser->horizontalScrollBar()->maximum();
        shown = d->ui->diffBrowser->toPlainText();
        d->reject();
    });
    m_w->ui->actHostsHistory->trigger();
    if (versions > 0) {
        QVERIFY2(fullRows >= 5, qPrintable(QString::number(fullRows)));
        QVERIFY(shown.isEmpty());
    } else {
        // With no versions the dialog shows this sentence in place of a diff.
        QCOMPARE(shown, u"还没有保存这个文件的版本：程序每次更改 Hosts 文件之前会保存它的全文。"_s);
    }
    QCOMPARE(wrap, QTextEdit::WidgetWidth);
    // No horizontal scroll range: the text wraps at the widget's width.
    QCOMPARE(sideways, 0);
}

// On Windows a change's message is followed by what became of the DNS cache, as a
// sentence of its own, whether the message ends in a bracket or a full stop.
void TestMainWindowLists::resolverNoteIsASentenceOfItsOwn_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    // After a bracket the note adds a full stop first. After a full stop it adds only the note.
    QTest::newRow("after a bracket")
        << u"zh_CN"_s << u"成功写入 Hosts [1.2.3.4 translate.googleapis.com]"_s
        << u"成功写入 Hosts [1.2.3.4 translate.googleapis.com]。已刷新系统的 DNS 缓存，更改立即生效。"_s;
    QTest::newRow("after a full stop")
        << u"zh_CN"_s << u"已恢复版本 3。"_s << u"已恢复版本 3。已刷新系统的 DNS 缓存，更改立即生效。"_s;
    // In English the note follows a full stop and a space.
    QTest::newRow("English")
        << u"en_US"_s << u"Hosts file updated [1.2.3.4 a.example]"_s
        << u"Hosts file updated [1.2.3.4 a.example]. The system's DNS cache was flushed: "
           u"the change takes effect at once."_s;
}

void TestMainWindowLists::resolverNoteIsASentenceOfItsOwn()
{
    QFETCH(QString, language);
    QFETCH(QString, message);
    setLanguage(language);
    ResolverCache::Flush flushed;
    flushed.needed = true;
    flushed.done = true;
    // QTEST compares the result with the "shown" column of the current row.
    QTEST(MainWindow::withResolverFlushNote(message, flushed), "shown");
    // Where the system keeps no cache, the message stays as it is.
    QCOMPARE(MainWindow::withResolverFlushNote(message, ResolverCache::Flush{}), message);
}

QTEST_MAIN(TestMainWindowLists)
#include "tst_mainwindow_lists.moc"
