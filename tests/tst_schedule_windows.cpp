/*
 * Checks the keeper's scheduled re-pin task on Windows from end to end. Each test drives
 * RepinSchedule to turn the task on or off, then compares up to three views of it: what
 * RepinSchedule::query reports, what the Task Scheduler's COM objects return through askScheduler,
 * and the XML file stored under the system directory, parsed both by elementTexts and by
 * RepinTaskDefinition. init removes any task before every test and points the schedule at this
 * executable with the place check off, so each test starts from Off. Under Wine only the
 * registration and settings come back, so fewer values are compared there. The last test runs the
 * built command-line tool and reads its text and JSON status.
 */
#include "ProcessRun.h"
#include "keeper/RepinSchedule.h"
#include "keeper/RepinTaskDefinition.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QXmlStreamReader>
#include <QtTest>

#include <windows.h>

#include <oleauto.h>
#include <taskschd.h>

using namespace Qt::StringLiterals;
using Status = RepinScheduleResult::Status;

namespace {

// Turns a BSTR returned by a COM getter into a QString and frees it, so each caller hands over
// ownership. The length comes from SysStringLen rather than a terminator, and a null BSTR gives an
// empty string.
QString taken(BSTR b)
{
    const QString text = b ? QString::fromWCharArray(b, int(SysStringLen(b))) : QString();
    SysFreeString(b);
    return text;
}

// The task as the scheduler's objects give it, asked here without the program's own code.
struct Registered
{
    // Set only once the folder, task and definition are all reached; the other fields stay empty
    // when a later lookup fails.
    bool found = false;
    QString userId;
    QString path;
    QString arguments;
    // Trigger types in the scheduler's order, one for each trigger whose type could be read.
    QList<TASK_TRIGGER_TYPE2> triggers;
};

// Walks service, folder, task and definition in that order, and each step runs only if the one
// before succeeded. A missing task therefore yields found == false instead of an error, and the
// caller's QVERIFY reports it.
Registered askScheduler()
{
    Registered r;
    // The guard uninitialises COM on every return, but only when this call succeeded, so a thread
    // that COM was already set up on differently is left as it was.
    const HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    const auto uninit = qScopeGuard([init] {
        if (SUCCEEDED(init))
            CoUninitialize();
    });
    ITaskService* service = nullptr;
    if (FAILED(CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskService,
                                reinterpret_cast<void**>(&service))))
        return r;
    // Empty VARIANTs for Connect mean no server, user, domain or password: the local scheduler,
    // reached as the current user.
    VARIANT none;
    VariantInit(&none);
    ITaskFolder* folder = nullptr;
    IRegisteredTask* task = nullptr;
    ITaskDefinition* def = nullptr;
    // Freed after the COM objects, whatever the lookups returned.
    BSTR folderName = SysAllocString(L"\\Pinglark");
    BSTR taskName = SysAllocString(L"Re-pin");
    if (SUCCEEDED(service->Connect(none, none, none, none)) &&
        SUCCEEDED(service->GetFolder(folderName, &folder)) && SUCCEEDED(folder->GetTask(taskName, &task)) &&
        SUCCEEDED(task->get_Definition(&def))) {
        r.found = true;
        IPrincipal* principal = nullptr;
        BSTR text = nullptr;
        if (SUCCEEDED(def->get_Principal(&principal))) {
            if (SUCCEEDED(principal->get_UserId(&text)))
                r.userId = taken(text);
            principal->Release();
        }
        IActionCollection* actions = nullptr;
        IAction* action = nullptr;
        IExecAction* exec = nullptr;
        // Collections in this API are indexed from 1, so item 1 is the task's first action; only
        // an exec action can be queried for a path and arguments.
        if (SUCCEEDED(def->get_Actions(&actions)) && SUCCEEDED(actions->get_Item(1, &action)) &&
            SUCCEEDED(action->QueryInterface(IID_IExecAction, reinterpret_cast<void**>(&exec)))) {
            if (SUCCEEDED(exec->get_Path(&text)))
                r.path = taken(text);
            if (SUCCEEDED(exec->get_Arguments(&text)))
                r.arguments = taken(text);
        }
        ITriggerCollection* triggers = nullptr;
        LONG count = 0;
        if (SUCCEEDED(def->get_Triggers(&triggers)) && SUCCEEDED(triggers->get_Count(&count))) {
            // Same 1-based indexing: a count of 3 visits items 1, 2 and 3.
            for (LONG i = 1; i <= count; ++i) {
                ITrigger* t = nullptr;
                TASK_TRIGGER_TYPE2 type{};
                if (SUCCEEDED(triggers->get_Item(i, &t))) {
                    if (SUCCEEDED(t->get_Type(&type)))
                        r.triggers.append(type);
                    t->Release();
                }
            }
        }
        // Inner objects are released inside the block where they can be set; null ones are
        // skipped.
        for (IUnknown* p : std::initializer_list<IUnknown*>{triggers, exec, action, actions})
            if (p)
                p->Release();
    }
    SysFreeString(folderName);
    SysFreeString(taskName);
    // Released in reverse order of acquisition; the guard's CoUninitialize runs after this, on
    // return.
    for (IUnknown* p : std::initializer_list<IUnknown*>{def, task, folder, service})
        if (p)
            p->Release();
    return r;
}

