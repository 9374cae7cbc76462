/*
 * Keeps each earlier text of a hosts file as a numbered file in a history folder, and reads those
 * files back. record() takes the folder lock, picks the id after the highest one present, and
 * stores a one-line JSON header followed by the text before the change. list() and listFolder()
 * walk the ids newest first and keep only versions whose header, size and hash still match their
 * bytes. trim() and discard() delete files under the same lock. The two test overrides, held in
 * function-local statics, take precedence in folder() and administratorHistory().
 */
#include "hosts/HostsHistory.h"

#include "hosts/HistoryFolder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <limits>
#include <optional>

namespace {

constexpr int kFormat = 1;
constexpr char kSuffix[] = ".version";

// An empty string means no override, so folder() falls through to the environment and the default.
QString& folderOverride()
{
    static QString path;
    return path;
}

// An empty optional means no override, so administratorHistory() asks the system.
std::optional<HostsHistory::AdministratorHistory>& administratorOverride()
{
    static std::optional<HostsHistory::AdministratorHistory> where;
    return where;
}

QString fileName(qint64 id)
{
    return QString::number(id) + QLatin1String(kSuffix);
}

// The id in a version's file name; 0 for anything else (temporary files, strays, numbers
// beyond 64 bits).
qint64 idOf(const QString& name)
{
    // The leading [1-9] rules out leading zeros, so each id has exactly one file name
    // ("007.version" gives 0). Nineteen digits can still exceed the qint64 maximum; toLongLong
    // then sets ok to false and the name gives 0.
    static const QRegularExpression pattern(QStringLiteral("^([1-9][0-9]{0,18})\\.version$"));
    const QRegularExpressionMatch m = pattern.match(name);
    bool ok = false;
    const qint64 id = m.hasMatch() ? m.captured(1).toLongLong(&ok) : 0;
    return ok ? id : 0;
}

// The ids in the folder, ascending.
QList<qint64> ids(const QString& dir)
{
    QList<qint64> out;
    // Hidden and system files are listed too, so a version with such an attribute is still
    // counted; idOf then drops every name that is not an id.
    const QStringList names = QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        if (const qint64 id = idOf(name))
            out.append(id);
    }
    // Ascending order lets record() read last() as the highest id and trim() delete from the
    // front.
    std::sort(out.begin(), out.end());
    return out;
}

// Compact JSON puts no raw newline inside the header, so the first '\n' in the file always ends
// it. Everything after it is the before text, byte for byte; the after text is kept only as its
// size and hash.
QByteArray encode(const HostsVersion& v, const QByteArray& after)
{
    QJsonObject header;
    header[QLatin1String("format")] = kFormat;
    header[QLatin1String("id")] = v.id;
    header[QLatin1String("time")] = v.time.toString(Qt::ISODateWithMs);
    header[QLatin1String("change")] = v.change;
    header[QLatin1String("path")] = v.path;
    header[QLatin1String("before_size")] = double(v.before.size());
    header[QLatin1String("before_sha256")] = QString::fromLatin1(HostsHistory::sha256(v.before).toHex());
    header[QLatin1String("after_size")] = double(after.size());
    header[QLatin1String("after_sha256")] = QString::fromLatin1(HostsHistory::sha256(after).toHex());
    return QJsonDocument(header).toJson(QJsonDocument::Compact) + '\n' + v.before;
}

