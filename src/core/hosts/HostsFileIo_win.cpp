/*
 * Implements the HostsIo operations for Windows on file handles. A Target is opened with full
 * sharing so that ReplaceFileW can swap the file under it; a Temp gets a random hexadecimal name
 * beside the target and is opened without sharing, which keeps cleaners from deleting it. commit
 * closes the Temp, carries attributes over, replaces the target through a ".old" backup, then
 * reads the file back with checkHolds; on failure undoFailedReplace moves the old file back or
 * tells the user where both texts are. osError turns the common refusals into advice.
 */
#include "hosts/HostsFileIo.h"
#include "util/ProcessElevation.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <aclapi.h>

#include <algorithm>

namespace HostsIo {

namespace {

// Not in every SDK's headers.
constexpr DWORD kErrorDirectoryNotSupported = 336; // ERROR_DIRECTORY_NOT_SUPPORTED

std::wstring nativePath(const QString& path)
{
    // Backslash separators and a wide string, as the W functions expect.
    return QDir::toNativeSeparators(path).toStdWString();
}

DWORD attributesOf(const QString& path)
{
    // INVALID_FILE_ATTRIBUTES comes back when nothing can be found at the path, which several
    // callers read as "no file there".
    return GetFileAttributesW(nativePath(path).c_str());
}

// The system's failure, with what the user can do about the ones that users of the hosts
// file on Windows meet: the read-only attribute (which stops administrators too), another
// program holding the file, security software refusing an administrator.
OsError osError(DWORD code, const QString& path)
{
    OsError e;
    e.code = static_cast<int>(code);
    const QString where = QStringLiteral(": ") + QDir::toNativeSeparators(path);
    // The attributes are read when the error is built, so they describe the file as it is now.
    const DWORD attributes = attributesOf(path);
    const bool readOnly = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
    // The read-only check comes before the elevation check, so an administrator stopped by the
    // read-only attribute gets that advice rather than the one about security software.
    if (code == ERROR_ACCESS_DENIED && readOnly) {
        e.text = QStringLiteral("the file is marked read-only; clear its read-only attribute (in its "
                                "properties, or with attrib -r) and try again") +
                 where;
    } else if (code == kErrorDirectoryNotSupported) {
        e.text = QStringLiteral("this is a folder, not a file") + where;
    } else if (code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION) {
        e.text = QStringLiteral("another program holds the file open (security software often guards the "
                                "hosts file); close that program or allow this change in it, then try "
                                "again") +
                 where;
    } else if (code == ERROR_ACCESS_DENIED && process_is_elevated()) {
        e.permission = true;
        e.text = QStringLiteral("access denied although running as administrator; security software may be "
                                "guarding the hosts file: allow this change in it, then try again") +
                 where;
    } else {
        // The read-only, folder and sharing branches leave permission false; here it is set for
        // access denied, write protection and a missing privilege.
        e.permission =
            code == ERROR_ACCESS_DENIED || code == ERROR_WRITE_PROTECT || code == ERROR_PRIVILEGE_NOT_HELD;
        e.text = qt_error_string(static_cast<int>(code)) + where;
    }
    return e;
}

// A folder where the file should be: CreateFileW refuses to open it with an access error,
// which would read as a missing permission.
bool isFolder(const QString& path)
{
    const DWORD attributes = attributesOf(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

HANDLE openFile(const QString& path, DWORD access, DWORD share, DWORD disposition)
{
    return CreateFileW(nativePath(path).c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

bool seek(HANDLE h, qint64 offset)
{
    LARGE_INTEGER li;
    li.QuadPart = offset;
    // Positions from the start of the file; the handle has one file pointer, shared by reads and
    // writes.
    return SetFilePointerEx(h, li, nullptr, FILE_BEGIN);
}

// Reads to the end, or stops once more than `limit` bytes are in.
OsError readHandle(HANDLE h, QByteArray* bytes, const QString& path, qint64 limit)
{
    bytes->clear();
    // Rewinds first, because an earlier write or truncate on the same handle leaves the pointer
    // elsewhere; the limit works as in the POSIX preadAll.
    if (!seek(h, 0))
        return osError(GetLastError(), path);
    char buf[64 * 1024];
    while (bytes->size() <= limit) {
        DWORD got = 0;
        if (!ReadFile(h, buf, sizeof buf, &got, nullptr))
            return osError(GetLastError(), path);
        if (got == 0)
            return {};
        bytes->append(buf, static_cast<qsizetype>(got));
    }
    return {};
}

QString identityOfHandle(HANDLE h)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info))
        return {};
    // The 64-bit index is built from its two halves, so high 1 and low 2 give 0x100000002; the
    // result is volume serial and index in hexadecimal joined by '-', and empty when the query
    // fails.
    const quint64 index = (quint64(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return QString::number(info.dwVolumeSerialNumber, 16) + u'-' + QString::number(index, 16);
}

// Whether this process's user made the file: its owner is the user, or the owner that the
// user's token gives new files (the administrators, for an elevated process).
bool isOwnFile(const QString& path)
{
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    // The owner SID points into the descriptor `sd`, which is allocated here and released with
    // LocalFree at the end.
    if (GetNamedSecurityInfoW(nativePath(path).c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                              nullptr, nullptr, nullptr, &sd) != ERROR_SUCCESS)
        return false;
    bool own = false;
    HANDLE token = nullptr;
    if (owner && OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        for (const TOKEN_INFORMATION_CLASS kind : {TokenUser, TokenOwner}) {
            DWORD size = 0;
            // The first call only learns the buffer size; a size of 0 skips that kind.
            GetTokenInformation(token, kind, nullptr, 0, &size);
            QByteArray buffer(qsizetype(size), '\0');
            if (size == 0 || !GetTokenInformation(token, kind, buffer.data(), size, &size))
                continue;
            const PSID sid = kind == TokenUser ? reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid
                                               : reinterpret_cast<TOKEN_OWNER*>(buffer.data())->Owner;
            // Either the user or the default owner for new files matching the file's owner counts
            // as own.
            own = own || EqualSid(owner, sid);
        }
        CloseHandle(token);
    }
    LocalFree(sd);
    return own;
}

OsError writeHandle(HANDLE h, QByteArrayView data, qint64 offset, std::optional<HostsStep> step,
                    const QString& path)
{
    if (!seek(h, offset))
        return osError(GetLastError(), path);
    const HostsFault* fault = faultAt(step);
    qsizetype done = 0;
    while (done < data.size()) {
        // Each WriteFile gets at most 1 << 30 bytes, so the length always fits its DWORD; a fault
        // cuts writing short as in the POSIX pwriteAll.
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

bool isTempName(const QString& name, const QString& base)
{
    const QString prefix = base + QLatin1String(tempInfix);
    // A name is base + tempInfix + eight characters + ".tmp", 12 more than the prefix; the prefix
    // and suffix are compared case-insensitively, the digits must be lowercase hexadecimal, as
    // create writes them.
    if (name.size() != prefix.size() + 12 || !name.startsWith(prefix, Qt::CaseInsensitive) ||
        !name.endsWith(QLatin1String(".tmp"), Qt::CaseInsensitive))
        return false;
    const QStringView digits = QStringView(name).sliced(prefix.size(), 8);
    return std::all_of(digits.begin(), digits.end(),
                       [](QChar c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'); });
}

} // namespace

OsError resolve(const QString& path, QString* target)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    // Every failure of canonicalFilePath, whatever its cause, is reported as file not found.
    if (canonical.isEmpty())
        return osError(ERROR_FILE_NOT_FOUND, path);
    *target = canonical;
    return {};
}

OsError readFile(const QString& target, QByteArray* bytes)
{
    if (isFolder(target))
        return osError(kErrorDirectoryNotSupported, target);
    const HANDLE h =
        openFile(target, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING);
    if (h == INVALID_HANDLE_VALUE)
        return osError(GetLastError(), target);
    LARGE_INTEGER size{};
    OsError e;
    if (!GetFileSizeEx(h, &size))
        e = osError(GetLastError(), target);
    else if (size.QuadPart > kHostsMaxBytes)
        e = tooLarge(size.QuadPart, target);
    else
        e = readHandle(h, bytes, target, kHostsMaxBytes);
    // The handle is closed before returning on every path through the checks above.
    CloseHandle(h);
    // It grew while it was read.
    if (!e && bytes->size() > kHostsMaxBytes) {
        e = tooLarge(bytes->size(), target);
        bytes->clear();
    }
    return e;
}

OsError identityOf(const QString& target, QString* identity)
{
    const HANDLE h =
        openFile(target, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING);
    if (h == INVALID_HANDLE_VALUE)
        return osError(GetLastError(), target);
    *identity = identityOfHandle(h);
    CloseHandle(h);
    return {};
}

Target::~Target()
{
    if (m_h != INVALID_HANDLE_VALUE)
        CloseHandle(m_h);
}

OsError Target::open(const QString& target)
{
    m_path = target;
    if (const HostsFault* f = faultAt(HostsStep::Open))
        return osError(static_cast<DWORD>(f->error), target);
    if (isFolder(target))
        return osError(kErrorDirectoryNotSupported, target);
    // Shared, so that ReplaceFileW can swap the file while it is open here.
    m_h = openFile(target, GENERIC_READ | GENERIC_WRITE,
                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING);
    if (m_h == INVALID_HANDLE_VALUE)
        return osError(GetLastError(), target);
    return {};
}

QString Target::identity() const
{
    return identityOfHandle(m_h);
}

int Target::linkCount() const
{
    BY_HANDLE_FILE_INFORMATION info{};
    return GetFileInformationByHandle(m_h, &info) ? int(info.nNumberOfLinks) : 0;
}

OsError Target::readAll(QByteArray* bytes, qint64 limit) const
{
    return readHandle(m_h, bytes, m_path, limit);
}

OsError Target::size(qint64* size) const
{
    LARGE_INTEGER li;
    if (!GetFileSizeEx(m_h, &li))
        return osError(GetLastError(), m_path);
    *size = li.QuadPart;
    return {};
}

OsError Target::writeAt(QByteArrayView data, qint64 offset, std::optional<HostsStep> step)
{
    return writeHandle(m_h, data, offset, step, m_path);
}

OsError Target::truncate(qint64 length, std::optional<HostsStep> step)
{
    if (const HostsFault* f = faultAt(step))
        return osError(static_cast<DWORD>(f->error), m_path);
    // SetEndOfFile cuts the file at the file pointer, so the pointer is moved to `length` first
    // and stays there.
    if (!seek(m_h, length) || !SetEndOfFile(m_h))
        return osError(GetLastError(), m_path);
    return {};
}

OsError Target::sync(std::optional<HostsStep> step)
{
    if (const HostsFault* f = faultAt(step))
        return osError(static_cast<DWORD>(f->error), m_path);
    if (!FlushFileBuffers(m_h))
        return osError(GetLastError(), m_path);
    return {};
}

bool Target::renameable() const
{
    BY_HANDLE_FILE_INFORMATION info;
    // Only the link count is checked: a mount point is not considered.
    return GetFileInformationByHandle(m_h, &info) && info.nNumberOfLinks <= 1;
}

Temp::~Temp()
{
    discard();
}

void Temp::discard()
{
    if (m_h == INVALID_HANDLE_VALUE)
        return;
    // The handle is closed before DeleteFileW, since a file open without delete sharing cannot be
    // deleted.
    CloseHandle(m_h);
    m_h = INVALID_HANDLE_VALUE;
    DeleteFileW(nativePath(QString::fromUtf8(m_path)).c_str());
}

bool Temp::create(const Target& target)
{
    m_target = target.m_path;
    if (faultAt(HostsStep::TempCreate))
        return false;
    const QString temp =
        m_target + QLatin1String(tempInfix) +
        QStringLiteral("%1.tmp").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    m_path = temp.toUtf8();
    // Not shared: a cleaner cannot delete it while it is open here.
    m_h = openFile(temp, GENERIC_WRITE, 0, CREATE_NEW);
    return m_h != INVALID_HANDLE_VALUE;
}

OsError Temp::write(const QByteArray& bytes)
{
    // Kept for checkHolds, which compares the file against it after commit.
    m_bytes = bytes;
    if (OsError e = writeHandle(m_h, bytes, 0, HostsStep::TempWrite, m_target))
        return e;
    if (const HostsFault* f = faultAt(HostsStep::TempSync))
        return osError(static_cast<DWORD>(f->error), m_target);
    if (!FlushFileBuffers(m_h))
        return osError(GetLastError(), m_target);
    return {};
}

OsError Temp::commit()
{
    const QString temp = QString::fromUtf8(m_path);
    // The handle must be closed before ReplaceFileW can move the file; if closing fails the target
    // is still untouched, so a write in place may follow.
    if (!CloseHandle(m_h)) {
        m_h = INVALID_HANDLE_VALUE;
        OsError e = osError(GetLastError(), m_target);
        e.inPlaceMayFollow = true;
        DeleteFileW(nativePath(temp).c_str());
        return e;
    }
    m_h = INVALID_HANDLE_VALUE;
    // ReplaceFileW is documented to carry the attributes over; given to the new file
    // beforehand they are kept also where it does not (Wine).
    const DWORD attributes = attributesOf(m_target);
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        // Read-only is not carried over, so the new file can be moved into place and written
        // later; when none of the listed bits is set, FILE_ATTRIBUTE_NORMAL stands for none.
        const DWORD kept = attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                         FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
        SetFileAttributesW(nativePath(temp).c_str(), kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL);
    }
    // The old file goes aside under a name of its own first: without one, a failure to
    // move the new file in would leave no file at the path, and the new text only in the
    // temporary file.
    const QString backup = temp.chopped(4) + QStringLiteral(".old");
    DWORD error = 0;
    if (const HostsFault* f = faultAt(HostsStep::Rename)) {
        // The state Windows documents for the error.
        error = static_cast<DWORD>(f->error);
        // For this error the fault moves the target aside the way a real failure would, so
        // undoFailedReplace finds and restores it.
        if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2)
            MoveFileExW(nativePath(m_target).c_str(), nativePath(backup).c_str(), 0);
    }
    // ReplaceFileW keeps the replaced file's owner, access-control list and attributes.
    else if (!ReplaceFileW(nativePath(m_target).c_str(), nativePath(temp).c_str(), nativePath(backup).c_str(),
                           REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr))
        error = GetLastError();
    if (error == 0) {
        // This fault copies the old text back over the new file, so checkHolds sees other bytes.
        if (faultAt(HostsStep::ReadBack))
            CopyFileW(nativePath(backup).c_str(), nativePath(m_target).c_str(), FALSE);
        // Security software may undo the replace at once, or swap in a file of its own.
        if (OsError e = checkHolds(m_target, m_bytes)) {
            e.text +=
                QStringLiteral(" (the text before is kept in %1)").arg(QDir::toNativeSeparators(backup));
            return e;
        }
        // The backup is removed only after the read-back matched.
        DeleteFileW(nativePath(backup).c_str());
        return {};
    }
    return undoFailedReplace(error, backup);
}

OsError Temp::undoFailedReplace(DWORD error, const QString& backup)
{
    const QString temp = QString::fromUtf8(m_path);
    // These are the three errors ReplaceFileW documents for a failure part-way; they get advice
    // about security software in place of the system's wording.
    const bool documented = error == ERROR_UNABLE_TO_REMOVE_REPLACED ||
                            error == ERROR_UNABLE_TO_MOVE_REPLACEMENT ||
                            error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2;
    OsError e = osError(error, m_target);
    if (documented)
        e.text = QStringLiteral("Windows could not replace the file (%1); security software that checks new "
                                "files in this folder is the usual cause: allow this program in it, or add "
                                "the lines by hand: %2")
                     .arg(qt_error_string(int(error)), QDir::toNativeSeparators(m_target));
    // Whatever the error says, what counts is where the old file is now.
    const bool moved = attributesOf(m_target) == INVALID_FILE_ATTRIBUTES;
    if (moved) {
        DWORD putBack = 0;
        if (const HostsFault* f = faultAt(HostsStep::PutBack))
            putBack = static_cast<DWORD>(f->error);
        else if (!MoveFileExW(nativePath(backup).c_str(), nativePath(m_target).c_str(),
                              MOVEFILE_WRITE_THROUGH))
            putBack = GetLastError();
        if (putBack != 0) {
            // Both texts stay where they are: they may be the user's only copies now.
            const QString name = QFileInfo(m_target).fileName();
            // If the backup is gone too, the message points only to the temporary file holding the
            // new text.
            if (attributesOf(backup) != INVALID_FILE_ATTRIBUTES)
                e.text += QStringLiteral(". The file was moved to %1 and could not be put back (%2): rename "
                                         "it back to %3. The new text is in %4")
                              .arg(QDir::toNativeSeparators(backup), qt_error_string(int(putBack)), name,
                                   QDir::toNativeSeparators(temp));
            else
                e.text +=
                    QStringLiteral(". The file is gone from its place; the new text is in %1: rename it "
                                   "to %2")
                        .arg(QDir::toNativeSeparators(temp), name);
            return e;
        }
    }
    // The old file is in its place again; nothing else of this write is left.
    DeleteFileW(nativePath(temp).c_str());
    DeleteFileW(nativePath(backup).c_str());
    e.text += QStringLiteral(". It was left as it was");
    // A write in place is offered only for an error outside the documented three with the target
    // never moved; a sharing violation with the file in place gives true,
    // ERROR_UNABLE_TO_REMOVE_REPLACED gives false.
    e.inPlaceMayFollow = !documented && !moved;
    return e;
}

void removeStaleTemps(const QString& target)
{
    const QFileInfo info(target);
    const QDir folder = info.dir();
    // The wildcard only narrows the listing; isTempName below checks the exact shape, as the
    // wildcard also matches other lengths and characters.
    const QStringList names =
        folder.entryList({info.fileName() + QLatin1String(tempInfix) + QStringLiteral("*.tmp")},
                         QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        const QString path = folder.filePath(name);
        const DWORD attributes = attributesOf(path);
        // Folders, reparse points and files whose owner is not this user are skipped.
        if (!isTempName(name, info.fileName()) || attributes == INVALID_FILE_ATTRIBUTES ||
            (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) || !isOwnFile(path))
            continue;
        // A live writer keeps its file open without sharing, so this fails for it.
        DeleteFileW(nativePath(path).c_str());
    }
}

} // namespace HostsIo