// The file in which the scheduler keeps the task's definition.
QString storedFile()
{
    // The path mirrors the task's own path: folder Pinglark, file Re-pin, below Tasks in the
    // system directory. The count returned by GetSystemDirectoryW bounds the text taken from the
    // buffer.
    wchar_t dir[MAX_PATH];
    const UINT n = GetSystemDirectoryW(dir, MAX_PATH);
    return QDir::fromNativeSeparators(QString::fromWCharArray(dir, int(n))) + u"/Tasks/Pinglark/Re-pin"_s;
}

// Wine's scheduler keeps a task's registration and settings but neither its triggers, nor its
// actions, nor its account (its XML reader skips them): there the read-back can show only those.
bool underWine()
{
    // ntdll.dll is present in every Windows process, and only Wine's exports wine_get_version, so
    // finding that export tells the two apart without any configuration.
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

// The text of every element of a task's XML by its path below the root; the first of each.
QHash<QString, QString> elementTexts(const QString& xml)
{
    // Keys drop the root element: for <Task><Settings><StartWhenAvailable>true the key is
    // Settings/StartWhenAvailable and the value is true. Text directly under the root and
    // whitespace-only text are skipped. A repeated path keeps its first value, so a later element
    // never overwrites an earlier one.
    QHash<QString, QString> texts;
    QXmlStreamReader r(xml);
    // Element names from the root down to the current element, pushed on start and popped on end.
    QStringList path;
    while (!r.atEnd()) {
        const QXmlStreamReader::TokenType token = r.readNext();
        if (token == QXmlStreamReader::StartElement)
            path.append(r.name().toString());
        else if (token == QXmlStreamReader::EndElement)
            path.removeLast();
        else if (token == QXmlStreamReader::Characters && !r.isWhitespace() && path.size() > 1 &&
                 !texts.contains(path.mid(1).join(u'/')))
            texts.insert(path.mid(1).join(u'/'), r.text().toString());
    }
    return texts;
}

QString cliPath()
{
#ifdef PINGLARK_CLI_PATH
    // Defined at build time when the command-line tool is built; otherwise empty, which makes
    // statusShowsTheTask skip.
    return QString::fromUtf8(PINGLARK_CLI_PATH);
#else
    return QString();
#endif
}

} // namespace

// The keeper's task \Pinglark\Re-pin, registered, read back and removed through the Task
// Scheduler this process reaches (Wine's in the Wine prefix; it never runs the task). The
// program it runs is this test's own, its place not checked, except where the check is tested.
class TestScheduleWindows : public QObject
{
    Q_OBJECT

    QString program;

private slots:
    void initTestCase()
    {
        // Kept for every test: the program the task is registered to run, and the reference for
        // the expected command path.
        program = QCoreApplication::applicationFilePath();
        // Forces the administrator check to pass, so registration is actually attempted; refused
        // overrides it per row.
        RepinSchedule::setAdministratorForTesting(true);
    }
    void init()
    {
        // Before each test, the schedule points at this executable with the place check off, and
        // any task left from an earlier test or run is removed, which must succeed.
        RepinSchedule::setProgramForTesting(program, false);
        QVERIFY(RepinSchedule::turnOff().ok());
    }
    void cleanupTestCase()
    {
        // Removes whatever the last test left, without checking the result, then returns both
        // testing overrides to their defaults: no program and no forced administrator answer.
        RepinSchedule::turnOff();
        RepinSchedule::setProgramForTesting({});
        RepinSchedule::setAdministratorForTesting(std::nullopt);
    }