std::optional<HostsVersion> decode(qint64 id, const QByteArray& data)
{
    // Only the first newline counts, because the before text may contain newlines of its own.
    const qsizetype eol = data.indexOf('\n');
    if (eol < 0)
        return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(data.first(eol));
    if (!doc.isObject())
        return std::nullopt;
    const QJsonObject h = doc.object();
    // The id in the header must equal the one in the file name, so a version file renamed to
    // another number is rejected.
    if (h.value(QLatin1String("format")).toInt() != kFormat || h.value(QLatin1String("id")).toInteger() != id)
        return std::nullopt;
    HostsVersion v;
    v.id = id;
    v.time = QDateTime::fromString(h.value(QLatin1String("time")).toString(), Qt::ISODateWithMs);
    v.change = h.value(QLatin1String("change")).toString();
    v.path = h.value(QLatin1String("path")).toString();
    v.before = data.sliced(eol + 1);
    v.afterSize = qint64(h.value(QLatin1String("after_size")).toDouble(-1));
    v.afterSha256 = QByteArray::fromHex(h.value(QLatin1String("after_sha256")).toString().toLatin1());
    const QByteArray beforeSha =
        QByteArray::fromHex(h.value(QLatin1String("before_sha256")).toString().toLatin1());
    // A version that was cut short or changed must never be written back.
    if (!v.time.isValid() || v.path.isEmpty() || v.afterSize < 0 || v.afterSha256.size() != 32 ||
        qint64(h.value(QLatin1String("before_size")).toDouble(-1)) != v.before.size() ||
        beforeSha != HostsHistory::sha256(v.before))
        return std::nullopt;
    return v;
}

} // namespace

