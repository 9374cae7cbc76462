/*
 * Holds the wait used by every HostsLock and builds the refusal a writer gets when that wait runs
 * out. The test override is atomic, so setting it on one thread while another reads it is well
 * defined.
 */
#include "hosts/HostsLock.h"

#include "util/FileLock.h"

#include <QDir>

#include <atomic>

namespace {

std::atomic<int>& waitOverride()
{
    static std::atomic<int> ms{-1};
    return ms;
}

} // namespace

HostsLock::~HostsLock() = default;

void HostsLock::setWaitForTesting(int ms)
{
    waitOverride() = ms;
}

int HostsLock::waitMs()
{
    const int ms = waitOverride();
    // Any negative value, the initial -1 included, means no override; 0 means no wait at all.
    return ms < 0 ? kWaitMs : ms;
}

HostsResult HostsLock::busy(const QString& target)
{
    HostsResult r;
    r.status = HostsResult::Status::Failed;
    r.detail = QStringLiteral("another program kept the hosts file %1 locked for %2 seconds; nothing was "
                              "written, try again")
                   .arg(QDir::toNativeSeparators(target))
                   .arg(waitMs() / 1000.0);
    return r;
}