    void registeredAndReadBack_data()
    {
        // An empty host list is the row that uses the settings' names; the intervals 1, 6 and 24
        // each divide a day.
        QTest::addColumn<int>("hours");
        QTest::addColumn<QStringList>("hosts");
        QTest::newRow("every 6 hours, the settings' names") << 6 << QStringList{};
        QTest::newRow("hourly, two names") << 1 << QStringList{u"translate.googleapis.com"_s, u"b.example"_s};
        QTest::newRow("daily") << 24 << QStringList{u"a.example"_s};
    }
    void registeredAndReadBack()
    {
        QFETCH(int, hours);
        QFETCH(QStringList, hosts);
        const RepinScheduleResult on = RepinSchedule::turnOn(hours, hosts);
        QVERIFY2(on.ok(), qPrintable(on.detail));
        // The canonical native path, with backslashes, is what the registered action must carry;
        // the scheduler's path and the stored command are both compared with it.
        const QString exe = QDir::toNativeSeparators(QFileInfo(program).canonicalFilePath());
        // The arguments as the program builds them for these hosts, joined by single spaces, which
        // is the form compared with the scheduler's arguments and the stored ones.
        const QString args = RepinSchedule::runArguments(hosts).join(u' ');
        const RepinScheduleState s = RepinSchedule::query();
        QCOMPARE(s.status, RepinScheduleState::Status::On);
        QCOMPARE(s.where, u"\\Pinglark\\Re-pin"_s);
        const Registered r = askScheduler();
        QVERIFY(r.found);

        // The file the scheduler keeps: the settings, in every scheduler.
        QFile file(storedFile());
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
        // textOfFile decodes the raw bytes of the stored file before parsing; the keys below
        // follow elementTexts' root-less paths.
        const QString stored = RepinTaskDefinition::textOfFile(file.readAll());
        const QHash<QString, QString> t = elementTexts(stored);
        QCOMPARE(t.value(u"RegistrationInfo/Author"_s), u"Pinglark"_s);
        QCOMPARE(t.value(u"Settings/MultipleInstancesPolicy"_s), u"IgnoreNew"_s);
        QCOMPARE(t.value(u"Settings/StartWhenAvailable"_s), u"true"_s);
        QCOMPARE(t.value(u"Settings/DisallowStartIfOnBatteries"_s), u"false"_s);
        QCOMPARE(t.value(u"Settings/StopIfGoingOnBatteries"_s), u"false"_s);
        QCOMPARE(t.value(u"Settings/ExecutionTimeLimit"_s), u"PT30M"_s);
        // The same text parsed as a whole definition, which must succeed even under Wine, where
        // its triggers and command come back empty.
        const std::optional<RepinTaskDefinition> kept = RepinTaskDefinition::fromXml(stored);
        QVERIFY(kept);

        // Under Wine the test ends here, after checking that every view is empty and that the
        // result's detail names what is missing, instead of comparing values that cannot be read
        // back.
        if (underWine()) {
            // What Wine drops, said by `schedule on`; nothing wrong is reported instead.
            QCOMPARE(on.detail, u"the Task Scheduler registered the task but does not report its triggers, "
                                "account, program"_s);
            QVERIFY(s.triggers.isEmpty() && s.runAs.isEmpty() && s.commandLine.isEmpty());
            QCOMPARE(s.everyHours, 0);
            QVERIFY(r.userId.isEmpty() && r.path.isEmpty() && r.triggers.isEmpty());
            QVERIFY(kept->triggers.isEmpty() && kept->command.isEmpty());
            return;
        }

        // As the program reads it back.
        QVERIFY2(on.detail.isEmpty(), qPrintable(on.detail));
        // Outside Wine the three views must agree on every value.
        QCOMPARE(s.everyHours, hours);
        QCOMPARE(s.hosts, hosts);
        // The program names the triggers logon, time and network; the scheduler's objects report
        // the third as an event trigger, compared in the same order below.
        QCOMPARE(s.triggers, (QStringList{u"logon"_s, u"time"_s, u"network"_s}));
        QCOMPARE(s.runAs, u"SYSTEM"_s);
        // The executable path is quoted so spaces in it survive, then one space and the arguments.
        QCOMPARE(s.commandLine, u'"' + exe + u"\" "_s + args);
        // As the scheduler's objects give it.
        QCOMPARE(r.userId.toUpper(), u"S-1-5-18"_s);
        QCOMPARE(r.path, exe);
        QCOMPARE(r.arguments, args);
        QCOMPARE(r.triggers,
                 (QList<TASK_TRIGGER_TYPE2>{TASK_TRIGGER_LOGON, TASK_TRIGGER_TIME, TASK_TRIGGER_EVENT}));
        // As the scheduler keeps it on disk.
        using Trigger = RepinTaskDefinition::Trigger;
        QCOMPARE(kept->triggers, (QList<Trigger>{Trigger::Logon, Trigger::Time, Trigger::Network}));
        QCOMPARE(kept->everyHours, hours);
        QCOMPARE(kept->runAs(), u"SYSTEM"_s);
        // The stored principal must ask for the highest available run level.
        QCOMPARE(kept->runLevel, u"HighestAvailable"_s);
        QCOMPARE(kept->command, exe);
        QCOMPARE(kept->arguments, args);
    }

