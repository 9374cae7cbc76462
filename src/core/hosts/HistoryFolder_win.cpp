#include "hosts/HistoryFolder.h"

#include <QDir>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace HistoryFolder {

QString defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Pinglark/hosts-history");
}

QString elevatedFolder()
{
    return {};
}

QString make(const QString& dir)
{
    if (!QDir().mkpath(dir))
        return QStringLiteral("cannot create the folder: ") + QDir::toNativeSeparators(dir);
    return {};
}

Lock::Lock(const QString&) {}

Lock::~Lock() = default;

QString store(const QString& dir, const QByteArray& content, const QString& name)
{
    QTemporaryFile temp(dir + QStringLiteral("/.version-XXXXXX"));
    if (!temp.open() || temp.write(content) != content.size() || !temp.flush())
        return temp.errorString();
    if (!temp.rename(dir + u'/' + name))
        return temp.errorString();
    temp.setAutoRemove(false);
    return {};
}

} // namespace HistoryFolder
