#include "hosts/HostsLock.h"

#include "hosts/HostsFileIo.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

HostsResult failure(int code, const QString& path)
{
    HostsResult r;
    r.status =
        code == EACCES || code == EPERM ? HostsResult::Status::PermissionDenied : HostsResult::Status::Failed;
    r.detail = qt_error_string(code) + QStringLiteral(": ") + QDir::toNativeSeparators(path);
    return r;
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
    // The folder, not the file: a rename replaces the file, and a waiter holding the old
    // one would lock nothing. Opening a folder for reading works on a read-only mount.
    const QString folder = QFileInfo(target).path();
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        m_result = failure(errno, folder);
        return;
    }
    const QDeadlineTimer deadline(waitMs());
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int code = errno;
        if (code == EINTR)
            continue;
        if (code != EWOULDBLOCK || deadline.hasExpired()) {
            ::close(fd);
            if (code != EWOULDBLOCK) {
                m_result = failure(code, folder);
                return;
            }
            m_result.status = HostsResult::Status::Failed;
            m_result.detail =
                QStringLiteral("another program kept the hosts file %1 locked for %2 seconds (its lock is on "
                               "the folder %3); nothing was written, try again")
                    .arg(QDir::toNativeSeparators(target))
                    .arg(waitMs() / 1000.0)
                    .arg(QDir::toNativeSeparators(folder));
            return;
        }
        // Writers hold the lock for a few milliseconds: a short poll keeps the wait fair
        // enough without a thread of its own.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    m_handle = fd;
}

HostsLock::~HostsLock()
{
    if (m_handle >= 0)
        ::close(int(m_handle));
}