    // Turning it on again replaces the task; off removes it and its folder, and off again is
    // no error.
    void replacedThenRemoved()
    {
        // The second turnOn, with 2 hours and one host, must replace the first rather than fail or
        // add a second task.
        QVERIFY(RepinSchedule::turnOn(6, {}).ok());
        QVERIFY(RepinSchedule::turnOn(2, {u"a.example"_s}).ok());
        QCOMPARE(RepinSchedule::query().status, RepinScheduleState::Status::On);
        // Wine does not report the interval or hosts, so only the status and the stored file are
        // checked there.
        if (!underWine()) {
            QCOMPARE(RepinSchedule::query().everyHours, 2);
            QCOMPARE(RepinSchedule::query().hosts, QStringList{u"a.example"_s});
        }
        QVERIFY(QFile::exists(storedFile()));

        QVERIFY(RepinSchedule::turnOff().ok());
        const RepinScheduleState s = RepinSchedule::query();
        QCOMPARE(s.status, RepinScheduleState::Status::Off);
        QVERIFY(s.triggers.isEmpty());
        QVERIFY(!askScheduler().found);
        QVERIFY(!QFile::exists(storedFile()));
        // The parent of the stored file is the Pinglark folder, so this checks that turning off
        // also removes the task's folder.
        QVERIFY(!QFileInfo::exists(QFileInfo(storedFile()).path()));
        QVERIFY(RepinSchedule::turnOff().ok());
    }

    void refused_data()
    {
        QTest::addColumn<int>("hours");
        QTest::addColumn<QStringList>("hosts");
        QTest::addColumn<bool>("administrator");
        QTest::addColumn<bool>("checkPlace");
        QTest::addColumn<int>("status");
        // Each row gives the expected status and a fragment the detail must contain; an empty
        // fragment matches any detail.
        QTest::addColumn<QString>("detail");
        const QStringList none;
        QTest::newRow("an interval that does not divide a day")
            << 5 << none << true << false << int(Status::Refused) << u"an interval"_s;
        QTest::newRow("no interval") << 0 << none << true << false << int(Status::Refused)
                                     << u"an interval"_s;
        QTest::newRow("a name with a blank")
            << 6 << QStringList{u"a b.example"_s} << true << false << int(Status::Refused) << u"host names"_s;
        QTest::newRow("markup as a name")
            << 6 << QStringList{u"<Exec>"_s} << true << false << int(Status::Refused) << u"host names"_s;
        // The two names differ only in letter case and are still refused as the same name.
        QTest::newRow("a name twice") << 6 << QStringList{u"a.example"_s, u"A.example"_s} << true << false
                                      << int(Status::Refused) << u"host names"_s;
        QTest::newRow("not the administrator")
            << 6 << none << false << false << int(Status::NeedsAdministrator) << QString();
        // The build tree is no place SYSTEM may run a program from.
        QTest::newRow("a program outside Program Files")
            << 6 << none << true << true << int(Status::UnsafeProgram)
            << u"where only administrators install"_s;
    }
    void refused()
    {
        QFETCH(int, hours);
        QFETCH(QStringList, hosts);
        QFETCH(bool, administrator);
        QFETCH(bool, checkPlace);
        QFETCH(int, status);
        QFETCH(QString, detail);
        // Overrides for this row. init resets the program override before the next test, and the
        // guard below resets the administrator one, even when a failed check returns early.
        RepinSchedule::setAdministratorForTesting(administrator);
        RepinSchedule::setProgramForTesting(program, checkPlace);
        const auto restore = qScopeGuard([] { RepinSchedule::setAdministratorForTesting(true); });
        const RepinScheduleResult r = RepinSchedule::turnOn(hours, hosts);
        QCOMPARE(int(r.status), status);
        QVERIFY2(r.detail.contains(detail), qPrintable(r.detail));
        // A refusal must leave nothing registered: query reports Off and no stored file appears.
        QCOMPARE(RepinSchedule::query().status, RepinScheduleState::Status::Off);
        QVERIFY(!QFile::exists(storedFile()));
        // Without administrator rights, turning off is refused as well, not only turning on.
        if (!administrator)
            QCOMPARE(int(RepinSchedule::turnOff().status), int(Status::NeedsAdministrator));
    }

