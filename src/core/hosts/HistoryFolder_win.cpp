#include "hosts/HistoryFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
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

// Windows folders are guarded by their access lists, which the folder under the user's
// application data inherits; the POSIX owner and mode rules have no counterpart here.
QString distrust(const QString& dir)
{
    if (!QFileInfo(dir).isDir() || QFileInfo(dir).isSymLink())
        return QStringLiteral("not a folder: ") + QDir::toNativeSeparators(dir);
    return {};
}

bool readVersion(const QString& dir, const QString& name, QByteArray* content)
{
    QFile f(dir + u'/' + name);
    if (QFileInfo(f).isSymLink() || !f.open(QIODevice::ReadOnly))
        return false;
    *content = f.readAll();
    return f.error() == QFileDevice::NoError;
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
