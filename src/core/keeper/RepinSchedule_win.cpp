#include "keeper/RepinSchedule.h"

#include "keeper/RepinTaskDefinition.h"

#include "hosts/HistoryFolder.h"
#include "util/ProcessElevation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <utility>

#include <windows.h>

#include <knownfolders.h>
#include <oleauto.h>
#include <shlobj.h>
#include <taskschd.h>

namespace {

struct Seams
{
    QString program;
    bool checkPlace = true;
    std::optional<bool> administrator;
};

Seams& seams()
{
    static Seams s;
    return s;
}

const wchar_t kFolder[] = L"\\Pinglark";
const wchar_t kTask[] = L"Re-pin";
const QString kWhere = QStringLiteral("\\Pinglark\\Re-pin");
// Administrators and the system change the task and its folder; signed-in users may read
// them, so that the window shows the schedule without a prompt.
const wchar_t kSddl[] = L"D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FR;;;AU)";
template <typename T> class Com
{
public:
    Com() = default;
    ~Com() { reset(); }
    Com(const Com&) = delete;
    Com& operator=(const Com&) = delete;
    T* operator->() const { return m_p; }
    T* get() const { return m_p; }
    T** out()
    {
        reset();
        return &m_p;
    }
    explicit operator bool() const { return m_p != nullptr; }
    template <typename U> HRESULT as(Com<U>& other) const
    {
        return m_p->QueryInterface(__uuidof(U), reinterpret_cast<void**>(other.out()));
    }
    void reset()
    {
        if (m_p)
            m_p->Release();
        m_p = nullptr;
    }

private:
    T* m_p = nullptr;
};

class Bstr
{
public:
    explicit Bstr(const QString& text) : m_b(SysAllocString(reinterpret_cast<const wchar_t*>(text.utf16())))
    {
    }
    explicit Bstr(const wchar_t* text) : m_b(SysAllocString(text)) {}
    ~Bstr() { SysFreeString(m_b); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    operator BSTR() const { return m_b; }

private:
    BSTR m_b;
};

// A BSTR the callee allocated.
QString taken(BSTR b)
{
    const QString text = b ? QString::fromWCharArray(b, int(SysStringLen(b))) : QString();
    SysFreeString(b);
    return text;
}

VARIANT emptyVariant()
{
    VARIANT v;
    VariantInit(&v);
    return v;
}

class Variant
{
public:
    explicit Variant(const wchar_t* text)
    {
        VariantInit(&m_v);
        m_v.vt = VT_BSTR;
        m_v.bstrVal = SysAllocString(text);
    }
    ~Variant() { VariantClear(&m_v); }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;
    operator VARIANT() const { return m_v; }

private:
    VARIANT m_v;
};

QString hresultText(HRESULT hr)
{
    return QStringLiteral("0x%1 %2").arg(quint32(hr), 8, 16, QLatin1Char('0')).arg(qt_error_string(int(hr)));
}

bool notFound(HRESULT hr)
{
    return hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) || hr == HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
}

// COM for the calling thread for as long as it lives; a thread that has it already (the
// window's) keeps its own.
class ComApartment
{
public:
    ComApartment() : m_hr(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
    ~ComApartment()
    {
        if (SUCCEEDED(m_hr))
            CoUninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    bool usable() const { return SUCCEEDED(m_hr) || m_hr == RPC_E_CHANGED_MODE; }
    HRESULT result() const { return m_hr; }

private:
    HRESULT m_hr;
};

HRESULT connect(Com<ITaskService>& service)
{
    HRESULT hr = CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskService,
                                  reinterpret_cast<void**>(service.out()));
    if (FAILED(hr))
        return hr;
    return service->Connect(emptyVariant(), emptyVariant(), emptyVariant(), emptyVariant());
}

bool administrator()
{
    return seams().administrator.value_or(process_is_elevated());
}

QString knownFolder(REFKNOWNFOLDERID id)
{
    PWSTR path = nullptr;
    if (FAILED(SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path))) {
        CoTaskMemFree(path);
        return {};
    }
    const QString folder = QDir::cleanPath(QDir::fromNativeSeparators(QString::fromWCharArray(path)));
    CoTaskMemFree(path);
    return folder;
}

std::optional<QDateTime> fromDate(DATE date)
{
    if (date == 0)
        return std::nullopt;
    SYSTEMTIME st{};
    if (!VariantTimeToSystemTime(date, &st))
        return std::nullopt;
    // The scheduler gives local times.
    const QDateTime local(QDate(st.wYear, st.wMonth, st.wDay), QTime(st.wHour, st.wMinute, st.wSecond));
    if (!local.isValid())
        return std::nullopt;
    return local.toUTC();
}

RepinScheduleResult result(RepinScheduleResult::Status status, const QString& detail = {})
{
    RepinScheduleResult r;
    r.status = status;
    r.detail = detail;
    return r;
}

RepinScheduleResult failedWith(const QString& step, HRESULT hr)
{
    return result(RepinScheduleResult::Status::Failed,
                  QStringLiteral("the Task Scheduler refused %1: %2").arg(step, hresultText(hr)));
}

// The folder \Pinglark, made for administrators to change and users to read.
HRESULT pinglarkFolder(ITaskService* service, Com<ITaskFolder>& folder)
{
    HRESULT hr = service->GetFolder(Bstr(kFolder), folder.out());
    if (SUCCEEDED(hr) || !notFound(hr))
        return hr;
    Com<ITaskFolder> root;
    hr = service->GetFolder(Bstr(L"\\"), root.out());
    if (FAILED(hr))
        return hr;
    return root->CreateFolder(Bstr(kFolder), Variant(kSddl), folder.out());
}

// The definition as the scheduler's objects give it: the principal, the program and the
// triggers.
void readObjects(ITaskDefinition* def, RepinTaskDefinition& d)
{
    Com<IPrincipal> principal;
    BSTR text = nullptr;
    if (SUCCEEDED(def->get_Principal(principal.out())) && SUCCEEDED(principal->get_UserId(&text)))
        d.userId = taken(text);
    TASK_RUNLEVEL_TYPE level{};
    if (principal && SUCCEEDED(principal->get_RunLevel(&level)))
        d.runLevel = level == TASK_RUNLEVEL_HIGHEST ? QStringLiteral("HighestAvailable")
                                                    : QStringLiteral("LeastPrivilege");

    Com<IActionCollection> actions;
    Com<IAction> action;
    Com<IExecAction> exec;
    if (SUCCEEDED(def->get_Actions(actions.out())) && SUCCEEDED(actions->get_Item(1, action.out())) &&
        SUCCEEDED(action.as(exec))) {
        if (SUCCEEDED(exec->get_Path(&text)))
            d.command = taken(text);
        if (SUCCEEDED(exec->get_Arguments(&text)))
            d.arguments = taken(text);
        if (SUCCEEDED(exec->get_WorkingDirectory(&text)))
            d.workingDirectory = taken(text);
    }

    Com<ITriggerCollection> triggers;
    LONG count = 0;
    if (FAILED(def->get_Triggers(triggers.out())) || FAILED(triggers->get_Count(&count)))
        return;
    for (LONG i = 1; i <= count; ++i) {
        Com<ITrigger> t;
        TASK_TRIGGER_TYPE2 type{};
        if (FAILED(triggers->get_Item(i, t.out())) || FAILED(t->get_Type(&type)))
            continue;
        switch (type) {
        case TASK_TRIGGER_LOGON:
            d.triggers.append(RepinTaskDefinition::Trigger::Logon);
            break;
        case TASK_TRIGGER_TIME: {
            d.triggers.append(RepinTaskDefinition::Trigger::Time);
            Com<IRepetitionPattern> repetition;
            BSTR interval = nullptr;
            if (SUCCEEDED(t->get_Repetition(repetition.out())) &&
                SUCCEEDED(repetition->get_Interval(&interval)))
                d.everyHours = RepinTaskDefinition::hoursOfInterval(taken(interval));
            break;
        }
        case TASK_TRIGGER_EVENT:
            // The subscription would need the event trigger's own interface; the text says it.
            d.triggers.append(RepinTaskDefinition::Trigger::Other);
            break;
        default:
            d.triggers.append(RepinTaskDefinition::Trigger::Other);
            break;
        }
    }
}

// What the registered task holds: from its objects, then from its XML for what they leave out
// (the event trigger's subscription). Wine's scheduler keeps neither triggers nor actions nor
// the account: it reports them empty, in its objects and in the XML it rebuilds from them.
RepinTaskDefinition readTask(IRegisteredTask* task)
{
    RepinTaskDefinition d;
    Com<ITaskDefinition> def;
    if (SUCCEEDED(task->get_Definition(def.out())))
        readObjects(def.get(), d);
    const auto complete = [&d] {
        return !d.command.isEmpty() && !d.userId.isEmpty() && d.everyHours > 0 &&
               d.triggers.contains(RepinTaskDefinition::Trigger::Logon) &&
               d.triggers.contains(RepinTaskDefinition::Trigger::Network);
    };
    const auto fillFrom = [&d](const QString& xml) {
        const std::optional<RepinTaskDefinition> x = RepinTaskDefinition::fromXml(xml);
        if (!x)
            return;
        if (x->triggers.size() > d.triggers.size() ||
            (x->triggers.size() == d.triggers.size() &&
             x->triggers.contains(RepinTaskDefinition::Trigger::Network))) {
            d.triggers = x->triggers;
            d.everyHours = x->everyHours;
            d.start = x->start;
        }
        if (d.everyHours == 0)
            d.everyHours = x->everyHours;
        for (auto [mine, theirs] :
             {std::pair{&d.userId, &x->userId}, std::pair{&d.runLevel, &x->runLevel},
              std::pair{&d.command, &x->command}, std::pair{&d.arguments, &x->arguments},
              std::pair{&d.workingDirectory, &x->workingDirectory}}) {
            if (mine->isEmpty())
                *mine = *theirs;
        }
    };
    BSTR xml = nullptr;
    if (!complete() && SUCCEEDED(task->get_Xml(&xml)))
        fillFrom(taken(xml));
    return d;
}

// How the task read back differs from the one registered, in what the scheduler reports.
QString mismatchOf(const RepinTaskDefinition& kept, const QString& program, const QString& arguments,
                   int hours)
{
    using Trigger = RepinTaskDefinition::Trigger;
    if (!kept.command.isEmpty() &&
        (kept.command.compare(program, Qt::CaseInsensitive) != 0 || kept.arguments != arguments))
        return QStringLiteral("it runs %1").arg(kept.commandLine());
    if (!kept.userId.isEmpty() && kept.runAs() != u"SYSTEM")
        return QStringLiteral("it runs as %1").arg(kept.runAs());
    if (!kept.triggers.isEmpty() &&
        kept.triggers != QList<Trigger>{Trigger::Logon, Trigger::Time, Trigger::Network})
        return QStringLiteral("other triggers");
    if (kept.triggers.contains(Trigger::Time) && kept.everyHours != hours)
        return QStringLiteral("every %1 hours").arg(kept.everyHours);
    return {};
}

} // namespace

