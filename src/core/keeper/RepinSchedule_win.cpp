/*
 * Turns the periodic re-pin job on and off, and reports its state, through the Windows Task
 * Scheduler's COM interface. turnOn checks privilege, input and that the program sits under
 * Program Files in folders only administrators may change. It then builds a task that runs at
 * sign-in, at a fixed interval and after a network connects, and registers it in its own folder.
 * turnOff deletes the task and its folder, and query reads the task's state, times and definition
 * back. Small RAII wrappers release interfaces, strings and the COM initialisation when they go
 * out of scope, so early returns need no cleanup.
 */
#include "keeper/RepinSchedule.h"

#include "hosts/HistoryFolder.h"
#include "util/ProcessElevation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <windows.h>

#include <knownfolders.h>
#include <oleauto.h>
#include <shlobj.h>
#include <taskschd.h>

// mingw-w64's taskschd.h declares the time and daily triggers only; the logon and event
// triggers are declared here as the Task Scheduler defines them (methods in vtable order).
#ifndef __ILogonTrigger_INTERFACE_DEFINED__
struct ILogonTrigger : public ITrigger
{
    virtual HRESULT STDMETHODCALLTYPE get_Delay(BSTR* delay) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Delay(BSTR delay) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_UserId(BSTR* user) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_UserId(BSTR user) = 0;
};
// __CRT_UUID_DECL binds the GUID to the type, so __uuidof in Com::as works for it.
__CRT_UUID_DECL(ILogonTrigger, 0x72dade38, 0xfae4, 0x4b3e, 0xba, 0xf4, 0x5d, 0x00, 0x9a, 0xf0, 0x2b, 0x1c)
#endif
#ifndef __IEventTrigger_INTERFACE_DEFINED__
struct IEventTrigger : public ITrigger
{
    virtual HRESULT STDMETHODCALLTYPE get_Subscription(BSTR* query) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Subscription(BSTR query) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Delay(BSTR* delay) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Delay(BSTR delay) = 0;
    // ITaskNamedValueCollection, not used here.
    virtual HRESULT STDMETHODCALLTYPE get_ValueQueries(IDispatch** queries) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ValueQueries(IDispatch* queries) = 0;
};
__CRT_UUID_DECL(IEventTrigger, 0xd45b0167, 0x9653, 0x4eef, 0xb9, 0x4f, 0x07, 0x32, 0xca, 0x7a, 0xf2, 0x51)
#endif

