#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// The versions of the hosts file that the program keeps before each change it makes, so
// that a change can be undone and any earlier text put back.
//
// Each version is one file in the history folder of the user who made the change:
// "<id>.version", a one-line JSON header (format, id, time, change, hosts path, sizes and
// SHA-256 of the text before and after the change) followed by the whole text before the
// change, byte for byte. The folder has mode 0700 and each version 0600; versions are
// written to a temporary file and renamed into place, so a reader never sees half of one.

struct HostsVersion
{
    qint64 id = 0;  // increasing; the newest version has the highest
    QDateTime time; // UTC
    // What the change did: "pin ADDRESS NAME...", "remove NAME...", "undo ID", "restore ID".
    QString change;
    QString path;      // the hosts file, absolute
    QByteArray before; // the whole file before the change
    qint64 afterSize = 0;
    QByteArray afterSha256; // of the bytes the change wrote, raw
};

namespace HostsHistory {

// Versions kept per history folder; the oldest beyond it are removed after each change.
inline constexpr int kKept = 20;

// The history folder of this process: PINGLARK_HOSTS_HISTORY when it is set; else, for
// root, /var/lib/pinglark/hosts-history; for others $XDG_STATE_HOME/pinglark/hosts-history
// ($HOME/.local/state when XDG_STATE_HOME is unset or not absolute). On Windows and macOS
// the per-user application data folder holds "hosts-history".
QString folder();
// An empty path restores the default.
void setFolderForTesting(const QString& path);

// Where changes made as administrator (sudo, pkexec) keep their versions, when this
// process cannot see them in its own folder: /var/lib/pinglark/hosts-history for users
// other than root on Linux; empty for root, on macOS and on Windows.
QString elevatedFolder();

// Where the versions of changes made as administrator are, seen from this process.
struct AdministratorHistory
{
    enum class Where
    {
        // In folder(): this process keeps its versions where the administrator does (root;
        // an elevated process on Windows).
        Own,
        // In `folder`, which this process may read itself: on Windows the folder under
        // ProgramData, which every user can read and only administrators can change.
        Readable,
        // In `folder`, which only the administrator may read: root's on Linux. The
        // administrator helper lists it.
        Helper,
    };
    Where where = Where::Own;
    QString folder;
};
AdministratorHistory administratorHistory();
// Tests run as root (or elevated, under Wine) and need the other answers too; nullopt
// gives the system's answer back.
void setAdministratorHistoryForTesting(const std::optional<AdministratorHistory>& where);

// The absolute form of a hosts-file path, by which versions are matched to files.
QString hostsKey(const QString& hostsPath);

struct Recorded
{
    qint64 id = 0;
    QString error; // why the version could not be kept
    bool ok() const { return id > 0; }
};

// Keeps `before` as the newest version of `hostsPath`, `after` being what the change is
// about to write. Creates the folder (mode 0700, parents as needed); refuses a folder that
// is not a folder, that another user owns or that others may write to, and never changes
// an existing folder's mode. The version is on disk (flushed) before this returns.
Recorded record(const QString& hostsPath, const QString& change, const QByteArray& before,
                const QByteArray& after);

// What a change that could not keep its version says, `reason` being why.
QString notKeptText(const QString& reason);

// The history folder, made as record() makes it, with the folder "locks" in it, which the
// writers' lock of every hosts file this user changes lives in (HostsLock). The reason
// when either cannot be used (notKeptText() when it is the history folder); empty when
// they can.
QString makeLockFolder(QString* lockFolder);

// Removes version `id`: the change it was kept for did not reach the file.
bool discard(qint64 id);

// Removes the oldest versions beyond kKept.
void trim();

struct Listing
{
    QList<HostsVersion> versions; // newest first
    QString error;                // the folder exists but cannot be read or trusted
};

// The intact versions of `hostsPath` (of every file when it is empty), every one kept,
// ordered by number. Versions that are damaged (cut short, edited), links, and files that
// are not regular or not this user's are left out. A missing folder is an empty history; a
// folder that record() would refuse is an error.
Listing list(const QString& hostsPath = {});
// The same for the versions kept in `folder` (the administrator's, when readable).
Listing listFolder(const QString& folder, const QString& hostsPath = {});

QByteArray sha256(const QByteArray& bytes);

} // namespace HostsHistory
