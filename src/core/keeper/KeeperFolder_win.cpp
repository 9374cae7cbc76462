/*
 * Windows side of the keeper folder: it finds the scheduled keeper's folder next to the
 * administrator's history folder, makes folders through HistoryFolder, and reads and writes single
 * files in them. Each read, make and store first passes distrust, which refuses anything that is
 * not a plain folder and, for the administrators' folder, defers to HistoryFolder on who may
 * change it. read sets its error only for a folder or file that is there but refused; a missing
 * one gives nothing and no error.
 */
#include "keeper/KeeperFolder.h"

#include "hosts/HistoryFolder.h"
#include "util/ProcessElevation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Junctions count as links too, so a folder or file that redirects elsewhere is refused like a
// symlink.
bool isLinkOrJunction(const QFileInfo& info)
{
    return info.isSymLink() || info.isJunction();
}

// The administrators' folder is read by users too: it must be one that only
// administrators can change, whoever reads it.
bool isAdministratorsFolder(const QString& dir)
{
    // The keeper folder is the sibling named keeper of the history folder's own path: for
    // C:/X/history it is C:/X/keeper. Without an administrator history folder, only elevation
    // makes a folder count; paths are compared cleaned and case-insensitively.
    const QString history = HistoryFolder::administratorFolder();
    const QString admin = history.isEmpty()
                              ? QString()
                              : QDir::cleanPath(QFileInfo(history).path() + QStringLiteral("/keeper"));
    return process_is_elevated() ||
           (!admin.isEmpty() && QDir::cleanPath(dir).compare(admin, Qt::CaseInsensitive) == 0);
}

} // namespace

namespace KeeperFolder {

QString defaultScheduled()
{
    // An elevated process uses its own folder; others get the administrators' one, built as
    // isAdministratorsFolder builds it, or an empty path when there is no administrator history.
    if (process_is_elevated())
        return own();
    const QString history = HistoryFolder::administratorFolder();
    if (history.isEmpty())
        return {};
    return QDir::cleanPath(QFileInfo(history).path() + QStringLiteral("/keeper"));
}

QString make(const QString& dir)
{
    // The history's folders are made the same way: for an elevated process, one that
    // administrators change and users read.
    if (const QString why = HistoryFolder::make(dir); !why.isEmpty())
        return why;
    return distrust(dir);
}

QString distrust(const QString& dir)
{
    const QFileInfo info(dir);
    if (!info.isDir() || isLinkOrJunction(info))
        return QStringLiteral("not a folder: ") + QDir::toNativeSeparators(dir);
    // Only the administrators' folder, or any folder when elevated, gets HistoryFolder's check;
    // other folders pass once they are real folders.
    return isAdministratorsFolder(dir) ? HistoryFolder::administratorsOnlyReason(dir) : QString();
}

std::optional<QByteArray> read(const QString& dir, const QString& name, qint64 maxBytes, QString* error)
{
    const QFileInfo folder(dir);
    if (!folder.exists())
        return std::nullopt;
    if (const QString why = distrust(dir); !why.isEmpty()) {
        if (error)
            *error = why;
        return std::nullopt;
    }
    QFile f(dir + u'/' + name);
    const QFileInfo info(f);
    if (!info.exists())
        return std::nullopt;
    QString why;
    if (isLinkOrJunction(info) || !info.isFile())
        why = QStringLiteral("not a regular file: ") + QDir::toNativeSeparators(f.fileName());
    else if (info.size() > maxBytes)
        why = QStringLiteral("the file is larger than %1 bytes: %2")
                  .arg(maxBytes)
                  .arg(QDir::toNativeSeparators(f.fileName()));
    else if (!f.open(QIODevice::ReadOnly))
        why = f.errorString() + QStringLiteral(": ") + QDir::toNativeSeparators(f.fileName());
    if (!why.isEmpty()) {
        if (error)
            *error = why;
        return std::nullopt;
    }
    // Reading one byte beyond the limit catches a file that grew after the size check: with
    // maxBytes 65536, a file now 70000 bytes long yields 65537 bytes and is refused.
    QByteArray content = f.read(maxBytes + 1);
    if (f.error() != QFileDevice::NoError || content.size() > maxBytes) {
        if (error)
            *error =
                QStringLiteral("the file could not be read whole: ") + QDir::toNativeSeparators(f.fileName());
        return std::nullopt;
    }
    return content;
}

QString store(const QString& dir, const QString& name, const QByteArray& content)
{
    if (const QString why = make(dir); !why.isEmpty())
        return why;
    // Written under a name of its own and moved into place; it takes the folder's access list.
    return HistoryFolder::store(dir, content, name);
}

} // namespace KeeperFolder