namespace {

// Test overrides; an empty program or an unset optional means the real values are used.
struct Seams
{
    QString program;
    // False skips the Program Files and folder-rights checks; it can be false only while a program
    // override is set.
    bool checkPlace = true;
    std::optional<bool> administrator;
};

Seams& seams()
{
    static Seams s;
    return s;
}

// Scheduler paths use backslashes; kWhere is the folder and task name joined, reported as the
// task's location.
const wchar_t kFolder[] = L"\\Pinglark";
const wchar_t kTask[] = L"Re-pin";
const QString kWhere = QStringLiteral("\\Pinglark\\Re-pin");
// Administrators and the system change the task and its folder; signed-in users may read
// them, so that the window shows the schedule without a prompt.
const wchar_t kSddl[] = L"D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FR;;;AU)";
// After the network changes: the profile service's "connected to a network" event.
const wchar_t kNetworkQuery[] =
    L"<QueryList><Query Id=\"0\" Path=\"Microsoft-Windows-NetworkProfile/Operational\">"
    L"<Select Path=\"Microsoft-Windows-NetworkProfile/Operational\">*[System[(EventID=10000)]]</Select>"
    L"</Query></QueryList>";

// Owns one reference to a COM interface and releases it on destruction; copying is deleted so a
// reference is never released twice.
template <typename T> class Com
{
public:
    Com() = default;
    ~Com() { reset(); }
    Com(const Com&) = delete;
    Com& operator=(const Com&) = delete;
    T* operator->() const { return m_p; }
    T* get() const { return m_p; }
    // Releases any held pointer before handing out its address, so reusing a Com as an
    // out-parameter does not leak.
    T** out()
    {
        reset();
        return &m_p;
    }
    explicit operator bool() const { return m_p != nullptr; }
    // QueryInterface adds a reference owned by other; this Com keeps its own.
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

// Owns a BSTR copy of the text and frees it on destruction; a temporary passed in a call lives
// until the end of that full expression.
class Bstr
{
public:
    // utf16() gives the QString's null-terminated UTF-16 data, which matches wchar_t on Windows.
    explicit Bstr(const QString& text) : m_b(SysAllocString(reinterpret_cast<const wchar_t*>(text.utf16())))
    {
    }
    explicit Bstr(const wchar_t* text) : m_b(SysAllocString(text)) {}
    ~Bstr() { SysFreeString(m_b); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    // Callees only borrow the string; ownership stays with this object.
    operator BSTR() const { return m_b; }

private:
    BSTR m_b;
};

// A BSTR the callee allocated.
QString taken(BSTR b)
{
    // Uses the BSTR's stored length, not its terminator; a null BSTR gives an empty string, and
    // the BSTR is freed in both cases.
    const QString text = b ? QString::fromWCharArray(b, int(SysStringLen(b))) : QString();
    SysFreeString(b);
    return text;
}

// A VT_EMPTY variant; Connect takes one for each of its four arguments to use its defaults.
VARIANT emptyVariant()
{
    VARIANT v;
    VariantInit(&v);
    return v;
}

// Holds a VT_BSTR variant whose string VariantClear frees on destruction.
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
    // Returns a shallow copy of the struct; the BSTR inside still belongs to this object, so the
    // copy must not outlive it.
    operator VARIANT() const { return m_v; }

private:
    VARIANT m_v;
};

QString hresultText(HRESULT hr)
{
    // The cast to quint32 prints a failure code, negative as a signed HRESULT, as eight
    // zero-padded hex digits, followed by the system's text for it.
    return QStringLiteral("0x%1 %2").arg(quint32(hr), 8, 16, QLatin1Char('0')).arg(qt_error_string(int(hr)));
}

bool notFound(HRESULT hr)
{
    // A missing folder or task arrives as one of these Win32 codes wrapped as an HRESULT; callers
    // treat both as absent.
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
    // RPC_E_CHANGED_MODE means the thread already has COM in another model, which still works
    // here; that result is not SUCCEEDED, so the destructor does not call CoUninitialize for it.
    bool usable() const { return SUCCEEDED(m_hr) || m_hr == RPC_E_CHANGED_MODE; }
    HRESULT result() const { return m_hr; }

private:
    HRESULT m_hr;
};

HRESULT connect(Com<ITaskService>& service)
{
    // The server is created in-process; service.out() first releases any earlier instance.
    HRESULT hr = CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskService,
                                  reinterpret_cast<void**>(service.out()));
    if (FAILED(hr))
        return hr;
    return service->Connect(emptyVariant(), emptyVariant(), emptyVariant(), emptyVariant());
}

bool administrator()
{
    // A test value wins over the process's elevation check.
    return seams().administrator.value_or(process_is_elevated());
}

QString knownFolder(REFKNOWNFOLDERID id)
{
    PWSTR path = nullptr;
    // The buffer is freed even on failure, and CoTaskMemFree accepts a null pointer.
    if (FAILED(SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path))) {
        CoTaskMemFree(path);
        return {};
    }
    // Converted to forward slashes and cleaned so it compares with Qt's canonical paths.
    const QString folder = QDir::cleanPath(QDir::fromNativeSeparators(QString::fromWCharArray(path)));
    CoTaskMemFree(path);
    return folder;
}

