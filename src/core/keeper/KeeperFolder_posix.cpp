/*
 * Applies the keeper folder rules on POSIX. make() creates each missing component of a path with a
 * mode chosen by whether the process runs as root, then checks the result with distrust(), which
 * uses lstat to require a real directory owned by this user or root that neither group nor others
 * may write. read() runs distrust(), opens the file without following links and checks type, owner
 * and size on the open descriptor before reading. store() writes a temporary file in the same
 * folder, sets its mode, syncs it and renames it over the target.
 */
#include "keeper/KeeperFolder.h"

#include "util/UniqueFd.h"
#include "util/WriteAll.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kRootFolder = QStringLiteral("/var/lib/pinglark/keeper");

QString errnoText(int code, const QString& path)
{
    return qt_error_string(code) + QStringLiteral(": ") + QDir::toNativeSeparators(path);
}

QByteArray encoded(const QString& path)
{
    // cleanPath removes doubled and trailing slashes, so make()'s walk over the components sees
    // one spelling.
    return QFile::encodeName(QDir::cleanPath(path));
}

// Root's folder is for every user to read: the window shows the scheduled keeper's record
// without a prompt. A user's stays private.
mode_t folderMode()
{
    return ::geteuid() == 0 ? 0755 : 0700;
}

} // namespace

namespace KeeperFolder {

QString defaultScheduled()
{
    // Root's own folder is the scheduled keeper's (its history's default aside).
    return ::geteuid() == 0 ? own() : kRootFolder;
}

QString make(const QString& dir)
{
    const QByteArray path = encoded(dir);
    const mode_t mode = folderMode();
    // Visits each prefix that ends before a slash, then the whole path; e.g. "/a/b" gives "/a"
    // then "/a/b", and starting at 1 skips the empty prefix before the leading slash.
    for (qsizetype i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/')
            continue;
        const QByteArray part = path.first(i);
        // Components that already exist (EEXIST) keep their mode; only folders made here get the
        // chosen one.
        if (::mkdir(part.constData(), mode) == 0) {
            // The umask (the service's is 0077) must not take the readers' bits away.
            if (::chmod(part.constData(), mode) != 0)
                return errnoText(errno, QFile::decodeName(part));
        } else if (errno != EEXIST) {
            return QStringLiteral("cannot create the folder: ") + errnoText(errno, QFile::decodeName(part));
        }
    }
    if (::geteuid() == 0 && QDir::cleanPath(dir) == kRootFolder) {
        // Root's state folder may have been made private by an older version, or by the
        // history made before it; users need to pass through it to the record. The
        // history inside keeps its own mode.
        const QByteArray parent = encoded(QFileInfo(QDir::cleanPath(dir)).path());
        struct stat st
        {
        };
        // Adds read and search for group and others only to a root-owned folder that lacks them
        // and that nobody else may write, e.g. 0700 becomes 0755; anything else is left as it is.
        if (::lstat(parent.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == 0 &&
            (st.st_mode & 0055) != 0055 && (st.st_mode & 022) == 0)
            ::chmod(parent.constData(), (st.st_mode & 07777) | 0055);
    }
    // The final folder is checked even after creating it, since it may have existed already with
    // another owner or mode.
    return distrust(dir);
}

QString distrust(const QString& dir)
{
    struct stat st
    {
    };
    // lstat rather than stat, so a link is seen as a link instead of as its target.
    if (::lstat(encoded(dir).constData(), &st) != 0)
        return errnoText(errno, dir);
    if (S_ISLNK(st.st_mode))
        return QStringLiteral("not a folder but a symbolic link: ") + QDir::toNativeSeparators(dir);
    if (!S_ISDIR(st.st_mode))
        return QStringLiteral("not a folder: ") + QDir::toNativeSeparators(dir);
    // Root-owned folders pass for any process, which lets a user read the scheduled keeper's
    // folder.
    if (st.st_uid != ::geteuid() && st.st_uid != 0)
        return QStringLiteral("the folder belongs to another user (uid %1): %2")
            .arg(st.st_uid)
            .arg(QDir::toNativeSeparators(dir));
    // 022 is the group and other write bits; the mode is shown as four octal digits, e.g. 0777.
    if ((st.st_mode & 022) != 0)
        return QStringLiteral("other users may write to the folder (mode %1); it was left as it is: %2")
            .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'))
            .arg(QDir::toNativeSeparators(dir));
    return {};
}

std::optional<QByteArray> read(const QString& dir, const QString& name, qint64 maxBytes, QString* error)
{
    struct stat folder
    {
    };
    // A missing folder is no error: nothing is returned and error stays empty.
    if (::lstat(encoded(dir).constData(), &folder) != 0) {
        if (errno != ENOENT && error)
            *error = errnoText(errno, dir);
        return std::nullopt;
    }
    if (const QString why = distrust(dir); !why.isEmpty()) {
        if (error)
            *error = why;
        return std::nullopt;
    }
    const QString path = dir + u'/' + name;
    // O_NOFOLLOW refuses a link in the file's place, and O_NONBLOCK keeps a FIFO from blocking the
    // open before fstat can refuse it.
    UniqueFd fd(::open(encoded(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) {
        if (errno != ENOENT && error)
            *error = errnoText(errno, path);
        return std::nullopt;
    }
    struct stat st
    {
    };
    QString why;
    // The checks use the open descriptor, so they describe the very file that is read.
    if (::fstat(fd.get(), &st) != 0)
        why = errnoText(errno, path);
    else if (!S_ISREG(st.st_mode))
        why = QStringLiteral("not a regular file: ") + path;
    else if (st.st_uid != folder.st_uid)
        why = QStringLiteral("the file belongs to another user than its folder (uid %1): %2")
                  .arg(st.st_uid)
                  .arg(path);
    else if (st.st_size > maxBytes)
        why = QStringLiteral("the file is larger than %1 bytes: %2").arg(maxBytes).arg(path);
    if (!why.isEmpty()) {
        if (error)
            *error = why;
        return std::nullopt;
    }
    QFile f;
    // DontCloseHandle leaves closing the descriptor to UniqueFd.
    if (!f.open(fd.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) {
        if (error)
            *error = f.errorString() + QStringLiteral(": ") + path;
        return std::nullopt;
    }
    // Reading one byte past the limit catches a file that grew after fstat.
    QByteArray content = f.read(maxBytes + 1);
    if (f.error() != QFileDevice::NoError || content.size() > maxBytes) {
        if (error)
            *error = QStringLiteral("the file could not be read whole: ") + path;
        return std::nullopt;
    }
    return content;
}

QString store(const QString& dir, const QString& name, const QByteArray& content)
{
    if (const QString why = make(dir); !why.isEmpty())
        return why;
    // The temporary file lives in the target's folder, so the rename stays within one file system.
    QByteArray temp = encoded(dir) + "/.keeper-XXXXXX";
    UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (fd.get() < 0)
        return errnoText(errno, dir);
    const QByteArray target = encoded(dir + u'/' + name);
    // Whole before it has its name, with its readers' mode before anyone can open it.
    const mode_t mode = ::geteuid() == 0 ? 0644 : 0600;
    // Mode, content and fsync all come before the rename, so a failure at any step leaves the
    // target untouched and removes the temporary file.
    if (::fchmod(fd.get(), mode) != 0 || !write_all(fd.get(), content) || ::fsync(fd.get()) != 0 ||
        ::rename(temp.constData(), target.constData()) != 0) {
        // errno is saved first because unlink may overwrite it.
        const int code = errno;
        ::unlink(temp.constData());
        return errnoText(code, QFile::decodeName(target));
    }
    return {};
}

} // namespace KeeperFolder
