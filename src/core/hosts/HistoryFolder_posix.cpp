/*
 * Chooses where the hosts history lives on Unix-like systems and guards it: a per-user folder, a
 * fixed one for root, creation with a private mode, and ownership and mode checks on the folder
 * and on each version read back. Callers make() or distrust() the folder before taking a Lock on
 * it and calling store(), which gives a version its name only once its bytes are flushed.
 */
#include "hosts/HistoryFolder.h"

#include "hosts/HostsLock.h"
#include "util/FileLock.h"
#include "util/UniqueFd.h"
#include "util/WriteAll.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString errnoText(int code, const QString& path)
{
    return qt_error_string(code) + QStringLiteral(": ") + QDir::toNativeSeparators(path);
}

QString rootFolder()
{
    return QStringLiteral("/var/lib/pinglark/hosts-history");
}

} // namespace

namespace HistoryFolder {

QString defaultFolder()
{
#ifdef Q_OS_MACOS
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Pinglark/hosts-history");
#else
    // A process running as root uses one fixed folder, which elevatedFolder() names for everyone
    // else.
    if (::geteuid() == 0)
        return rootFolder();
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // A relative XDG_STATE_HOME is ignored: "state" falls back to the home folder's .local/state.
    if (state.isEmpty() || !QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return QDir::cleanPath(state + QStringLiteral("/pinglark/hosts-history"));
#endif
}

QString elevatedFolder()
{
#ifdef Q_OS_MACOS
    return {};
#else
    // Empty for root, whose default already is that folder.
    return ::geteuid() == 0 ? QString() : rootFolder();
#endif
}

QString readableAdministratorFolder()
{
    return {};
}

// Creates the folder and any missing parents with mode 0700, then checks the folder.
QString make(const QString& dir)
{
    const QByteArray path = QFile::encodeName(QDir::cleanPath(dir));
    // Each prefix ending at a slash, then the whole path, is created in turn: for /a/b, /a at i=2
    // and /a/b at i=4.
    for (qsizetype i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/')
            continue;
        const QByteArray part = path.first(i);
        // An existing part is kept with its mode; only the final folder is judged by distrust(),
        // and new ones get 0700 less the umask.
        if (::mkdir(part.constData(), 0700) != 0 && errno != EEXIST)
            return QStringLiteral("cannot create the folder: ") + errnoText(errno, QFile::decodeName(part));
    }
    return distrust(dir);
}

QString distrust(const QString& dir)
{
    struct stat st
    {
    };
    // lstat does not follow a link, so a link is reported rather than judged by its target.
    if (::lstat(QFile::encodeName(QDir::cleanPath(dir)).constData(), &st) != 0)
        return errnoText(errno, dir);
    if (S_ISLNK(st.st_mode))
        return QStringLiteral("not a folder but a symbolic link: ") + QDir::toNativeSeparators(dir);
    if (!S_ISDIR(st.st_mode))
        return QStringLiteral("not a folder: ") + QDir::toNativeSeparators(dir);
    if (st.st_uid != ::geteuid())
        return QStringLiteral("the folder belongs to another user (uid %1): %2")
            .arg(st.st_uid)
            .arg(QDir::toNativeSeparators(dir));
    // Group or other write bits: mode 0775 is refused and shown as 0775.
    if ((st.st_mode & 022) != 0)
        return QStringLiteral("other users may write to the folder (mode %1), so it may hold versions that "
                              "are not this user's; it was left as it is: %2")
            .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'))
            .arg(QDir::toNativeSeparators(dir));
    return {};
}

bool readVersion(const QString& dir, const QString& name, QByteArray* content)
{
    const QString path = dir + u'/' + name;
    // O_NOFOLLOW refuses a link as the last part, O_NONBLOCK keeps a FIFO from blocking the open,
    // and the checks run on the open descriptor, so the file checked is the file read.
    UniqueFd fd(::open(QFile::encodeName(path).constData(),
                       O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat st
    {
    };
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    QFile f;
    // The descriptor stays owned by fd, which closes it.
    if (!f.open(fd.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return false;
    *content = f.readAll();
    return f.error() == QFileDevice::NoError;
}

Lock::Lock(const QString& dir)
{
    m_lock = std::make_unique<FileLock>(dir + QStringLiteral("/.lock"), HostsLock::waitMs());
    if (m_lock->state() == FileLock::State::Busy)
        m_error = QStringLiteral("another program kept the hosts history in %1 locked for %2 seconds; "
                                 "nothing was written, try again")
                      .arg(QDir::toNativeSeparators(dir))
                      .arg(HostsLock::waitMs() / 1000.0);
    else if (m_lock->state() == FileLock::State::Failed)
        m_error = m_lock->errorText();
}

Lock::~Lock() = default;

QString store(const QString& dir, const QByteArray& content, const QString& name)
{
    // mkostemp writes the chosen name into temp, which rename and unlink below then use.
    QByteArray temp = QFile::encodeName(dir) + "/.version-XXXXXX";
    UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (fd.get() < 0)
        return errnoText(errno, dir);
    const QByteArray target = QFile::encodeName(dir + u'/' + name);
    // mkstemp gives 0600. The content is on disk before the name appears, so a version
    // that exists is whole. The folder itself is not flushed: on journaling file systems
    // the new name is committed before the hosts file's rename that follows, and where
    // it is not, a crash can only lose the version (undo then refuses), never hand undo a
    // wrong one. One flush less halves what keeping a version adds to a write.
    if (!write_all(fd.get(), content) || ::fsync(fd.get()) != 0 ||
        ::rename(temp.constData(), target.constData()) != 0) {
        // errno is saved before unlink can overwrite it.
        const int code = errno;
        ::unlink(temp.constData());
        return errnoText(code, QFile::decodeName(target));
    }
    return {};
}

} // namespace HistoryFolder
