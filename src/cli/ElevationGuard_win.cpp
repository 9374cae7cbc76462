#include "ElevationGuard.h"

#include <QtGlobal>

#include <windows.h>

#include <tlhelp32.h>

// UAC names only the program in its prompt, never what it is asked to do: any process of
// the user could start pinglark-cli.exe elevated with arguments of its own, and the user
// would consent as to the window's request. So the restriction holds for every run that
// was elevated across the prompt (it runs elevated, its parent does not), whatever marker
// the caller passed or left out, and a caller can only ever add it (the marker): nothing
// a caller controls takes the restriction away. Runs from an elevated console, a service
// or the task scheduler started elevated already and keep the whole command line.

namespace {

// 1 elevated, 0 not, -1 unknown.
int elevationOf(HANDLE process)
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token))
        return -1;
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    const bool ok = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size);
    CloseHandle(token);
    return ok ? (elevation.TokenIsElevated != 0 ? 1 : 0) : -1;
}

ULONGLONG creationOf(HANDLE process)
{
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user))
        return 0;
    return (ULONGLONG(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

// Whether the process that started this one runs elevated. A parent that has gone, or
// whose number now belongs to a younger process, counts as not elevated. Only a process
// started from outside Windows' process tree (Wine, from a Unix shell) has no parent
// number at all: nobody answered a prompt for it.
bool parentElevated()
{
    const DWORD self = GetCurrentProcessId();
    DWORD parent = 0;
    bool found = false;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return false;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID == self) {
            parent = entry.th32ParentProcessID;
            found = true;
            break;
        }
    }
    CloseHandle(snapshot);
    if (!found)
        return false;
    if (parent == 0)
        return true;
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, parent);
    if (!process)
        return false;
    const ULONGLONG parentCreated = creationOf(process);
    const ULONGLONG selfCreated = creationOf(GetCurrentProcess());
    const bool elevated =
        parentCreated != 0 && selfCreated != 0 && parentCreated <= selfCreated && elevationOf(process) == 1;
    CloseHandle(process);
    return elevated;
}

} // namespace

bool underElevatedHelper()
{
    // The window sets the marker for its helper; tests set it to act as one.
    if (qEnvironmentVariableIsSet("PINGLARK_ELEVATED_HELPER"))
        return true;
    static const bool acrossPrompt = elevationOf(GetCurrentProcess()) == 1 && !parentElevated();
    return acrossPrompt;
}
