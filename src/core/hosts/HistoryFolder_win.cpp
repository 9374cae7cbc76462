#include "hosts/HistoryFolder.h"

#include "hosts/HostsLock.h"
#include "util/FileLock.h"
#include "util/ProcessElevation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <windows.h>

#include <accctrl.h>
#include <aclapi.h>
#include <knownfolders.h>
#include <sddl.h>
#include <shlobj.h>

#include <algorithm>

namespace {

std::wstring nativePath(const QString& path)
{
    return QDir::toNativeSeparators(path).toStdWString();
}

QString errorText(DWORD code, const QString& path)
{
    return qt_error_string(int(code)) + QStringLiteral(": ") + QDir::toNativeSeparators(path);
}

bool isTrustedSid(PSID sid)
{
    return IsWellKnownSid(sid, WinBuiltinAdministratorsSid) || IsWellKnownSid(sid, WinLocalSystemSid);
}

// Wine runs every Windows user as the one Unix user and keeps no owners or access lists of
// its own (it shows the Unix owner and mode): no folder there can be the administrators'
// alone, and none keeps another Windows user out either.
bool underWine()
{
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// The folder of an administrator's versions must be one that only administrators can
// change: otherwise any user could place a text there that an elevated undo would write
// into the hosts file. Its owner and every entry that grants a right to change it or its
// content must be Administrators or SYSTEM.
QString untrustedReason(const QString& dir)
{
    if (underWine())
        return {};
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    const std::wstring path = nativePath(dir);
    const DWORD rc = GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT,
                                           OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                                           nullptr, &dacl, nullptr, &sd);
    if (rc != ERROR_SUCCESS)
        return errorText(rc, dir);
    QString why;
    constexpr ACCESS_MASK kChange = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_DELETE_CHILD |
                                    FILE_WRITE_ATTRIBUTES | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE |
                                    GENERIC_ALL;
    if (!owner || !isTrustedSid(owner)) {
        why = QStringLiteral("the folder does not belong to the administrators: ");
    } else if (!dacl) {
        why = QStringLiteral("the folder lets everyone change it: ");
    } else {
        for (DWORD i = 0; i < dacl->AceCount && why.isEmpty(); ++i) {
            void* ace = nullptr;
            if (!GetAce(dacl, i, &ace))
                continue;
            const auto* header = static_cast<const ACE_HEADER*>(ace);
            if (header->AceType != ACCESS_ALLOWED_ACE_TYPE)
                continue;
            const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
            PSID sid = const_cast<DWORD*>(&allowed->SidStart);
            // "Creator owner" only applies to what an administrator creates in it.
            if ((allowed->Mask & kChange) && !isTrustedSid(sid) && !IsWellKnownSid(sid, WinCreatorOwnerSid))
                why = QStringLiteral("users other than the administrators may change the folder: ");
        }
    }
    LocalFree(sd);
    return why.isEmpty() ? QString() : why + QDir::toNativeSeparators(dir);
}

} // namespace

