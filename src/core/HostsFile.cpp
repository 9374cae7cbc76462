/*
 * Writes "address name" entries into the hosts file, keeping the old content when a step fails.
 * update_hosts checks the input, resolves the real file, and decodes it in the locale encoding or
 * UTF-8. It then either appends a new line or rewrites the whole text with the matching line
 * replaced. A rewrite first goes through a temporary file that is swapped in by rename or
 * ReplaceFileW. Only when that is impossible does it overwrite in place, putting the old bytes
 * back on failure. A path override and injected failures per HostsStep, held in function-local
 * statics, let each step be exercised alone.
 */
#include "HostsFile.h"

#include "TextCodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>

#include <algorithm>

#ifdef Q_OS_WIN
#include <QRandomGenerator>

#include <windows.h>
#else
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef Q_OS_LINUX
#include <sys/xattr.h>
#endif
#endif

namespace {

QString& pathOverride()
{
    // Empty means the platform's default path; set only through setHostsPathForTesting.
    static QString path;
    return path;
}

QList<HostsFault>& activeFaults()
{
    // Failures to inject, each tied to one HostsStep; empty unless setHostsFaultsForTesting filled
    // it.
    static QList<HostsFault> faults;
    return faults;
}

const HostsFault* faultAt(std::optional<HostsStep> step)
{
    // Returns the first fault registered for the step. nullopt marks a write that is never
    // interrupted, the restore of the original bytes.
    if (!step)
        return nullptr;
    for (const HostsFault& f : activeFaults()) {
        if (f.step == *step)
            return &f;
    }
    return nullptr;
}

// A failure of the operating system: its code, whether it is a refusal of access, and
// its wording followed by the file's path.
struct OsError
{
    // 0 means success, which is what the bool conversion tests.
    int code = 0;
    // Chooses PermissionDenied over Failed in the result.
    bool permission = false;
    QString text;
    explicit operator bool() const { return code != 0; }
};

// What a rewrite through a temporary file came to.
enum class TempOutcome
{
    Done,
    Impossible, // the file could not be replaced this way; nothing was changed
    Failed,     // writing the new text failed; nothing was changed
};

bool isIPv4Literal(QStringView text)
{
    const QList<QStringView> parts = text.split(u'.');
    if (parts.size() != 4)
        return false;
    for (QStringView part : parts) {
        // The length check comes before the digit scan, so value never exceeds 999.
        if (part.isEmpty() || part.size() > 3 || (part.size() > 1 && part[0] == u'0'))
            return false;
        int value = 0;
        for (QChar c : part) {
            if (c < u'0' || c > u'9')
                return false;
            value = value * 10 + (c.unicode() - u'0');
        }
        if (value > 255)
            return false;
    }
    return true;
}

bool isIPv6Literal(const QString& text)
{
    // Screening the characters first refuses brackets, zone suffixes such as "%eth0" and spaces
    // before QHostAddress parses the text. The required colon keeps plain IPv4 text out.
    for (QChar c : text) {
        const bool ok = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F') ||
                        c == u':' || c == u'.';
        if (!ok)
            return false;
    }
    if (!text.contains(u':'))
        return false;
    const QHostAddress address(text);
    return address.protocol() == QAbstractSocket::IPv6Protocol;
}

bool isAcceptableHost(const QString& host)
{
    if (host.isEmpty())
        return false;
    return std::none_of(host.cbegin(), host.cend(), [](QChar c) {
        // Whitespace would split the name into separate hosts entries and '#' would start a
        // comment, so both are refused, as are control characters.
        return c.isSpace() || c == u'#' || c.category() == QChar::Other_Control;
    });
}

// The text in quotes, with control characters written as escapes, for a message box.
QString visible(const QString& text)
{
    QString out = QStringLiteral("\"");
    for (QChar c : text) {
        // A tab becomes \x09, so invisible characters show in the message.
        if (c.category() == QChar::Other_Control)
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    out += u'"';
    return out;
}

HostsResult failure(const OsError& e)
{
    HostsResult r;
    // Only permission errors map to PermissionDenied; every other OS failure is Failed, with the
    // OS text as detail.
    r.status = e.permission ? HostsResult::Status::PermissionDenied : HostsResult::Status::Failed;
    r.detail = e.text;
    return r;
}

HostsResult failure(const QString& text)
{
    HostsResult r;
    r.status = HostsResult::Status::Failed;
    r.detail = text;
    return r;
}

#ifndef Q_OS_WIN

OsError osError(int code, const QString& path)
{
    OsError e;
    e.code = code;
    // Both EACCES and EPERM count as refused access.
    e.permission = code == EACCES || code == EPERM;
    e.text = qt_error_string(code) + QStringLiteral(": ") + path;
    return e;
}

// Owns a descriptor and closes it on scope exit. release hands it back, so a caller can close it
// itself and check the result.
class Fd
{
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

// The file's bytes plus its stat record, whose owner, mode and link count the temporary file is
// checked against.
struct Original
{
    QByteArray bytes;
    struct stat st = {};
};

OsError resolveTarget(const QString& path, QString* target)
{
    // Following symbolic links to the real file means a later rename replaces that file, not the
    // link pointing at it.
    char* real = ::realpath(QFile::encodeName(path).constData(), nullptr);
    if (!real)
        return osError(errno, path);
    *target = QFile::decodeName(real);
    std::free(real);
    return {};
}

OsError readOriginal(const QString& target, Original* out)
{
    Fd fd(::open(QFile::encodeName(target).constData(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        return osError(errno, target);
    if (::fstat(fd.get(), &out->st) != 0)
        return osError(errno, target);
    // Only a regular file is read: a directory reports EISDIR, and anything else reports EINVAL.
    if (!S_ISREG(out->st.st_mode))
        return osError(S_ISDIR(out->st.st_mode) ? EISDIR : EINVAL, target);
    char buf[64 * 1024];
    while (true) {
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            // An interrupted read is retried, not reported.
            if (errno == EINTR)
                continue;
            return osError(errno, target);
        }
        if (n == 0)
            break;
        out->bytes.append(buf, n);
    }
    return {};
}

// Writes all of `data` at `offset` (or at the current position when negative).
OsError writeAll(int fd, QByteArrayView data, std::optional<HostsStep> step, const QString& path,
                 off_t offset = -1)
{
    // With a fault for this step, writes are clipped so exactly afterBytes reach the file before
    // the injected error. Writing 25 bytes with afterBytes 10 writes 10 and then fails; 5 bytes
    // succeed; afterBytes 0 fails before writing anything.
    const HostsFault* fault = faultAt(step);
    qsizetype done = 0;
    while (done < data.size()) {
        qsizetype chunk = data.size() - done;
        if (fault) {
            if (done >= fault->afterBytes)
                return osError(fault->error, path);
            chunk = std::min(chunk, fault->afterBytes - done);
        }
        // pwrite at offset plus progress leaves the file position alone. Otherwise write continues
        // from the current position, which is the end for an O_APPEND descriptor.
        const ssize_t n = offset < 0
                              ? ::write(fd, data.data() + done, static_cast<size_t>(chunk))
                              : ::pwrite(fd, data.data() + done, static_cast<size_t>(chunk), offset + done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return osError(errno, path);
        }
        done += n;
    }
    // Data that ends exactly at afterBytes still fails, so a fault at the full length reports an
    // error after everything was written.
    if (fault && done >= fault->afterBytes)
        return osError(fault->error, path);
    return {};
}

OsError appendBytes(const QString& target, const QByteArray& bytes)
{
    Fd fd(::open(QFile::encodeName(target).constData(), O_WRONLY | O_APPEND | O_CLOEXEC));
    if (fd.get() < 0)
        return osError(errno, target);
    // The size before appending is kept, so a failed write or sync can be cut back to it and the
    // file left as it was.
    struct stat st;
    if (::fstat(fd.get(), &st) != 0)
        return osError(errno, target);
    OsError e = writeAll(fd.get(), bytes, HostsStep::Append, target);
    if (!e && ::fsync(fd.get()) != 0)
        e = osError(errno, target);
    if (e && ::ftruncate(fd.get(), st.st_size) == 0)
        ::fsync(fd.get());
    return e;
}

#ifdef Q_OS_LINUX
// Security labels and access-control lists travel as extended attributes. False when one
// of them cannot be given to the new file.
bool copyExtendedAttributes(const QByteArray& from, int toFd)
{
    // A source without extended-attribute support counts as having nothing to copy; any other
    // listing error is a failure.
    ssize_t len = ::listxattr(from.constData(), nullptr, 0);
    if (len < 0)
        return errno == ENOTSUP || errno == ENOSYS;
    if (len == 0)
        return true;
    QByteArray names(len, '\0');
    len = ::listxattr(from.constData(), names.data(), names.size());
    if (len < 0)
        return false;
    // The name list is NUL-separated, so splitting it leaves an empty last piece, which is
    // skipped.
    for (const QByteArray& name : names.left(len).split('\0')) {
        if (name.isEmpty())
            continue;
        const ssize_t size = ::getxattr(from.constData(), name.constData(), nullptr, 0);
        if (size < 0)
            return false;
        QByteArray value(size, '\0');
        const ssize_t got = ::getxattr(from.constData(), name.constData(), value.data(), value.size());
        // The value is set with the length getxattr actually returned on the second call.
        if (got < 0 || ::fsetxattr(toFd, name.constData(), value.constData(), got, 0) != 0)
            return false;
    }
    return true;
}
#endif

TempOutcome replaceViaTemp(const QString& target, const QByteArray& bytes, const Original& original,
                           OsError* error)
{
    // A rename would split hard links apart.
    if (original.st.st_nlink > 1)
        return TempOutcome::Impossible;

    const QByteArray nativeTarget = QFile::encodeName(target);
    const qsizetype slash = nativeTarget.lastIndexOf('/');
    const QByteArray dir = slash <= 0 ? QByteArray("/") : nativeTarget.left(slash);
    // For "/etc/hosts" the slash is at 4, so dir is "/etc" and the template is
    // "/etc/.hosts.pinglark-XXXXXX". A file in the root, slash 0, syncs "/". The temporary file
    // shares the target's directory, so the rename stays within one file system.
    QByteArray temp = nativeTarget.left(slash + 1) + '.' + nativeTarget.mid(slash + 1) + ".pinglark-XXXXXX";
    // mkostemp fills the X's and creates the file exclusively. Failure here leaves the target
    // untouched and leads to the in-place path.
    Fd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (fd.get() < 0)
        return TempOutcome::Impossible;
    // Closes and deletes the temporary file on every early exit, so no copy is left beside the
    // target.
    const auto discard = [&] {
        ::close(fd.release());
        ::unlink(temp.constData());
    };

    struct stat tst;
    if (::fstat(fd.get(), &tst) != 0) {
        discard();
        return TempOutcome::Impossible;
    }
    // Owner before mode: changing the owner may clear set-id bits.
    if ((tst.st_uid != original.st.st_uid || tst.st_gid != original.st.st_gid) &&
        ::fchown(fd.get(), original.st.st_uid, original.st.st_gid) != 0) {
        discard();
        return TempOutcome::Impossible;
    }
    // Copies the permission, set-id and sticky bits; the file-type bits are masked off.
    if (::fchmod(fd.get(), original.st.st_mode & 07777) != 0) {
        discard();
        return TempOutcome::Impossible;
    }
#ifdef Q_OS_LINUX
    if (!copyExtendedAttributes(nativeTarget, fd.get())) {
        discard();
        return TempOutcome::Impossible;
    }
#endif

    *error = writeAll(fd.get(), bytes, HostsStep::TempWrite, target);
    if (!*error) {
        // A TempSync fault reports its error without calling fsync.
        if (const HostsFault* f = faultAt(HostsStep::TempSync))
            *error = osError(f->error, target);
        else if (::fsync(fd.get()) != 0)
            *error = osError(errno, target);
    }
    // A write or sync failure is Failed, not Impossible, so update_hosts reports it and does not
    // go on to rewrite in place.
    if (*error) {
        discard();
        return TempOutcome::Failed;
    }
    // close can report a delayed write error, so it is checked, and the temporary file is removed
    // if it fails.
    if (::close(fd.release()) != 0) {
        *error = osError(errno, target);
        ::unlink(temp.constData());
        return TempOutcome::Failed;
    }

    int renameError = 0;
    if (const HostsFault* f = faultAt(HostsStep::Rename))
        renameError = f->error;
    else if (::rename(temp.constData(), nativeTarget.constData()) != 0)
        renameError = errno;
    // A refused rename leaves the original untouched and is Impossible, so the in-place rewrite is
    // tried next.
    if (renameError != 0) {
        ::unlink(temp.constData());
        return TempOutcome::Impossible;
    }

    // Syncing the directory makes the rename itself durable; failure to open or sync it is not
    // reported.
    Fd dirFd(::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dirFd.get() >= 0)
        ::fsync(dirFd.get());
    return TempOutcome::Done;
}

OsError rewriteInPlace(const QString& target, const QByteArray& bytes, const Original& original)
{
    // No O_TRUNC: the old bytes stay until the new ones overwrite them, and ftruncate then cuts
    // the tail when the new text is shorter.
    Fd fd(::open(QFile::encodeName(target).constData(), O_WRONLY | O_CLOEXEC));
    if (fd.get() < 0)
        return osError(errno, target);
    OsError e = writeAll(fd.get(), bytes, HostsStep::InPlaceWrite, target, 0);
    if (!e && ::ftruncate(fd.get(), bytes.size()) != 0)
        e = osError(errno, target);
    if (!e && ::fsync(fd.get()) != 0)
        e = osError(errno, target);
    // On success it returns at once. Otherwise the original bytes are written back at offset 0
    // without fault injection, and the first error is kept.
    if (!e)
        return e;

    OsError restore = writeAll(fd.get(), original.bytes, std::nullopt, target, 0);
    if (!restore && ::ftruncate(fd.get(), original.bytes.size()) != 0)
        restore = osError(errno, target);
    if (!restore && ::fsync(fd.get()) != 0)
        restore = osError(errno, target);
    // A failed restore is added to the first error's text instead of replacing it, so the message
    // names both.
    if (restore)
        e.text += QStringLiteral(" (restoring the original content failed too: %1)").arg(restore.text);
    return e;
}

#else // Q_OS_WIN

OsError osError(DWORD code, const QString& path)
{
    OsError e;
    e.code = static_cast<int>(code);
    // Sharing and lock violations, a write-protected medium and a missing privilege all count as
    // refused access, alongside ERROR_ACCESS_DENIED.
    e.permission = code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION ||
                   code == ERROR_LOCK_VIOLATION || code == ERROR_WRITE_PROTECT ||
                   code == ERROR_PRIVILEGE_NOT_HELD;
    e.text = qt_error_string(static_cast<int>(code)) + QStringLiteral(": ") + QDir::toNativeSeparators(path);
    return e;
}

class Handle
{
public:
    explicit Handle(HANDLE h) : m_h(h) {}
    ~Handle() { close(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return m_h; }
    bool valid() const { return m_h != INVALID_HANDLE_VALUE; }
    // Closes at most once and reports whether CloseHandle succeeded; an invalid handle counts as
    // closed.
    bool close()
    {
        const bool ok = !valid() || CloseHandle(m_h);
        m_h = INVALID_HANDLE_VALUE;
        return ok;
    }

private:
    HANDLE m_h;
};

std::wstring nativePath(const QString& path)
{
    return QDir::toNativeSeparators(path).toStdWString();
}

HANDLE openFile(const QString& path, DWORD access, DWORD share, DWORD disposition)
{
    return CreateFileW(nativePath(path).c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

struct Original
{
    QByteArray bytes;
    // If the file information cannot be read, the link count stays 1, which allows the
    // temporary-file path.
    DWORD links = 1;
};

OsError resolveTarget(const QString& path, QString* target)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    // canonicalFilePath is empty when the file does not exist, which is reported as
    // ERROR_FILE_NOT_FOUND.
    if (canonical.isEmpty())
        return osError(ERROR_FILE_NOT_FOUND, path);
    *target = canonical;
    return {};
}

OsError readOriginal(const QString& target, Original* out)
{
    // Opened with read, write and delete sharing, so reading does not lock out other users of the
    // file.
    Handle h(openFile(target, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      OPEN_EXISTING));
    if (!h.valid())
        return osError(GetLastError(), target);
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(h.get(), &info))
        out->links = info.nNumberOfLinks;
    char buf[64 * 1024];
    while (true) {
        DWORD got = 0;
        if (!ReadFile(h.get(), buf, sizeof buf, &got, nullptr))
            return osError(GetLastError(), target);
        if (got == 0)
            break;
        out->bytes.append(buf, static_cast<qsizetype>(got));
    }
    return {};
}

bool seek(HANDLE h, qint64 offset, DWORD from)
{
    LARGE_INTEGER li;
    li.QuadPart = offset;
    return SetFilePointerEx(h, li, nullptr, from);
}

// Writes all of `data` at `offset` (or at the current position when negative).
OsError writeAll(HANDLE h, QByteArrayView data, std::optional<HostsStep> step, const QString& path,
                 qint64 offset = -1)
{
    if (offset >= 0 && !seek(h, offset, FILE_BEGIN))
        return osError(GetLastError(), path);
    const HostsFault* fault = faultAt(step);
    qsizetype done = 0;
    while (done < data.size()) {
        // Each WriteFile call takes at most 1 GiB, so the length fits the DWORD argument.
        qsizetype chunk = std::min<qsizetype>(data.size() - done, 1 << 30);
        if (fault) {
            if (done >= fault->afterBytes)
                return osError(static_cast<DWORD>(fault->error), path);
            chunk = std::min(chunk, fault->afterBytes - done);
        }
        DWORD written = 0;
        if (!WriteFile(h, data.data() + done, static_cast<DWORD>(chunk), &written, nullptr))
            return osError(GetLastError(), path);
        done += written;
    }
    if (fault && done >= fault->afterBytes)
        return osError(static_cast<DWORD>(fault->error), path);
    return {};
}

OsError appendBytes(const QString& target, const QByteArray& bytes)
{
    Handle h(openFile(target, GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING));
    if (!h.valid())
        return osError(GetLastError(), target);
    LARGE_INTEGER size;
    // The size before the append is kept and the pointer moved to the end, so a failure can cut
    // the file back to that size.
    if (!GetFileSizeEx(h.get(), &size) || !seek(h.get(), 0, FILE_END))
        return osError(GetLastError(), target);
    OsError e = writeAll(h.get(), bytes, HostsStep::Append, target);
    if (!e && !FlushFileBuffers(h.get()))
        e = osError(GetLastError(), target);
    if (e && seek(h.get(), size.QuadPart, FILE_BEGIN) && SetEndOfFile(h.get()))
        FlushFileBuffers(h.get());
    return e;
}

TempOutcome replaceViaTemp(const QString& target, const QByteArray& bytes, const Original& original,
                           OsError* error)
{
    if (original.links > 1)
        return TempOutcome::Impossible;
    // The temporary file sits beside the target, named with eight random hex digits in the form
    // hosts.pinglark-XXXXXXXX.tmp.
    const QString temp = target + QStringLiteral(".pinglark-%1.tmp")
                                      .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    // CREATE_NEW fails if that name already exists, and a share mode of 0 keeps others out while
    // the file is written.
    Handle h(openFile(temp, GENERIC_WRITE, 0, CREATE_NEW));
    if (!h.valid())
        return TempOutcome::Impossible;
    *error = writeAll(h.get(), bytes, HostsStep::TempWrite, target);
    if (!*error) {
        if (const HostsFault* f = faultAt(HostsStep::TempSync))
            *error = osError(static_cast<DWORD>(f->error), target);
        else if (!FlushFileBuffers(h.get()))
            *error = osError(GetLastError(), target);
    }
    // The close result counts only when nothing failed before it, so the earliest error is the one
    // reported.
    if (!h.close() && !*error)
        *error = osError(GetLastError(), target);
    if (*error) {
        DeleteFileW(nativePath(temp).c_str());
        return TempOutcome::Failed;
    }
    // ReplaceFileW keeps the replaced file's owner, access-control list and attributes.
    const bool replaced = !faultAt(HostsStep::Rename) &&
                          ReplaceFileW(nativePath(target).c_str(), nativePath(temp).c_str(), nullptr,
                                       REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr);
    // A refused replace, or a Rename fault, deletes the temporary file and sends update_hosts to
    // the in-place rewrite.
    if (!replaced) {
        DeleteFileW(nativePath(temp).c_str());
        return TempOutcome::Impossible;
    }
    return TempOutcome::Done;
}

OsError rewriteInPlace(const QString& target, const QByteArray& bytes, const Original& original)
{
    // OPEN_EXISTING does not truncate; SetEndOfFile after the write trims the old tail at the new
    // length.
    Handle h(openFile(target, GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING));
    if (!h.valid())
        return osError(GetLastError(), target);
    OsError e = writeAll(h.get(), bytes, HostsStep::InPlaceWrite, target, 0);
    if (!e && !SetEndOfFile(h.get()))
        e = osError(GetLastError(), target);
    if (!e && !FlushFileBuffers(h.get()))
        e = osError(GetLastError(), target);
    if (!e)
        return e;

    OsError restore = writeAll(h.get(), original.bytes, std::nullopt, target, 0);
    if (!restore && !SetEndOfFile(h.get()))
        restore = osError(GetLastError(), target);
    if (!restore && !FlushFileBuffers(h.get()))
        restore = osError(GetLastError(), target);
    if (restore)
        e.text += QStringLiteral(" (restoring the original content failed too: %1)").arg(restore.text);
    return e;
}

#endif

} // namespace

HostsResult check_hosts_input(const QString& ip, const QStringList& hosts)
{
    HostsResult r;
    // Both address checks only look at the text's form. The detail shows the refused text in
    // quotes, with control characters escaped.
    if (!isIPv4Literal(ip) && !isIPv6Literal(ip)) {
        r.status = HostsResult::Status::InvalidAddress;
        r.detail = visible(ip);
        return r;
    }
    for (const QString& host : hosts) {
        if (!isAcceptableHost(host)) {
            r.status = HostsResult::Status::InvalidHost;
            r.detail = visible(host);
            return r;
        }
    }
    // When every check passes, the default-constructed result is returned.
    return r;
}

qsizetype find_hosts_line(const QStringList& lines, const QString& host)
{
    qsizetype found = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const qsizetype at = lines[i].indexOf(host);
        if (at < 0)
            continue;
        const qsizetype hash = lines[i].indexOf(u'#');
        // A later match overrides an earlier one, so the last such line wins.
        if (hash < 0 || at < hash)
            found = i;
    }
    return found;
}

HostsResult update_hosts(const QString& path, const QString& ip, const QString& host)
{
    if (HostsResult check = check_hosts_input(ip, {host}); !check.ok())
        return check;

    QString target;
    if (const OsError e = resolveTarget(path, &target))
        return failure(e);
    Original original;
    if (const OsError e = readOriginal(target, &original))
        return failure(e);

    // The encoding that decoded the file is kept and used to encode the new text, so the file's
    // encoding does not change.
    TextCodec::Encoding encoding = TextCodec::Encoding::Locale;
    std::optional<QString> text = TextCodec::decode(original.bytes, encoding);
    if (!text) {
        encoding = TextCodec::Encoding::Utf8;
        text = TextCodec::decode(original.bytes, encoding);
    }
    if (!text)
        return failure(QStringLiteral("the file is valid neither in the locale encoding nor in UTF-8: %1")
                           .arg(QDir::toNativeSeparators(target)));

    QStringList lines = TextCodec::splitLines(*text);
    const qsizetype index = find_hosts_line(lines, host);
    const QString entry = ip + u' ' + host;
    QString newText;
    if (index < 0) {
        // With no matching line, only a line break and the new entry are written, at the end of
        // the file.
        newText = u'\n' + entry;
    } else {
        // The matched line is replaced whole while the other lines keep their place. The new '\n'
        // is converted to native line ends along with the rest.
        lines[index] = entry + u'\n';
        newText = lines.join(QString());
    }
    // An entry the file's encoding cannot hold stops here, before anything is written.
    const std::optional<QByteArray> bytes = TextCodec::encode(TextCodec::toNativeLineEnds(newText), encoding);
    if (!bytes)
        return failure(QStringLiteral("the new entry cannot be encoded in the file's encoding: %1")
                           .arg(QDir::toNativeSeparators(target)));

    HostsResult result;
    // A new entry writes only the new bytes, so the existing content is never rewritten for it.
    if (index < 0) {
        if (const OsError e = appendBytes(target, *bytes))
            return failure(e);
        result.write = HostsResult::Write::Appended;
        return result;
    }
    OsError error;
    // Replacement tries the temporary file first. Failed is reported as it is, and only Impossible
    // falls through to overwriting in place.
    switch (replaceViaTemp(target, *bytes, original, &error)) {
    case TempOutcome::Done:
        result.write = HostsResult::Write::Replaced;
        return result;
    case TempOutcome::Failed:
        return failure(error);
    case TempOutcome::Impossible:
        break;
    }
    if (const OsError e = rewriteInPlace(target, *bytes, original))
        return failure(e);
    result.write = HostsResult::Write::RewrittenInPlace;
    return result;
}

QString defaultHostsPath()
{
#ifdef Q_OS_WIN
    return QStringLiteral("C:\\Windows\\System32\\drivers\\etc\\hosts");
#else
    return QStringLiteral("/etc/hosts");
#endif
}

QString hostsPath()
{
    // An empty override selects the default path, so setting "" goes back to it.
    return pathOverride().isEmpty() ? defaultHostsPath() : pathOverride();
}

void setHostsPathForTesting(const QString& path)
{
    pathOverride() = path;
}

void setHostsFaultsForTesting(const QList<HostsFault>& faults)
{
    activeFaults() = faults;
}
