/*
 * Resolves the keeper's own and scheduled folders; tests may replace either through a process-wide
 * override, and an empty override falls back to the default.
 */
#include "keeper/KeeperFolder.h"

#include "hosts/HostsHistory.h"

#include <QDir>
#include <QFileInfo>

namespace {

QString& ownOverride()
{
    static QString dir;
    return dir;
}

QString& scheduledOverride()
{
    static QString dir;
    return dir;
}

} // namespace

namespace KeeperFolder {

QString own()
{
    if (!ownOverride().isEmpty())
        return ownOverride();
    // path() gives the history folder's parent, so keeper sits beside it.
    return QDir::cleanPath(QFileInfo(HostsHistory::folder()).path() + QStringLiteral("/keeper"));
}

QString scheduled()
{
    if (!scheduledOverride().isEmpty())
        return scheduledOverride();
    return defaultScheduled();
}

void setOwnForTesting(const QString& dir)
{
    ownOverride() = dir;
}

void setScheduledForTesting(const QString& dir)
{
    scheduledOverride() = dir;
}

} // namespace KeeperFolder