QString isoNow()
{
    // Local time without a zone: the trigger starts at this wall-clock time.
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

std::optional<QDateTime> fromDate(DATE date)
{
    // A DATE of zero is read as no time.
    if (date == 0)
        return std::nullopt;
    SYSTEMTIME st{};
    if (!VariantTimeToSystemTime(date, &st))
        return std::nullopt;
    // The scheduler gives local times.
    const QDateTime local(QDate(st.wYear, st.wMonth, st.wDay), QTime(st.wHour, st.wMinute, st.wSecond));
    if (!local.isValid())
        return std::nullopt;
    // The local wall-clock fields are converted to UTC with the machine's zone rules.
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
    // Names the failing step, followed by hresultText of the code.
    return result(RepinScheduleResult::Status::Failed,
                  QStringLiteral("the Task Scheduler refused %1: %2").arg(step, hresultText(hr)));
}

// The folder \Pinglark, made for administrators to change and users to read.
HRESULT pinglarkFolder(ITaskService* service, Com<ITaskFolder>& folder)
{
    HRESULT hr = service->GetFolder(Bstr(kFolder), folder.out());
    // Only a missing folder leads to creating it; any other failure, such as denied access, is
    // returned as it is.
    if (SUCCEEDED(hr) || !notFound(hr))
        return hr;
    Com<ITaskFolder> root;
    hr = service->GetFolder(Bstr(L"\\"), root.out());
    if (FAILED(hr))
        return hr;
    // The folder gets kSddl's rights at creation.
    return root->CreateFolder(Bstr(kFolder), Variant(kSddl), folder.out());
}

// Builds the task in memory only; nothing reaches the scheduler until RegisterTaskDefinition.
// Returns the first checked failure, while unchecked setters (description, settings, ids, delays)
// may fail without stopping it.
HRESULT buildDefinition(ITaskService* service, int hours, const QString& program, const QStringList& args,
                        Com<ITaskDefinition>& def)
{
    HRESULT hr = service->NewTask(0, def.out());
    if (FAILED(hr))
        return hr;
    Com<IRegistrationInfo> info;
    if (SUCCEEDED(def->get_RegistrationInfo(info.out()))) {
        info->put_Author(Bstr(L"Pinglark"));
        info->put_Description(Bstr(L"Checks the address pinned in the hosts file and pins a working one when "
                                   L"it stops answering (pinglark-cli repin). 'pinglark-cli schedule off' "
                                   L"removes this task."));
    }
    Com<IPrincipal> principal;
    // Sets the principal to this SID with a service-account logon and the highest run level; the
    // chain stops at the first failure.
    if (FAILED(hr = def->get_Principal(principal.out())) ||
        FAILED(hr = principal->put_UserId(Bstr(L"S-1-5-18"))) ||
        FAILED(hr = principal->put_LogonType(TASK_LOGON_SERVICE_ACCOUNT)) ||
        FAILED(hr = principal->put_RunLevel(TASK_RUNLEVEL_HIGHEST)))
        return hr;
    Com<ITaskSettings> settings;
    if (FAILED(hr = def->get_Settings(settings.out())))
        return hr;
    // A missed start runs as soon as possible, battery power neither blocks nor stops a run, a run
    // is stopped after 30 minutes, and a start while one is running is dropped.
    settings->put_StartWhenAvailable(VARIANT_TRUE);
    settings->put_DisallowStartIfOnBatteries(VARIANT_FALSE);
    settings->put_StopIfGoingOnBatteries(VARIANT_FALSE);
    settings->put_ExecutionTimeLimit(Bstr(L"PT30M"));
    settings->put_MultipleInstances(TASK_INSTANCES_IGNORE_NEW);
    settings->put_Enabled(VARIANT_TRUE);

    Com<ITriggerCollection> triggers;
    if (FAILED(hr = def->get_Triggers(triggers.out())))
        return hr;
    {
        Com<ITrigger> t;
        Com<ILogonTrigger> logon;
        // Each trigger is created generic, then queried for its specific interface.
        if (FAILED(hr = triggers->Create(TASK_TRIGGER_LOGON, t.out())) || FAILED(hr = t.as(logon)))
            return hr;
        logon->put_Id(Bstr(L"logon"));
        // Give the network a moment after the sign-in.
        logon->put_Delay(Bstr(L"PT2M"));
    }
    {
        Com<ITrigger> t;
        Com<ITimeTrigger> time;
        if (FAILED(hr = triggers->Create(TASK_TRIGGER_TIME, t.out())) || FAILED(hr = t.as(time)))
            return hr;
        time->put_Id(Bstr(L"every"));
        // The start boundary is now, so repetitions count from registration; e.g. 6 hours
        // registered at 14:20 fires near 20:20, 02:20 and so on, each up to ten minutes late.
        if (FAILED(hr = time->put_StartBoundary(Bstr(isoNow()))))
            return hr;
        Com<IRepetitionPattern> repetition;
        if (FAILED(hr = time->get_Repetition(repetition.out())) ||
            FAILED(hr = repetition->put_Interval(Bstr(QStringLiteral("PT%1H").arg(hours)))))
            return hr;
        // An empty duration repeats for ever.
        repetition->put_Duration(Bstr(L""));
        time->put_RandomDelay(Bstr(L"PT10M"));
    }
    {
        Com<ITrigger> t;
        Com<IEventTrigger> event;
        if (FAILED(hr = triggers->Create(TASK_TRIGGER_EVENT, t.out())) || FAILED(hr = t.as(event)))
            return hr;
        event->put_Id(Bstr(L"network"));
        if (FAILED(hr = event->put_Subscription(Bstr(kNetworkQuery))))
            return hr;
        // Starts one minute after the network event.
        event->put_Delay(Bstr(L"PT1M"));
    }

    Com<IActionCollection> actions;
    Com<IAction> action;
    Com<IExecAction> exec;
    if (FAILED(hr = def->get_Actions(actions.out())) ||
        FAILED(hr = actions->Create(TASK_ACTION_EXEC, action.out())) || FAILED(hr = action.as(exec)))
        return hr;
    // The arguments are the program's own and vetted: no blank or quote in them.
    if (FAILED(hr = exec->put_Path(Bstr(QDir::toNativeSeparators(program)))) ||
        FAILED(hr = exec->put_Arguments(Bstr(args.join(u' ')))) ||
        FAILED(hr = exec->put_WorkingDirectory(Bstr(QDir::toNativeSeparators(QFileInfo(program).path())))))
        return hr;
    return S_OK;
}

// The hours of "PT6H"; 0 for anything else.
int hoursOf(const QString& interval)
{
    // For example, PT6H gives 6, while PT1H30M or P1D give 0.
    static const QRegularExpression form(QStringLiteral("^PT(\\d+)H$"));
    const QRegularExpressionMatch m = form.match(interval);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

// Fills whatever can be read and silently skips any part that fails; no error reaches the state.
void readDefinition(IRegisteredTask* task, RepinScheduleState& state)
{
    Com<ITaskDefinition> def;
    if (FAILED(task->get_Definition(def.out())))
        return;
    Com<ITriggerCollection> triggers;
    LONG count = 0;
    if (SUCCEEDED(def->get_Triggers(triggers.out())) && SUCCEEDED(triggers->get_Count(&count))) {
        // Task Scheduler collections are indexed from 1; if there are several time triggers, the
        // last one's interval wins.
        for (LONG i = 1; i <= count; ++i) {
            Com<ITrigger> t;
            TASK_TRIGGER_TYPE2 type{};
            if (FAILED(triggers->get_Item(i, t.out())) || FAILED(t->get_Type(&type)) ||
                type != TASK_TRIGGER_TIME)
                continue;
            Com<IRepetitionPattern> repetition;
            BSTR interval = nullptr;
            if (SUCCEEDED(t->get_Repetition(repetition.out())) &&
                SUCCEEDED(repetition->get_Interval(&interval)))
                state.everyHours = hoursOf(taken(interval));
        }
    }
    Com<IActionCollection> actions;
    Com<IAction> action;
    Com<IExecAction> exec;
    BSTR args = nullptr;
    // Only the first action is read, which is the one buildDefinition creates.
    if (SUCCEEDED(def->get_Actions(actions.out())) && SUCCEEDED(actions->get_Item(1, action.out())) &&
        SUCCEEDED(action.as(exec)) && SUCCEEDED(exec->get_Arguments(&args))) {
        // A plain split at blanks works because buildDefinition joined the arguments with single
        // blanks; the word after --hosts is split at commas.
        const QStringList words = taken(args).split(u' ', Qt::SkipEmptyParts);
        const qsizetype at = words.indexOf(QStringLiteral("--hosts"));
        if (at >= 0 && at + 1 < words.size())
            state.hosts = words.at(at + 1).split(u',');
    }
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
    // The trailing slash keeps a sibling folder such as "Program Files Extra" from matching, and
    // case is ignored as in Windows paths.
    if (programFiles.isEmpty() || !canonical.startsWith(programFiles + u'/', Qt::CaseInsensitive))
        return QStringLiteral("%1 is not under %2, where only administrators install programs; install "
                              "Pinglark with its setup")
            .arg(QDir::toNativeSeparators(canonical), QDir::toNativeSeparators(programFiles));
    // Checks the program's folder first, then the file itself; the first reason found is returned.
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
    // The task will run the canonical path, the same file that was just checked.
    const QString cli = QFileInfo(program()).canonicalFilePath();
    // COM stays initialised until turnOn returns; the Com objects declared later are destroyed
    // first, so their Release calls happen while COM is still up.
    const ComApartment com;
    if (!com.usable())
        return failedWith(QStringLiteral("COM"), com.result());
    Com<ITaskService> service;
    if (const HRESULT hr = connect(service); FAILED(hr))
        return failedWith(QStringLiteral("the connection"), hr);
    Com<ITaskFolder> folder;
    if (const HRESULT hr = pinglarkFolder(service.get(), folder); FAILED(hr))
        return failedWith(QStringLiteral("the folder \\Pinglark"), hr);
    Com<ITaskDefinition> def;
    if (const HRESULT hr = buildDefinition(service.get(), everyHours, cli, runArguments(hosts), def);
        FAILED(hr))
        return failedWith(QStringLiteral("the task's definition"), hr);
    Com<IRegisteredTask> task;
    // TASK_CREATE_OR_UPDATE replaces a task of the same name, so running turnOn again changes the
    // interval or hosts in place; no password is given, and the task gets the folder's rights.
    if (const HRESULT hr = folder->RegisterTaskDefinition(
            Bstr(kTask), def.get(), TASK_CREATE_OR_UPDATE, Variant(L"SYSTEM"), emptyVariant(),
            TASK_LOGON_SERVICE_ACCOUNT, Variant(kSddl), task.out());
        FAILED(hr))
        return failedWith(QStringLiteral("the task"), hr);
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
    // A missing folder means there is no task, so turning off counts as done.
    if (notFound(hr))
        return result(RepinScheduleResult::Status::Done);
    if (FAILED(hr))
        return failedWith(QStringLiteral("the folder \\Pinglark"), hr);
    hr = folder->DeleteTask(Bstr(kTask), 0);
    // A task that is already gone also counts as done.
    if (FAILED(hr) && !notFound(hr))
        return failedWith(QStringLiteral("removing the task"), hr);
    // The folder goes too when nothing else is in it.
    Com<ITaskFolder> root;
    // DeleteFolder's result is ignored, so a folder that still holds other tasks stays.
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
    // A missing folder or task both mean Off rather than an error.
    if (notFound(hr)) {
        state.status = RepinScheduleState::Status::Off;
        return state;
    }
    if (FAILED(hr)) {
        state.detail = QStringLiteral("the task cannot be read: ") + hresultText(hr);
        return state;
    }
    VARIANT_BOOL enabled = VARIANT_FALSE;
    // If get_Enabled fails, enabled stays false and the status is Off.
    task->get_Enabled(&enabled);
    state.status = enabled ? RepinScheduleState::Status::On : RepinScheduleState::Status::Off;
    DATE next = 0;
    if (SUCCEEDED(task->get_NextRunTime(&next)))
        state.nextRun = fromDate(next);
    DATE last = 0;
    if (SUCCEEDED(task->get_LastRunTime(&last)))
        state.lastRun = fromDate(last);
    readDefinition(task.get(), state);
    return state;
}

// There is no systemctl here, so this setter does nothing.
void setSystemctlForTesting(const QString&, const QString&) {}

void setProgramForTesting(const QString& path, bool checkPlace)
{
    seams().program = path;
    // Clearing the program also turns the place checks back on.
    seams().checkPlace = path.isEmpty() || checkPlace;
}

void setAdministratorForTesting(std::optional<bool> administrator)
{
    // nullopt restores the process's elevation check.
    seams().administrator = administrator;
}

} // namespace RepinSchedule