namespace HostsHistory {

// Precedence: test override, then the environment variable resolved against the current directory
// (a relative "h" becomes "<cwd>/h"), then the platform default.
QString folder()
{
    if (!folderOverride().isEmpty())
        return folderOverride();
    const QString set = qEnvironmentVariable("PINGLARK_HOSTS_HISTORY");
    if (!set.isEmpty())
        return QDir::cleanPath(QDir::current().absoluteFilePath(set));
    return HistoryFolder::defaultFolder();
}

void setFolderForTesting(const QString& path)
{
    folderOverride() = path;
}

QString elevatedFolder()
{
    return HistoryFolder::elevatedFolder();
}

// Makes the path absolute and removes "." and ".." parts, so "etc/../hosts" seen from "/x" gives
// "/x/hosts". Links are not resolved, so two names of one file give two keys.
QString hostsKey(const QString& hostsPath)
{
    return QDir::cleanPath(QFileInfo(hostsPath).absoluteFilePath());
}

QByteArray sha256(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

Recorded record(const QString& hostsPath, const QString& change, const QByteArray& before,
                const QByteArray& after)
{
    Recorded r;
    const QString dir = folder();
    if (QString why = HistoryFolder::make(dir); !why.isEmpty()) {
        r.error = why;
        return r;
    }
    // The lock is held until return, so two writers cannot pick the same next id between listing
    // and storing.
    const HistoryFolder::Lock lock(dir);
    if (!lock.error().isEmpty()) {
        r.error = lock.error();
        return r;
    }
    const QList<qint64> existing = ids(dir);
    // Adding one to the qint64 maximum would overflow, so recording is refused there.
    if (!existing.isEmpty() && existing.last() == std::numeric_limits<qint64>::max()) {
        r.error = QStringLiteral("version numbers are used up");
        return r;
    }
    HostsVersion v;
    // Ids continue from the highest present: with 4, 7 and 9 on disk the new version is 10.
    // Numbers removed by trim() are never reused.
    v.id = existing.isEmpty() ? 1 : existing.last() + 1;
    v.time = QDateTime::currentDateTimeUtc();
    v.change = change;
    v.path = hostsKey(hostsPath);
    v.before = before;
    // On failure r.id stays 0, so the returned Recorded is not ok().
    if (QString why = HistoryFolder::store(dir, encode(v, after), fileName(v.id)); !why.isEmpty()) {
        r.error = why;
        return r;
    }
    r.id = v.id;
    return r;
}

QString notKeptText(const QString& reason)
{
    return QStringLiteral("the hosts file was not changed, because its current text could not be kept as a "
                          "version in %1 (%2)")
        .arg(QDir::toNativeSeparators(folder()), reason);
}

// The history folder is made first because "locks" lives inside it. lockFolder is written only
// once the parent exists, and stays unchanged when that step fails.
QString makeLockFolder(QString* lockFolder)
{
    const QString dir = folder();
    if (const QString why = HistoryFolder::make(dir); !why.isEmpty())
        return notKeptText(why);
    *lockFolder = dir + QStringLiteral("/locks");
    if (const QString why = HistoryFolder::make(*lockFolder); !why.isEmpty())
        return QStringLiteral(
                   "the hosts file was not changed, because the writers' lock could not be kept in "
                   "%1 (%2)")
            .arg(QDir::toNativeSeparators(*lockFolder), why);
    return {};
}

bool discard(qint64 id)
{
    const QString dir = folder();
    // Removal runs under the folder lock, so it does not interleave with a record() or trim() in
    // progress. The result says whether a file was removed.
    const HistoryFolder::Lock lock(dir);
    return QFile::remove(dir + u'/' + fileName(id));
}

void trim()
{
    const QString dir = folder();
    const HistoryFolder::Lock lock(dir);
    if (!lock.error().isEmpty())
        return;
    const QList<qint64> all = ids(dir);
    // Removes from the oldest end until kKept remain: with 23 ids, i runs from 0 to 2 and the
    // three lowest go.
    for (qsizetype i = 0; i + kKept < all.size(); ++i)
        QFile::remove(dir + u'/' + fileName(all[i]));
    // Versions are only ever written under the lock held here, so a temporary file seen
    // now was left by a writer that was killed.
    const QStringList temps =
        QDir(dir).entryList({QStringLiteral(".version-*")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : temps)
        QFile::remove(dir + u'/' + name);
}

// A non-empty elevated folder means only the helper can read the administrator's versions.
// Otherwise a readable administrator folder is used only when it differs from this process's own
// folder. With neither, the default Own says folder() already holds them.
AdministratorHistory administratorHistory()
{
    if (administratorOverride())
        return *administratorOverride();
    if (const QString root = HistoryFolder::elevatedFolder(); !root.isEmpty())
        return {AdministratorHistory::Where::Helper, root};
    const QString readable = HistoryFolder::readableAdministratorFolder();
    if (!readable.isEmpty() && QDir::cleanPath(readable) != QDir::cleanPath(folder()))
        return {AdministratorHistory::Where::Readable, readable};
    return {};
}

void setAdministratorHistoryForTesting(const std::optional<AdministratorHistory>& where)
{
    administratorOverride() = where;
}

Listing list(const QString& hostsPath)
{
    return listFolder(folder(), hostsPath);
}

Listing listFolder(const QString& dir, const QString& hostsPath)
{
    Listing out;
    const QFileInfo info(dir);
    // A dangling symbolic link reports exists() false, so isSymLink() is checked too. That lets
    // distrust() refuse it instead of it passing as an empty history.
    if (!info.exists() && !info.isSymLink())
        return out;
    if (const QString why = HistoryFolder::distrust(dir); !why.isEmpty()) {
        out.error = QStringLiteral("the history folder is not used: ") + why;
        return out;
    }
    if (!info.isReadable()) {
        out.error = QStringLiteral("cannot read the history folder: ") + QDir::toNativeSeparators(dir);
        return out;
    }
    // An empty hostsPath leaves the key empty, which matches every version below.
    const QString key = hostsPath.isEmpty() ? QString() : hostsKey(hostsPath);
    const QList<qint64> all = ids(dir);
    // Walking the ids backwards gives the newest-first order that Listing promises.
    for (auto it = all.crbegin(); it != all.crend(); ++it) {
        QByteArray data;
        // A file that cannot be read, or is refused, is skipped without failing the whole listing.
        if (!HistoryFolder::readVersion(dir, fileName(*it), &data))
            continue;
        std::optional<HostsVersion> v = decode(*it, data);
        if (v && (key.isEmpty() || v->path == key))
            out.versions.append(std::move(*v));
    }
    return out;
}

} // namespace HostsHistory