namespace HistoryFolder {

QString defaultFolder()
{
    // An administrator's changes are kept where every user can read them, so the window,
    // which runs without elevation, can tell what an elevated undo would do.
    if (process_is_elevated()) {
        if (const QString folder = administratorFolder(); !folder.isEmpty())
            return folder;
    }
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Pinglark/hosts-history");
}

QString administratorsOnlyReason(const QString& dir)
{
    return untrustedReason(dir);
}

QString administratorFolder()
{
    // Asked of the system, not read from %ProgramData%: an elevated run may have inherited
    // its environment from the caller.
    PWSTR data = nullptr;
    if (FAILED(SHGetKnownFolderPath(FOLDERID_ProgramData, KF_FLAG_DEFAULT, nullptr, &data))) {
        CoTaskMemFree(data);
        return {};
    }
    const QString folder = QString::fromWCharArray(data);
    CoTaskMemFree(data);
    if (folder.isEmpty())
        return {};
    return QDir::cleanPath(QDir::fromNativeSeparators(folder) + QStringLiteral("/Pinglark/hosts-history"));
}

QString elevatedFolder()
{
    return {};
}

QString readableAdministratorFolder()
{
    return process_is_elevated() ? QString() : administratorFolder();
}

QString make(const QString& dir)
{
    const QString clean = QDir::cleanPath(QDir(dir).absolutePath());
    if (!process_is_elevated()) {
        if (!QDir().mkpath(clean))
            return QStringLiteral("cannot create the folder: ") + QDir::toNativeSeparators(clean);
        return {};
    }
    // Created for administrators and SYSTEM to change and for users to read; the parent
    // made here too gets the same, so that nobody else can swap the folder. The owner is
    // named, since the token's default owner may be the user rather than Administrators.
    SECURITY_ATTRIBUTES sa{};
    sa.nLength = sizeof sa;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
            L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)", SDDL_REVISION_1,
            &sa.lpSecurityDescriptor, nullptr))
        return errorText(GetLastError(), clean);
    QString why;
    const QString parent = QFileInfo(clean).path();
    const QString above = QFileInfo(parent).path();
    if (above != parent && !QDir().mkpath(above)) {
        LocalFree(sa.lpSecurityDescriptor);
        return QStringLiteral("cannot create the folder: ") + QDir::toNativeSeparators(above);
    }
    for (const QString& part : {parent, clean}) {
        if (!CreateDirectoryW(nativePath(part).c_str(), &sa) && GetLastError() != ERROR_ALREADY_EXISTS) {
            why = QStringLiteral("cannot create the folder: ") + errorText(GetLastError(), part);
            break;
        }
        // What is already there may be a file of that name.
        if (!QFileInfo(part).isDir()) {
            why = QStringLiteral("not a folder: ") + QDir::toNativeSeparators(part);
            break;
        }
        why = untrustedReason(part);
        if (!why.isEmpty())
            break;
    }
    LocalFree(sa.lpSecurityDescriptor);
    return why;
}

QString distrust(const QString& dir)
{
    const QFileInfo info(dir);
    if (!info.isDir() || info.isSymLink() || info.isJunction())
        return QStringLiteral("not a folder: ") + QDir::toNativeSeparators(dir);
    // A user's own folder under the application data is guarded by the access list it
    // inherits there; an administrator's must be one that only administrators can change.
    return process_is_elevated() ? untrustedReason(dir) : QString();
}

bool readVersion(const QString& dir, const QString& name, QByteArray* content)
{
    QFile f(dir + u'/' + name);
    const QFileInfo info(f);
    if (info.isSymLink() || info.isJunction() || !f.open(QIODevice::ReadOnly))
        return false;
    *content = f.readAll();
    return f.error() == QFileDevice::NoError;
}

Lock::Lock(const QString& dir)
{
    // Not ".lock", which earlier versions kept in the folder for good, readable by every
    // user: a user's open handle could keep that one from being taken.
    m_lock = std::make_unique<FileLock>(dir + QStringLiteral("/.history.lock"), HostsLock::waitMs());
    if (m_lock->state() == FileLock::State::Busy)
        m_error = QStringLiteral("another program kept the hosts history in %1 locked for %2 seconds; "
                                 "nothing was written, try again")
                      .arg(QDir::toNativeSeparators(dir))
                      .arg(HostsLock::waitMs() / 1000.0);
    else if (m_lock->state() == FileLock::State::Failed)
        m_error = m_lock->errorText();
}

Lock::~Lock() = default;

QString store(const QString& dir, const QByteArray& content, const QString& name)
{
    // Written under a name of its own, flushed, then renamed into place, so a version that
    // exists is whole.
    QString temp;
    HANDLE h = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 16 && h == INVALID_HANDLE_VALUE; ++attempt) {
        temp = dir + QStringLiteral("/.version-%1")
                         .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        h = CreateFileW(nativePath(temp).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS)
            return errorText(GetLastError(), temp);
    }
    if (h == INVALID_HANDLE_VALUE)
        return errorText(ERROR_FILE_EXISTS, temp);
    const char* p = content.constData();
    qsizetype left = content.size();
    bool ok = true;
    while (ok && left > 0) {
        DWORD written = 0;
        ok = WriteFile(h, p, DWORD(std::min<qsizetype>(left, 1 << 30)), &written, nullptr);
        p += written;
        left -= written;
    }
    ok = ok && FlushFileBuffers(h);
    DWORD error = ok ? 0 : GetLastError();
    CloseHandle(h);
    const QString target = dir + u'/' + name;
    if (ok && !MoveFileExW(nativePath(temp).c_str(), nativePath(target).c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        ok = false;
        error = GetLastError();
    }
    if (!ok) {
        DeleteFileW(nativePath(temp).c_str());
        return errorText(error, target);
    }
    return {};
}

} // namespace HistoryFolder
