/*
 * Keeps a copy of the hosts file's content from before each edit as numbered version files in one
 * folder. Each file holds a one-line compact JSON header with the hosts path, the time, the change
 * text and the size and SHA-256 of both the before and after content, followed by the raw before
 * bytes. record creates the folder, takes the folder lock, picks the next id and stores the
 * encoded version through a temporary file and a rename. trim drops all but the newest kKept
 * versions, discard removes one, and list decodes them newest first and drops any that fail the
 * checks. On Unix the lock is an flock on the folder; elsewhere it does nothing.
 */
#include "HostsHistory.h"

#include "UniqueFd.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>
#include <optional>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <QTemporaryFile>
#endif

namespace {

// Written into every header; decode refuses any other value, so a change to the layout needs a new
// number.
constexpr int kFormat = 1;
constexpr char kSuffix[] = ".version";

// A function-local static, so the path set by setFolderForTesting lasts across calls; empty means
// no override.
QString& folderOverride()
{
    static QString path;
    return path;
}

QString fileName(int id)
{
    return QString::number(id) + QLatin1String(kSuffix);
}

// The id in a version's file name; 0 for anything else (temporary files, strays).
int idOf(const QString& name)
{
    // One to nine digits with no leading zero, so every id fits in an int: "42.version" gives 42,
    // while "042.version" and the ".version-" temporaries give 0.
    static const QRegularExpression pattern(QStringLiteral("^([1-9][0-9]{0,8})\\.version$"));
    const QRegularExpressionMatch m = pattern.match(name);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

// The ids in the folder, ascending.
QList<int> ids(const QString& dir)
{
    QList<int> out;
    const QStringList names = QDir(dir).entryList(QDir::Files | QDir::Hidden);
    for (const QString& name : names) {
        if (const int id = idOf(name))
            out.append(id);
    }
    // Numeric order puts 10 after 9, which name order would not; record takes last() as the
    // largest id and trim takes the front as the oldest.
    std::sort(out.begin(), out.end());
    return out;
}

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
    // Only the before content is kept whole; the after content is kept only as its size and hash.
    return QJsonDocument(header).toJson(QJsonDocument::Compact) + '\n' + v.before;
}

std::optional<HostsVersion> decode(int id, const QByteArray& data)
{
    // The first line end closes the header, because compact JSON escapes line ends inside strings;
    // the before bytes after it may hold any number of them.
    const qsizetype eol = data.indexOf('\n');
    if (eol < 0)
        return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(data.first(eol));
    if (!doc.isObject())
        return std::nullopt;
    const QJsonObject h = doc.object();
    // The header's id must match the file name, so a version that was copied or renamed to another
    // number is refused.
    if (h.value(QLatin1String("format")).toInt() != kFormat || h.value(QLatin1String("id")).toInt() != id)
        return std::nullopt;
    HostsVersion v;
    v.id = id;
    v.time = QDateTime::fromString(h.value(QLatin1String("time")).toString(), Qt::ISODateWithMs);
    v.change = h.value(QLatin1String("change")).toString();
    v.path = h.value(QLatin1String("path")).toString();
    v.before = data.sliced(eol + 1);
    v.afterSize = qint64(h.value(QLatin1String("after_size")).toDouble(-1));
    // A missing or malformed hash decodes to fewer than 32 bytes and fails the check below.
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

#ifdef Q_OS_UNIX

QString errnoText(int code, const QString& path)
{
    return qt_error_string(code) + QStringLiteral(": ") + QDir::toNativeSeparators(path);
}

// Creates the folder and any missing parents with mode 0700, then checks that it is a
// folder of this user and private to it.
QString makeFolder(const QString& dir)
{
    // Calls mkdir for each prefix that ends before a slash and then for the whole path; for "/a/b"
    // that is "/", "/a" and "/a/b". EEXIST is accepted, and parents that already exist keep their
    // modes.
    const QByteArray path = QFile::encodeName(QDir::cleanPath(dir));
    for (qsizetype i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/')
            continue;
        const QByteArray part = path.first(i);
        if (::mkdir(part.constData(), 0700) != 0 && errno != EEXIST)
            return QStringLiteral("cannot create the folder: ") + errnoText(errno, QFile::decodeName(part));
    }
    struct stat st
    {
    };
    // lstat does not follow a symbolic link, so a link at the folder's path fails the folder
    // check.
    if (::lstat(path.constData(), &st) != 0)
        return errnoText(errno, dir);
    if (!S_ISDIR(st.st_mode))
        return QStringLiteral("not a folder: ") + QDir::toNativeSeparators(dir);
    if (st.st_uid != ::geteuid())
        return QStringLiteral("the folder belongs to another user: ") + QDir::toNativeSeparators(dir);
    // chmod runs only when group or other bits are set.
    if ((st.st_mode & 077) != 0 && ::chmod(path.constData(), 0700) != 0)
        return errnoText(errno, dir);
    return {};
}

// The folder, open and locked against other processes that keep or trim versions.
class LockedFolder
{
public:
    // O_DIRECTORY makes the open fail when the path is not a folder. The flock belongs to the
    // descriptor held in m_fd.
    explicit LockedFolder(const QString& dir)
        : m_fd(::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        if (m_fd.get() < 0) {
            m_error = errnoText(errno, dir);
            return;
        }
        // Blocks until any other holder releases the lock, and retries when a signal interrupts
        // the wait.
        while (::flock(m_fd.get(), LOCK_EX) != 0) {
            if (errno != EINTR) {
                m_error = errnoText(errno, dir);
                return;
            }
        }
    }
    const QString& error() const { return m_error; }

private:
    UniqueFd m_fd;
    QString m_error;
};

// write may take fewer bytes than asked, so it is called until everything is written; EINTR is
// retried.
bool writeAll(int fd, const QByteArray& data)
{
    const char* p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

QString store(const QString& dir, const QByteArray& content, int id)
{
    // mkostemp replaces the X's in place, so temp then holds the real name that rename and unlink
    // use.
    QByteArray temp = QFile::encodeName(dir) + "/.version-XXXXXX";
    UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (fd.get() < 0)
        return errnoText(errno, dir);
    const QByteArray target = QFile::encodeName(dir + u'/' + fileName(id));
    // mkstemp gives 0600. The content is on disk before the name appears, so a version
    // that exists is whole. The folder itself is not flushed: on journaling file systems
    // the new name is committed before the hosts file's rename that follows, and where
    // it is not, a crash can only lose the version (undo then refuses), never hand undo a
    // wrong one. One flush less halves what keeping a version adds to a write.
    if (!writeAll(fd.get(), content) || ::fsync(fd.get()) != 0 ||
        ::rename(temp.constData(), target.constData()) != 0) {
        // errno is saved before unlink, which can overwrite it.
        const int code = errno;
        ::unlink(temp.constData());
        return errnoText(code, QFile::decodeName(target));
    }
    return {};
}

#else

// Creates the folder, but does not check its owner or mode.
QString makeFolder(const QString& dir)
{
    if (!QDir().mkpath(dir))
        return QStringLiteral("cannot create the folder: ") + QDir::toNativeSeparators(dir);
    return {};
}

// Does no locking, so error() is always empty and the callers' lock checks never fail here.
class LockedFolder
{
public:
    explicit LockedFolder(const QString&) {}
    QString error() const { return {}; }
};

QString store(const QString& dir, const QByteArray& content, int id)
{
    QTemporaryFile temp(dir + QStringLiteral("/.version-XXXXXX"));
    if (!temp.open() || temp.write(content) != content.size() || !temp.flush())
        return temp.errorString();
    // Auto-removal is turned off only after the rename succeeds, so a failed store leaves no
    // temporary file behind.
    if (!temp.rename(dir + u'/' + fileName(id)))
        return temp.errorString();
    temp.setAutoRemove(false);
    return {};
}

#endif

} // namespace

namespace HostsHistory {

// The first match wins: the test override; the environment variable, with a relative value
// resolved against the current folder; on Unix other than macOS, a system folder for root, else
// XDG_STATE_HOME when it is absolute or ~/.local/state; elsewhere, the generic data location.
QString folder()
{
    if (!folderOverride().isEmpty())
        return folderOverride();
    const QString set = qEnvironmentVariable("PINGLARK_HOSTS_HISTORY");
    if (!set.isEmpty())
        return QDir::cleanPath(QDir::current().absoluteFilePath(set));
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    if (::geteuid() == 0)
        return QStringLiteral("/var/lib/pinglark/hosts-history");
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || !QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return QDir::cleanPath(state + QStringLiteral("/pinglark/hosts-history"));
#else
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Pinglark/hosts-history");
#endif
}

void setFolderForTesting(const QString& path)
{
    folderOverride() = path;
}

// An absolute, cleaned path; symbolic links are not resolved, so two spellings through a link give
// different keys.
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
    if (QString why = makeFolder(dir); !why.isEmpty()) {
        r.error = why;
        return r;
    }
    // On Unix the lock is held until return, covering both the choice of id and the store, so two
    // writers cannot take the same number.
    const LockedFolder lock(dir);
    if (!lock.error().isEmpty()) {
        r.error = lock.error();
        return r;
    }
    const QList<int> existing = ids(dir);
    HostsVersion v;
    // The next id is one past the largest, not the count: with 3 and 7 present it is 8. Numbers
    // removed by trim are not reused while any version remains.
    v.id = existing.isEmpty() ? 1 : existing.last() + 1;
    v.time = QDateTime::currentDateTimeUtc();
    v.change = change;
    v.path = hostsKey(hostsPath);
    v.before = before;
    if (QString why = store(dir, encode(v, after), v.id); !why.isEmpty()) {
        r.error = why;
        return r;
    }
    r.id = v.id;
    return r;
}

// Removal is tried even when the lock failed; the result is QFile::remove's.
bool discard(int id)
{
    const QString dir = folder();
    const LockedFolder lock(dir);
    return QFile::remove(dir + u'/' + fileName(id));
}

void trim()
{
    const QString dir = folder();
    const LockedFolder lock(dir);
    if (!lock.error().isEmpty())
        return;
    const QList<int> all = ids(dir);
    // Removes the oldest size-minus-kKept versions. With kKept or fewer present, nothing is
    // removed.
    for (qsizetype i = 0; i + kKept < all.size(); ++i)
        QFile::remove(dir + u'/' + fileName(all[i]));
    // Versions are only ever written under the lock held here, so a temporary file seen
    // now was left by a writer that was killed.
    const QStringList temps =
        QDir(dir).entryList({QStringLiteral(".version-*")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : temps)
        QFile::remove(dir + u'/' + name);
}

// A missing folder is not an error and gives an empty listing. An empty hostsPath lists versions
// for every path. Files that cannot be opened or fail decode are skipped silently, and no lock is
// taken.
Listing list(const QString& hostsPath)
{
    Listing out;
    const QString dir = folder();
    const QFileInfo info(dir);
    if (!info.exists())
        return out;
    if (!info.isDir() || !info.isReadable()) {
        out.error = QStringLiteral("cannot read the history folder: ") + QDir::toNativeSeparators(dir);
        return out;
    }
    const QString key = hostsPath.isEmpty() ? QString() : hostsKey(hostsPath);
    const QList<int> all = ids(dir);
    for (auto it = all.crbegin(); it != all.crend(); ++it) {
        QFile f(dir + u'/' + fileName(*it));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        std::optional<HostsVersion> v = decode(*it, f.readAll());
        if (v && (key.isEmpty() || v->path == key))
            out.versions.append(std::move(*v));
    }
    return out;
}

} // namespace HostsHistory
