#include "hosts/HostsLock.h"

#include "hosts/HostsFileIo.h"
#include "hosts/HostsHistory.h"
#include "util/FileLock.h"

#include <QDeadlineTimer>
#include <QDir>

#include <cerrno>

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
    const QDeadlineTimer deadline(waitMs());
    while (true) {
        QString target;
        if (const HostsIo::OsError e = HostsIo::resolve(hostsPath, &target)) {
            m_result = failure(e);
            return;
        }
        // Only a process that may write the file goes on to its lock.
        QString identity;
        {
            HostsIo::Target file;
            if (const HostsIo::OsError e = file.open(target)) {
                m_result = failure(e);
                m_writeRefused = e.permission || e.code == EROFS;
                return;
            }
            identity = file.identity();
        }
        // In the history folder, which every change needs anyway: root's writers (sudo, the
        // administrator helper, the repin service) share /var/lib/pinglark/hosts-history,
        // which only root can open.
        QString folder;
        if (const QString why = HostsHistory::makeLockFolder(&folder); !why.isEmpty()) {
            m_result.status = HostsResult::Status::Failed;
            m_result.detail = why;
            return;
        }
        auto lock = std::make_unique<FileLock>(folder + u'/' + identity + QStringLiteral(".lock"),
                                               int(std::max<qint64>(0, deadline.remainingTime())));
        if (lock->state() == FileLock::State::Busy) {
            m_result = busy(target);
            return;
        }
        if (lock->state() == FileLock::State::Failed) {
            m_result.status = HostsResult::Status::Failed;
            m_result.detail = QStringLiteral("the writers' lock of the hosts file %1 cannot be taken: %2")
                                  .arg(QDir::toNativeSeparators(target), lock->errorText());
            return;
        }
        // While this writer waited, another may have renamed a new file over the old one:
        // the lock of the old file guards nothing any more.
        QString now;
        QString id;
        if (!HostsIo::resolve(hostsPath, &now) && now == target && !HostsIo::identityOf(target, &id) &&
            id == identity) {
            m_lock = std::move(lock);
            return;
        }
        if (deadline.hasExpired()) {
            m_result = busy(target);
            return;
        }
    }
}
