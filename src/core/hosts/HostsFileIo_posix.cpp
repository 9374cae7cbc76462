/*
 * Implements the HostsIo operations for POSIX systems on plain file descriptors. A writer resolves
 * the path, opens a Target, and then either writes it in place with writeAt, truncate and sync, or
 * builds a Temp beside it that copies the target's owner, mode and extended attributes, writes and
 * fsyncs the new text, and renames it over the target. Each Temp holds an exclusive flock from
 * creation until rename or removal, and removeStaleTemps uses a non-blocking flock to tell
 * abandoned temporary files from live ones. Every step that names a HostsStep checks faultAt
 * before making its system call.
 */
#include "hosts/HostsFileIo.h"

#include "util/UniqueFd.h"

#include <QFile>
#include <QList>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef Q_OS_LINUX
#include <sys/xattr.h>
#endif

namespace HostsIo {

namespace {

OsError osError(int code, const QString& path)
{
    OsError e;
    e.code = code;
    // Only EACCES and EPERM count as refusals; the text is the system's message followed by the
    // path as it was passed.
    e.permission = code == EACCES || code == EPERM;
    e.text = qt_error_string(code) + QStringLiteral(": ") + path;
    return e;
}

// Writes all of `data` at `offset`; a fault set for `step` cuts it short.
OsError pwriteAll(int fd, QByteArrayView data, qint64 offset, std::optional<HostsStep> step,
                  const QString& path)
{
    const HostsFault* fault = faultAt(step);
    qsizetype done = 0;
    while (done < data.size()) {
        qsizetype chunk = data.size() - done;
        if (fault) {
            // With a fault after 40 bytes and 100 bytes of data, the first chunk is cut to 40, the
            // next pass sees done == 40 and fails; with only 30 bytes of data, all 30 are written
            // and the check below lets it succeed.
            if (done >= fault->afterBytes)
                return osError(fault->error, path);
            chunk = std::min(chunk, fault->afterBytes - done);
        }
        // pwrite may write fewer bytes than asked, so the loop goes on from `done`, and an
        // interrupted call is simply retried; pwrite leaves the descriptor's file offset alone.
        const ssize_t n = ::pwrite(fd, data.data() + done, static_cast<size_t>(chunk), offset + done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return osError(errno, path);
        }
        done += n;
    }
    if (fault && done >= fault->afterBytes)
        return osError(fault->error, path);
    return {};
}

// Reads to the end, or stops once more than `limit` bytes are in.
OsError preadAll(int fd, QByteArray* bytes, const QString& path, qint64 limit)
{
    bytes->clear();
    char buf[64 * 1024];
    // The loop ends once more than `limit` bytes are in, so a caller tells an oversized file by
    // size() > limit; since reads come in 64 KiB pieces, the result can overshoot the limit by up
    // to that much.
    while (bytes->size() <= limit) {
        // Reads at offset bytes->size() with pread, so the descriptor's own position is never
        // moved.
        const ssize_t n = ::pread(fd, buf, sizeof buf, bytes->size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return osError(errno, path);
        }
        if (n == 0)
            return {};
        bytes->append(buf, n);
    }
    return {};
}

QByteArray folderOf(const QByteArray& native)
{
    const qsizetype slash = native.lastIndexOf('/');
    // "/etc/hosts" gives "/etc"; "/hosts" has its slash at index 0 and gives "/", and a name with
    // no slash at all also gives "/".
    return slash <= 0 ? QByteArray("/") : native.left(slash);
}

QByteArray baseNameOf(const QByteArray& native)
{
    // With no slash lastIndexOf returns -1, so mid(0) keeps the whole name.
    return native.mid(native.lastIndexOf('/') + 1);
}

bool isTempName(QByteArrayView name, const QByteArray& base)
{
    const QByteArray prefix = '.' + base + tempInfix;
    // Exactly six characters must follow the prefix, the length of mkostemp's replacement for
    // "XXXXXX", and each must be an ASCII letter or digit.
    if (name.size() != prefix.size() + 6 || !name.startsWith(prefix))
        return false;
    return std::all_of(name.begin() + prefix.size(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

#ifdef Q_OS_LINUX
// A mount point that the kernel's statx attribute cannot tell (kernels before 5.8).
bool listedAsMountPoint(const QByteArray& native)
{
    QFile info(QStringLiteral("/proc/self/mountinfo"));
    if (!info.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : info.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 5)
            continue;
        // Blanks and backslashes in the mount point are written as octal escapes.
        const QByteArray& escaped = fields[4];
        QByteArray point;
        for (qsizetype i = 0; i < escaped.size(); ++i) {
            // An escape is a backslash and three octal digits, such as "\040" for a blank; when
            // the digits do not parse, the backslash is kept as it is.
            if (escaped[i] == '\\' && i + 3 < escaped.size()) {
                bool ok = false;
                const int c = escaped.mid(i + 1, 3).toInt(&ok, 8);
                if (ok) {
                    point += static_cast<char>(c);
                    i += 3;
                    continue;
                }
            }
            point += escaped[i];
        }
        // The comparison is byte for byte with the path as given, so it only matches a path
        // already resolved like the kernel's.
        if (point == native)
            return true;
    }
    return false;
}

bool copyExtendedAttributes(int fromFd, int toFd)
{
    // A first call with no buffer asks for the length of the NUL-separated name list; ENOTSUP or
    // ENOSYS means the file system has no extended attributes, which counts as nothing to copy.
    ssize_t len = ::flistxattr(fromFd, nullptr, 0);
    if (len < 0)
        return errno == ENOTSUP || errno == ENOSYS;
    if (len == 0)
        return true;
    QByteArray names(len, '\0');
    len = ::flistxattr(fromFd, names.data(), names.size());
    if (len < 0)
        return false;
    for (const QByteArray& name : names.left(len).split('\0')) {
        if (name.isEmpty())
            continue;
        const ssize_t size = ::fgetxattr(fromFd, name.constData(), nullptr, 0);
        if (size < 0)
            return false;
        QByteArray value(size, '\0');
        const ssize_t got = ::fgetxattr(fromFd, name.constData(), value.data(), value.size());
        // The length actually read is passed on, so a value that shrank between the two calls is
        // still copied correctly; any failure makes Temp::create discard the file.
        if (got < 0 || ::fsetxattr(toFd, name.constData(), value.constData(), got, 0) != 0)
            return false;
    }
    return true;
}
#endif

bool isMountPoint(int fd, const QByteArray& native, const struct stat& st)
{
#ifdef Q_OS_LINUX
    struct statx sx;
    // statx is trusted only when the kernel sets STATX_ATTR_MOUNT_ROOT in the mask, that is, when
    // it can answer at all.
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS, &sx) == 0 &&
        (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT))
        return (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    if (listedAsMountPoint(native))
        return true;
#else
    Q_UNUSED(fd);
#endif
    // A file mounted from another file system.
    struct stat parent;
    // A parent folder that cannot be stat'ed counts as a mount point too, so renameable() then
    // returns false.
    return ::stat(folderOf(native).constData(), &parent) != 0 || parent.st_dev != st.st_dev;
}

} // namespace

OsError resolve(const QString& path, QString* target)
{
    // realpath with a null buffer allocates its result with malloc, hence the free below.
    char* real = ::realpath(QFile::encodeName(path).constData(), nullptr);
    if (!real)
        return osError(errno, path);
    *target = QFile::decodeName(real);
    std::free(real);
    return {};
}

OsError readFile(const QString& target, QByteArray* bytes)
{
    // Non-blocking, so that a named pipe in the file's place cannot hang the open.
    UniqueFd fd(::open(QFile::encodeName(target).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0)
        return osError(errno, target);
    struct stat st;
    if (::fstat(fd.get(), &st) != 0)
        return osError(errno, target);
    // A device, pipe or socket is refused before any read: EISDIR for a folder, EINVAL for
    // anything else.
    if (!S_ISREG(st.st_mode))
        return osError(S_ISDIR(st.st_mode) ? EISDIR : EINVAL, target);
    // The size is checked before reading so an oversized file is never loaded; preadAll still
    // stops just past the limit, and the check below catches a file that grew meanwhile.
    if (st.st_size > kHostsMaxBytes)
        return tooLarge(st.st_size, target);
    if (OsError e = preadAll(fd.get(), bytes, target, kHostsMaxBytes))
        return e;
    // It grew while it was read.
    if (bytes->size() > kHostsMaxBytes) {
        const qint64 size = bytes->size();
        bytes->clear();
        return tooLarge(size, target);
    }
    return {};
}

OsError identityOf(const QString& target, QString* identity)
{
    struct stat st;
    if (::stat(QFile::encodeName(target).constData(), &st) != 0)
        return osError(errno, target);
    *identity =
        QString::number(qulonglong(st.st_dev), 16) + u'-' + QString::number(qulonglong(st.st_ino), 16);
    return {};
}

Target::~Target()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

OsError Target::open(const QString& target)
{
    // The path is kept before any check, so error texts from later calls can still name it when
    // open fails.
    m_path = target;
    if (const HostsFault* f = faultAt(HostsStep::Open))
        return osError(f->error, target);
    // A device is not opened for writing at all: that alone may set something going.
    struct stat named;
    // stat by name first, so a device is refused before open() could touch it; the fstat after
    // open then checks the file that was actually opened, in case the name changed in between.
    if (::stat(QFile::encodeName(target).constData(), &named) != 0)
        return osError(errno, target);
    if (!S_ISREG(named.st_mode))
        return osError(S_ISDIR(named.st_mode) ? EISDIR : EINVAL, target);
    m_fd = ::open(QFile::encodeName(target).constData(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (m_fd < 0)
        return osError(errno, target);
    struct stat st;
    if (::fstat(m_fd, &st) != 0)
        return osError(errno, target);
    if (!S_ISREG(st.st_mode))
        return osError(EINVAL, target);
    const uid_t me = ::geteuid();
    // An effective uid of 0 (root) skips the owner check.
    if (me != 0 && st.st_uid != me) {
        OsError e = osError(EACCES, target);
        e.text =
            QStringLiteral("the file belongs to another user (uid %1), and only its owner and root change "
                           "it, so that all changes of it take turns: %2")
                .arg(st.st_uid)
                .arg(target);
        return e;
    }
    return {};
}

QString Target::identity() const
{
    // If fstat fails, the zeroed struct makes the identity "0-0".
    struct stat st = {};
    ::fstat(m_fd, &st);
    return QString::number(qulonglong(st.st_dev), 16) + u'-' + QString::number(qulonglong(st.st_ino), 16);
}

int Target::linkCount() const
{
    struct stat st = {};
    // 0 is returned when fstat fails.
    return ::fstat(m_fd, &st) == 0 ? int(st.st_nlink) : 0;
}

OsError Target::readAll(QByteArray* bytes, qint64 limit) const
{
    return preadAll(m_fd, bytes, m_path, limit);
}

OsError Target::size(qint64* size) const
{
    struct stat st;
    if (::fstat(m_fd, &st) != 0)
        return osError(errno, m_path);
    *size = st.st_size;
    return {};
}

OsError Target::writeAt(QByteArrayView data, qint64 offset, std::optional<HostsStep> step)
{
    return pwriteAll(m_fd, data, offset, step, m_path);
}

OsError Target::truncate(qint64 length, std::optional<HostsStep> step)
{
    // A fault set for the step returns before ftruncate is called, so the file stays untouched.
    if (const HostsFault* f = faultAt(step))
        return osError(f->error, m_path);
    if (::ftruncate(m_fd, length) != 0)
        return osError(errno, m_path);
    return {};
}

OsError Target::sync(std::optional<HostsStep> step)
{
    // As in truncate, a fault means fsync is never called.
    if (const HostsFault* f = faultAt(step))
        return osError(f->error, m_path);
    if (::fsync(m_fd) != 0)
        return osError(errno, m_path);
    return {};
}

bool Target::renameable() const
{
    struct stat st;
    // With more than one hard link, a rename would leave the other names on the old content.
    if (::fstat(m_fd, &st) != 0 || st.st_nlink > 1)
        return false;
    return !isMountPoint(m_fd, QFile::encodeName(m_path), st);
}

Temp::~Temp()
{
    discard();
}

void Temp::discard()
{
    if (m_fd < 0)
        return;
    // Removed while still locked, so no cleaner can mistake it for another writer's.
    ::unlink(m_path.constData());
    ::close(m_fd);
    // Resetting to -1 makes a second discard, for example from the destructor after commit, do
    // nothing.
    m_fd = -1;
}

bool Temp::create(const Target& target)
{
    m_target = target.m_path;
    struct stat st;
    if (::fstat(target.m_fd, &st) != 0)
        return false;
    const QByteArray native = QFile::encodeName(m_target);
    // For "/etc/hosts" the template is "/etc/.hosts" + tempInfix + "XXXXXX", which matches
    // isTempName for the same target.
    const QByteArray templ = folderOf(native) + '/' + '.' + baseNameOf(native) + tempInfix + "XXXXXX";
    // A cleaner may take a new file for a stale one before it is locked: then it is gone
    // once the lock is ours, and another is made.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (faultAt(HostsStep::TempCreate))
            return false;
        // mkostemp overwrites the X's in place, so the template is copied back in on every
        // attempt.
        m_path = templ;
        m_fd = ::mkostemp(m_path.data(), O_CLOEXEC);
        if (m_fd < 0)
            return false;
        struct stat tst;
        // A blocking lock: it waits while a cleaner holds this file.
        if (::flock(m_fd, LOCK_EX) != 0 || ::fstat(m_fd, &tst) != 0) {
            discard();
            return false;
        }
        // A link count of 0 means a cleaner unlinked the file before the lock was ours; the
        // descriptor is only closed, since the name is already gone, and up to three attempts are
        // made.
        if (tst.st_nlink == 0) {
            ::close(m_fd);
            m_fd = -1;
            continue;
        }
        // Owner before mode: changing the owner may clear set-id bits.
        const bool ok = ((tst.st_uid == st.st_uid && tst.st_gid == st.st_gid) ||
                         ::fchown(m_fd, st.st_uid, st.st_gid) == 0) &&
                        ::fchmod(m_fd, st.st_mode & 07777) == 0
#ifdef Q_OS_LINUX
                        && copyExtendedAttributes(target.m_fd, m_fd)
#endif
            ;
        if (!ok)
            discard();
        return ok;
    }
    return false;
}

OsError Temp::write(const QByteArray& bytes)
{
    // Errors name the target rather than the temporary file, since that is the path the user
    // knows.
    if (OsError e = pwriteAll(m_fd, bytes, 0, HostsStep::TempWrite, m_target))
        return e;
    if (const HostsFault* f = faultAt(HostsStep::TempSync))
        return osError(f->error, m_target);
    if (::fsync(m_fd) != 0)
        return osError(errno, m_target);
    return {};
}

OsError Temp::commit()
{
    const QByteArray native = QFile::encodeName(m_target);
    int error = 0;
    // rename replaces the target atomically: afterwards the path names either the old file or the
    // new one, never neither.
    if (const HostsFault* f = faultAt(HostsStep::Rename))
        error = f->error;
    else if (::rename(m_path.constData(), native.constData()) != 0)
        error = errno;
    if (error != 0) {
        // The target is untouched after a failed rename, so the temporary file is removed and a
        // write in place is left open to the caller.
        discard();
        OsError e = osError(error, m_target);
        e.inPlaceMayFollow = true;
        return e;
    }
    // The lock goes with the file, which is the target now.
    ::close(m_fd);
    m_fd = -1;
    // The folder is fsync'ed so the rename itself reaches the disk; a folder that cannot be opened
    // is skipped silently.
    UniqueFd folder(::open(folderOf(native).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0)
        ::fsync(folder.get());
    return {};
}

void removeStaleTemps(const QString& target)
{
    const QByteArray native = QFile::encodeName(target);
    const QByteArray base = baseNameOf(native);
    UniqueFd folder(::open(folderOf(native).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0)
        return;
    QList<QByteArray> names;
    // fdopendir takes over the descriptor it is given and closedir closes it, so it gets a
    // duplicate and `folder` stays open for openat below.
    const int listFd = ::dup(folder.get());
    if (listFd < 0)
        return;
    DIR* dir = ::fdopendir(listFd);
    if (!dir) {
        ::close(listFd);
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        if (isTempName(entry->d_name, base))
            names.append(entry->d_name);
    }
    ::closedir(dir);

    for (const QByteArray& name : names) {
        // O_NOFOLLOW leaves a symbolic link of that name unopened, and O_NONBLOCK keeps a pipe
        // from hanging the open.
        UniqueFd fd(::openat(folder.get(), name.constData(),
                             O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
        // Another user's file of that name (a shared folder) is not this program's.
        struct stat st;
        if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        // A live writer holds the lock on its file until it is renamed or removed.
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        struct stat now;
        // After the lock, the name must still lead to the same device and inode; otherwise the
        // file was replaced since it was opened and is not removed.
        if (::fstatat(folder.get(), name.constData(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
            now.st_dev != st.st_dev || now.st_ino != st.st_ino)
            continue;
        ::unlinkat(folder.get(), name.constData(), 0);
    }
}

} // namespace HostsIo
