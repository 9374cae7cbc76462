#pragma once

#include "hosts/HostsFile.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

// The operating-system side of the hosts-file writer, one implementation per platform.
// Every step that the test seam can fail names its HostsStep.
namespace HostsIo {

// A failure of the operating system: its code, whether it is a refusal of access, and
// its wording followed by the file's path.
struct OsError
{
    int code = 0;
    bool permission = false;
    QString text;
    // A failed replace (Temp::commit) left the target as it was, and it may still be
    // rewritten in place.
    bool inPlaceMayFollow = false;
    // checkHolds(): the write went through, but the file holds other bytes now.
    bool notHeld = false;
    explicit operator bool() const { return code != 0; }
};

// The file behind `path`, symbolic links followed.
OsError resolve(const QString& path, QString* target);

// The whole content of a regular file of at most kHostsMaxBytes; a larger one is refused
// before it is read (tooLarge()).
OsError readFile(const QString& target, QByteArray* bytes);
OsError tooLarge(qint64 size, const QString& target);

// Fails unless the file at `target` holds exactly `bytes` now: a write that the system
// reported done may still have been undone by something else (security software).
OsError checkHolds(const QString& target, const QByteArray& bytes);

// What tells the file behind `target` from every other file on the system while it exists
// (its device and inode; on Windows its volume and file index), as text.
OsError identityOf(const QString& target, QString* identity);

// The hosts file, opened for reading and writing.
class Target
{
public:
    Target() = default;
    ~Target();
    Target(const Target&) = delete;
    Target& operator=(const Target&) = delete;

    // Fails where the system would refuse a write to the file itself (HostsStep::Open),
    // and, on POSIX systems, for a process other than root where the file is another
    // user's: its writers take turns under a lock private to each user (HostsLock), so
    // only the owner and root write a file.
    OsError open(const QString& target);
    const QString& path() const { return m_path; }
    // identityOf() of the file as opened.
    QString identity() const;
    int linkCount() const;

    // The content, read to its end, or at most `limit` bytes and one more.
    OsError readAll(QByteArray* bytes, qint64 limit = kHostsMaxBytes) const;
    OsError size(qint64* size) const;
    // Writes all of `data` at `offset` in as few writes as the system allows.
    OsError writeAt(QByteArrayView data, qint64 offset, std::optional<HostsStep> step);
    OsError truncate(qint64 length, std::optional<HostsStep> step);
    OsError sync(std::optional<HostsStep> step);

    // False when renaming a new file over this one would not replace it for every name it
    // has: a mount point (a bind-mounted file), or more than one hard link.
    bool renameable() const;

private:
    friend class Temp;
    QString m_path;
#ifdef Q_OS_WIN
    HANDLE m_h = INVALID_HANDLE_VALUE;
#else
    int m_fd = -1;
#endif
};

// A new file beside the target, with its owner, mode and extended attributes, that
// replaces it when committed. Until then a lock on it tells removeStaleTemps() that its
// writer is alive; a Temp that is not committed removes itself.
class Temp
{
public:
    Temp() = default;
    ~Temp();
    Temp(const Temp&) = delete;
    Temp& operator=(const Temp&) = delete;

    // False when no such file can be made (a folder without write access, metadata that
    // cannot be given to it); nothing is left behind then (HostsStep::TempCreate).
    bool create(const Target& target);
    // Writes and flushes the whole new content (HostsStep::TempWrite, TempSync).
    OsError write(const QByteArray& bytes);
    // Puts the file in the target's place (HostsStep::Rename). On POSIX systems a rename:
    // on failure the target is untouched and the temporary file gone. On Windows
    // ReplaceFileW, which moves the old file aside first: after a failure part-way the old
    // file is put back, and what could not be undone is named in the error; success means
    // that the file at the target's path holds the new bytes (HostsStep::ReadBack).
    // inPlaceMayFollow tells whether the target was left untouched by a failure that a
    // write in place may get around.
    OsError commit();

private:
    void discard();
    QString m_target;
    QByteArray m_path;
    QByteArray m_bytes;
#ifdef Q_OS_WIN
    OsError undoFailedReplace(DWORD error, const QString& backup);
    HANDLE m_h = INVALID_HANDLE_VALUE;
#else
    int m_fd = -1;
#endif
};

// Removes the temporary files that writers killed before their rename left beside
// `target`: only regular files of this process's user with names of exactly the program's
// own pattern, and only files that no live writer holds.
void removeStaleTemps(const QString& target);

// For the platform implementations (HostsFileIo_posix.cpp, HostsFileIo_win.cpp).

// The fault a test set for `step`, if any.
const HostsFault* faultAt(std::optional<HostsStep> step);

// The temporary file's name is the target's with this inserted: ".hosts.pinglark-XXXXXX"
// beside "hosts" (six characters from mkstemp), "hosts.pinglark-XXXXXXXX.tmp" on Windows
// (eight hexadecimal digits).
inline constexpr char tempInfix[] = ".pinglark-";

} // namespace HostsIo