    // What `pinglark-cli schedule status` says of a registered task, in words and in JSON.
    void statusShowsTheTask()
    {
        if (cliPath().isEmpty())
            QSKIP("needs the built pinglark-cli");
        // Four hours and two hosts, so the expected output shows both the interval and the
        // comma-joined host list.
        QVERIFY(RepinSchedule::turnOn(4, {u"a.example"_s, u"b.example"_s}).ok());
        const QString exe = QDir::toNativeSeparators(QFileInfo(program).canonicalFilePath());
        // The quoted executable, then repin --scheduled and the hosts joined by commas; the same
        // string is expected in the text line and in the JSON.
        const QString command = u'"' + exe + u"\" repin --scheduled --hosts a.example,b.example"_s;

        QProcess text;
        text.start(cliPath(), {u"schedule"_s, u"status"_s});
        const ProcessRun t = collectServingEvents(text, 60000);
        QVERIFY2(t.ok(), t.report());
        QProcess json;
        json.start(cliPath(), {u"schedule"_s, u"status"_s, u"--json"_s});
        const ProcessRun j = collectServingEvents(json, 60000);
        QVERIFY2(j.ok(), j.report());
        // Only the schedule object of the JSON output is read; a missing key gives an empty
        // object, and the comparisons below then fail.
        const QJsonObject s = QJsonDocument::fromJson(j.out).object().value(u"schedule"_s).toObject();
        QCOMPARE(s.value(u"status"_s).toString(), u"on"_s);
        QCOMPARE(s.value(u"where"_s).toString(), u"\\Pinglark\\Re-pin"_s);
        // Split into lines so that each expected line must appear whole, in any order.
        const QStringList lines = t.outText().split(u'\n');

        QStringList expected;
        // Under Wine the tool must say the hosts are not known, give JSON null for them and leave
        // out the runs-as line.
        if (underWine()) {
            expected = {u"schedule:   on, as \\Pinglark\\Re-pin says"_s, u"host names: not known"_s};
            QVERIFY(s.value(u"hosts"_s).isNull());
            QVERIFY(!t.outText().contains(u"runs as:"_s));
            QCOMPARE(s.value(u"triggers"_s).toArray(), QJsonArray());
            QCOMPARE(s.value(u"command"_s).toString(), QString());
        } else {
            expected = {u"schedule:   on, every 4 hours (\\Pinglark\\Re-pin)"_s,
                        u"host names: a.example, b.example"_s,
                        u"runs:       at logon, every 4 hours, after the network changes"_s,
                        u"runs as:    SYSTEM"_s, u"command:    "_s + command};
            QCOMPARE(s.value(u"every_hours"_s).toInt(), 4);
            QCOMPARE(s.value(u"triggers"_s).toArray(),
                     QJsonArray::fromStringList({u"logon"_s, u"time"_s, u"network"_s}));
            QCOMPARE(s.value(u"run_as"_s).toString(), u"SYSTEM"_s);
            QCOMPARE(s.value(u"command"_s).toString(), command);
            QCOMPARE(s.value(u"hosts"_s).toArray(),
                     QJsonArray::fromStringList({u"a.example"_s, u"b.example"_s}));
        }
        for (const QString& line : std::as_const(expected))
            QVERIFY2(lines.contains(line), qPrintable(line + u"\nnot in:\n"_s + t.outText()));

        // After turning off, the tool's text must say off and carry no runs-as line.
        QVERIFY(RepinSchedule::turnOff().ok());
        QProcess off;
        off.start(cliPath(), {u"schedule"_s, u"status"_s});
        const ProcessRun o = collectServingEvents(off, 60000);
        QVERIFY2(o.ok(), o.report());
        QVERIFY2(o.outText().split(u'\n').contains(u"schedule:   off"_s), o.report());
        QVERIFY(!o.outText().contains(u"runs as:"_s));
    }
};

QTEST_GUILESS_MAIN(TestScheduleWindows)
#include "tst_schedule_windows.moc"
