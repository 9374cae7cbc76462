#include "hosts/HostsLock.h"

#include "hosts/HostsFileIo.h"
#include "util/FileLock.h"

#include <QDir>

#include <windows.h>

// A lock file beside the hosts file, not a named object: a name in the object namespace can
// be made first by any user, who would then hold every writer off; the folder of the
// system's hosts file lets only administrators create files. The lock is per name, which a
// rename keeps: a writer that waited while another replaced the file locks the new one.

namespace {

HostsResult failure(const HostsIo::OsError& e)
{
    HostsResult r;
    r.status = e.permission ? HostsResult::Status::PermissionDenied : HostsResult::Status::Failed;
    r.detail = e.text;
    return r;
}

} // namespace

HostsLock::HostsLock(const QString& hostsPath)
{
    QString target;
    if (const HostsIo::OsError e = HostsIo::resolve(hostsPath, &target)) {
        m_result = failure(e);
        return;
    }
    // Only a process that may write the file goes on to its lock. It is not kept open
    // meanwhile: the writer that holds the lock may be replacing it.
    int links = 0;
    {
        HostsIo::Target file;
        if (const HostsIo::OsError e = file.open(target)) {
            m_result = failure(e);
            m_writeRefused = e.permission || e.code == ERROR_WRITE_PROTECT;
            return;
        }
        links = file.linkCount();
    }
    // Writers given other names of the file would lock other files.
    if (links > 1) {
        m_result.status = HostsResult::Status::Failed;
        m_result.detail = QStringLiteral("the file has %1 names (hard links), and writers through different "
                                         "names could not take turns; it was left as it is. Remove the "
                                         "other names and try again: %2")
                              .arg(links)
                              .arg(QDir::toNativeSeparators(target));
        return;
    }
    auto lock = std::make_unique<FileLock>(target + QStringLiteral(".pinglark-lock"), waitMs());
    switch (lock->state()) {
    case FileLock::State::Held:
        m_lock = std::move(lock);
        return;
    case FileLock::State::Busy:
        m_result = busy(target);
        return;
    case FileLock::State::Failed:
        break;
    }
    // The file may be writable for a user who may not create files in its folder: such a
    // user changes it as administrator, as everyone changes the system's hosts file.
    m_result.status =
        lock->permission() ? HostsResult::Status::PermissionDenied : HostsResult::Status::Failed;
    m_result.detail = QStringLiteral("the writers' lock beside the hosts file cannot be made, so the file is "
                                     "not changed without administrator rights (%1)")
                          .arg(lock->errorText());
    m_writeRefused = lock->permission();
}