namespace RepinSchedule {

QString program()
{
    if (!seams().program.isEmpty())
        return seams().program;
    return QCoreApplication::applicationFilePath();
}

QString unsafeProgramReason(const QString& path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    if (canonical.isEmpty())
        return QStringLiteral("the program %1 cannot be found").arg(QDir::toNativeSeparators(path));
    if (!seams().checkPlace)
        return {};
    // Program Files is where only administrators install programs. A copy anywhere else (the
    // Downloads folder, an unpacked zip) could be replaced by the user, and SYSTEM would run
    // the replacement.
    const QString programFiles = knownFolder(FOLDERID_ProgramFiles);
    if (programFiles.isEmpty() || !canonical.startsWith(programFiles + u'/', Qt::CaseInsensitive))
        return QStringLiteral("%1 is not under %2, where only administrators install programs; install "
                              "Pinglark with its setup")
            .arg(QDir::toNativeSeparators(canonical), QDir::toNativeSeparators(programFiles));
    for (const QString& p : {QFileInfo(canonical).path(), canonical}) {
        if (const QString why = HistoryFolder::administratorsOnlyReason(p); !why.isEmpty())
            return why;
    }
    return {};
}

RepinScheduleResult turnOn(int everyHours, const QStringList& hosts)
{
    if (!administrator())
        return result(RepinScheduleResult::Status::NeedsAdministrator);
    if (!parseEvery(QString::number(everyHours)) || !hostsAllowed(hosts))
        return result(RepinScheduleResult::Status::Refused,
                      QStringLiteral("an interval or host names that the schedule does not take"));
    if (const QString why = unsafeProgramReason(program()); !why.isEmpty())
        return result(RepinScheduleResult::Status::UnsafeProgram, why);
    const QString cli = QFileInfo(program()).canonicalFilePath();
    const ComApartment com;
    if (!com.usable())
        return failedWith(QStringLiteral("COM"), com.result());
    Com<ITaskService> service;
    if (const HRESULT hr = connect(service); FAILED(hr))
        return failedWith(QStringLiteral("the connection"), hr);
    Com<ITaskFolder> folder;
    if (const HRESULT hr = pinglarkFolder(service.get(), folder); FAILED(hr))
        return failedWith(QStringLiteral("the folder \\Pinglark"), hr);
    const QString xml = RepinTaskDefinition::forRun(everyHours, QDir::toNativeSeparators(cli),
                                                    runArguments(hosts), QDateTime::currentDateTime())
                            .toXml();
    Com<IRegisteredTask> task;
    if (const HRESULT hr =
            folder->RegisterTask(Bstr(kTask), Bstr(xml), TASK_CREATE_OR_UPDATE, Variant(L"SYSTEM"),
                                 emptyVariant(), TASK_LOGON_SERVICE_ACCOUNT, Variant(kSddl), task.out());
        FAILED(hr))
        return failedWith(QStringLiteral("the task"), hr);
    // Read back what the scheduler keeps: a definition it took apart differently would run
    // something else. What it does not report at all (Wine's) is said, not taken for a fault.
    const RepinTaskDefinition kept = readTask(task.get());
    const QString mismatch =
        mismatchOf(kept, QDir::toNativeSeparators(cli), runArguments(hosts).join(u' '), everyHours);
    if (!mismatch.isEmpty()) {
        folder->DeleteTask(Bstr(kTask), 0);
        return result(
            RepinScheduleResult::Status::Failed,
            QStringLiteral("the Task Scheduler did not keep the task as it was registered (%1), so it "
                           "was removed again")
                .arg(mismatch));
    }
    QStringList unreported;
    if (kept.triggers.isEmpty())
        unreported.append(QStringLiteral("triggers"));
    if (kept.userId.isEmpty())
        unreported.append(QStringLiteral("account"));
    if (kept.command.isEmpty())
        unreported.append(QStringLiteral("program"));
    if (!unreported.isEmpty())
        return result(RepinScheduleResult::Status::Done,
                      QStringLiteral("the Task Scheduler registered the task but does not report its %1")
                          .arg(unreported.join(QStringLiteral(", "))));
    return result(RepinScheduleResult::Status::Done);
}

RepinScheduleResult turnOff()
{
    if (!administrator())
        return result(RepinScheduleResult::Status::NeedsAdministrator);
    const ComApartment com;
    if (!com.usable())
        return failedWith(QStringLiteral("COM"), com.result());
    Com<ITaskService> service;
    if (const HRESULT hr = connect(service); FAILED(hr))
        return failedWith(QStringLiteral("the connection"), hr);
    Com<ITaskFolder> folder;
    HRESULT hr = service->GetFolder(Bstr(kFolder), folder.out());
    if (notFound(hr))
        return result(RepinScheduleResult::Status::Done);
    if (FAILED(hr))
        return failedWith(QStringLiteral("the folder \\Pinglark"), hr);
    hr = folder->DeleteTask(Bstr(kTask), 0);
    if (FAILED(hr) && !notFound(hr))
        return failedWith(QStringLiteral("removing the task"), hr);
    // The folder goes too when nothing else is in it.
    Com<ITaskFolder> root;
    if (SUCCEEDED(service->GetFolder(Bstr(L"\\"), root.out())))
        root->DeleteFolder(Bstr(L"Pinglark"), 0);
    return result(RepinScheduleResult::Status::Done);
}

RepinScheduleState query()
{
    RepinScheduleState state;
    state.where = kWhere;
    const ComApartment com;
    if (!com.usable()) {
        state.detail = hresultText(com.result());
        return state;
    }
    Com<ITaskService> service;
    if (const HRESULT hr = connect(service); FAILED(hr)) {
        state.detail = QStringLiteral("the Task Scheduler cannot be reached: ") + hresultText(hr);
        return state;
    }
    Com<ITaskFolder> folder;
    Com<IRegisteredTask> task;
    HRESULT hr = service->GetFolder(Bstr(kFolder), folder.out());
    if (SUCCEEDED(hr))
        hr = folder->GetTask(Bstr(kTask), task.out());
    if (notFound(hr)) {
        state.status = RepinScheduleState::Status::Off;
        return state;
    }
    if (FAILED(hr)) {
        state.detail = QStringLiteral("the task cannot be read: ") + hresultText(hr);
        return state;
    }
    VARIANT_BOOL enabled = VARIANT_FALSE;
    task->get_Enabled(&enabled);
    state.status = enabled ? RepinScheduleState::Status::On : RepinScheduleState::Status::Off;
    DATE next = 0;
    if (SUCCEEDED(task->get_NextRunTime(&next)))
        state.nextRun = fromDate(next);
    DATE last = 0;
    if (SUCCEEDED(task->get_LastRunTime(&last)))
        state.lastRun = fromDate(last);
    const RepinTaskDefinition d = readTask(task.get());
    state.everyHours = d.everyHours;
    for (RepinTaskDefinition::Trigger t : d.triggers)
        state.triggers.append(RepinTaskDefinition::triggerName(t));
    state.runAs = d.runAs();
    state.commandLine = d.commandLine();
    state.hostsKnown = !d.command.isEmpty();
    const QStringList words = d.arguments.split(u' ', Qt::SkipEmptyParts);
    if (const qsizetype at = words.indexOf(QStringLiteral("--hosts")); at >= 0 && at + 1 < words.size())
        state.hosts = words.at(at + 1).split(u',');
    return state;
}

void setSystemctlForTesting(const QString&, const QString&) {}

void setProgramForTesting(const QString& path, bool checkPlace)
{
    seams().program = path;
    seams().checkPlace = path.isEmpty() || checkPlace;
}

void setAdministratorForTesting(std::optional<bool> administrator)
{
    seams().administrator = administrator;
}

} // namespace RepinSchedule
