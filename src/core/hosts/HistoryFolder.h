#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

class FileLock;

// The platform side of the hosts history (HistoryFolder_posix.cpp, HistoryFolder_win.cpp):
// where the versions live, how their folder is made and locked, and how one is stored.
namespace HistoryFolder {

// The folder when no override is set.
QString defaultFolder();

#ifdef Q_OS_WIN
// Where elevated runs keep their versions: under %ProgramData%, which every user can read
// and only administrators can change. Empty when the system does not name that folder.
QString administratorFolder();
// Why `dir` is not a folder that only the administrators (and the system) can change;
// empty when it is, and always under Wine, which keeps no access lists.
QString administratorsOnlyReason(const QString& dir);
#endif

// The folder that changes made as administrator (sudo, pkexec) keep their versions in,
// when that is not this process's own default: root's folder for other users on Linux;
// empty for root itself, and where elevation keeps the user's folder (macOS, Windows).
QString elevatedFolder();

// The folder of the administrator's versions when this process may read it without being
// the administrator and does not keep its own there: on Windows the one under ProgramData,
// for a process that is not elevated. Empty elsewhere.
QString readableAdministratorFolder();

// Creates `dir` and any missing parents, private to this user, and checks it as distrust()
// does. The reason when it cannot be used; empty when it can.
QString make(const QString& dir);

// Why the existing folder `dir` cannot be trusted with versions that may be written into
// the hosts file: it is not a folder (a symbolic link included), another user owns it, or
// users other than its owner may write to it. Empty when it can. An existing folder's
// mode is never changed: a folder that others could write may already hold their files.
QString distrust(const QString& dir);

// The content of the version file `name` in `dir`, read only when it is a regular file
// (not a link) of this user: a file someone else put there is never written back.
bool readVersion(const QString& dir, const QString& name, QByteArray* content);

// The folder, locked against other processes that keep or trim versions, for as long as
// this object lives: a FileLock in the folder, which nobody but the folder's writers can
// hold, taken within HostsLock::waitMs(). error() says why it is not held.
class Lock
{
public:
    explicit Lock(const QString& dir);
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    const QString& error() const { return m_error; }

private:
    std::unique_ptr<FileLock> m_lock;
    QString m_error;
};

// Writes `content` as the file `name` in `dir` so that it is whole once it has its name.
// The reason when it could not be stored; empty when it was.
QString store(const QString& dir, const QByteArray& content, const QString& name);

} // namespace HistoryFolder
