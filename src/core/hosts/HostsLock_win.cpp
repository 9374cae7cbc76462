#include "hosts/HostsLock.h"

#include "hosts/HostsFileIo.h"

#include <QCryptographicHash>
#include <QDir>

#include <windows.h>

#include <sddl.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

// A folder cannot be locked on Windows, and no file beside the hosts file may be created by
// a user without administrator rights; a named mutex of the whole machine stands for the
// file instead. Its name comes from the file's full path, compared as Windows compares
// paths (without regard to case), and every user may wait for it and hold it, since a
// writer without rights and one elevated through UAC must see the same lock.

namespace {

// A mutex belongs to a thread, which may take it again: the writers of one process are kept
// apart here, as two opens of one file are on Linux: the key of every lock taken or being
// taken in this process.
std::mutex heldGuard;
std::condition_variable heldChanged;
std::map<const HostsLock*, QByteArray> heldKeys;

bool isHeld(const QByteArray& key)
{
    for (const auto& [lock, k] : heldKeys) {
        if (k == key)
            return true;
    }
    return false;
}

QString lockedText(const QString& target, int waitMs)
{
    return QStringLiteral("another program kept the hosts file %1 locked for %2 seconds; nothing was "
                          "written, try again")
        .arg(QDir::toNativeSeparators(target))
        .arg(waitMs / 1000.0);
}

} // namespace

HostsLock::HostsLock(const QString& hostsPath)
{
    QString target;
    if (const HostsIo::OsError e = HostsIo::resolve(hostsPath, &target)) {
        m_result.status = e.permission ? HostsResult::Status::PermissionDenied : HostsResult::Status::Failed;
        m_result.detail = e.text;
        return;
    }
    const QByteArray key =
        QCryptographicHash::hash(QDir::toNativeSeparators(QDir::cleanPath(target)).toLower().toUtf8(),
                                 QCryptographicHash::Sha256)
            .toHex()
            .left(32);
    const std::wstring name = L"Global\\Pinglark-hosts-" + QString::fromLatin1(key).toStdWString();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs());
    {
        std::unique_lock guard(heldGuard);
        if (!heldChanged.wait_until(guard, deadline, [&] { return !isHeld(key); })) {
            m_result.status = HostsResult::Status::Failed;
            m_result.detail = lockedText(target, waitMs());
            return;
        }
        heldKeys.emplace(this, key);
    }
    const auto unreserve = [&] {
        const std::lock_guard guard(heldGuard);
        heldKeys.erase(this);
        heldChanged.notify_all();
    };

    SECURITY_ATTRIBUTES sa{};
    sa.nLength = sizeof sa;
    // Synchronize and modify-state for authenticated users; full access for administrators
    // and the system.
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;;0x100001;;;AU)(A;;GA;;;BA)(A;;GA;;;SY)",
                                                              SDDL_REVISION_1, &sa.lpSecurityDescriptor,
                                                              nullptr))
        sa.lpSecurityDescriptor = nullptr;
    HANDLE mutex = CreateMutexW(sa.lpSecurityDescriptor ? &sa : nullptr, FALSE, name.c_str());
    if (!mutex && GetLastError() == ERROR_ACCESS_DENIED)
        mutex = OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, name.c_str());
    const DWORD createError = GetLastError();
    if (sa.lpSecurityDescriptor)
        LocalFree(sa.lpSecurityDescriptor);
    if (!mutex) {
        unreserve();
        m_result.status = HostsResult::Status::Failed;
        m_result.detail = qt_error_string(int(createError)) + QStringLiteral(": ") +
                          QDir::toNativeSeparators(target);
        return;
    }
    // An abandoned mutex is held now: its last holder ended without letting go, and the
    // writer's own steps leave the file whole whatever moment that happened at.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    const DWORD waited = WaitForSingleObject(mutex, DWORD(std::max<qint64>(0, left.count())));
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        const DWORD error = waited == WAIT_FAILED ? GetLastError() : 0;
        CloseHandle(mutex);
        unreserve();
        m_result.status = HostsResult::Status::Failed;
        m_result.detail = error != 0 ? qt_error_string(int(error)) + QStringLiteral(": ") +
                                           QDir::toNativeSeparators(target)
                                     : lockedText(target, waitMs());
        return;
    }
    m_handle = reinterpret_cast<std::intptr_t>(mutex);
}

HostsLock::~HostsLock()
{
    if (m_handle == -1)
        return;
    const auto mutex = reinterpret_cast<HANDLE>(m_handle);
    ReleaseMutex(mutex);
    CloseHandle(mutex);
    const std::lock_guard guard(heldGuard);
    heldKeys.erase(this);
    heldChanged.notify_all();
}
