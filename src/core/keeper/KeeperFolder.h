#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Where the keeper keeps its files (the standby list, the record of its runs): the folder
// "keeper" beside the hosts history of the user who runs it. Root's (/var/lib/pinglark/
// keeper) and the administrators' (%ProgramData%\Pinglark\keeper) are the scheduled
// keeper's, readable by every user so that the window shows them without a prompt; they
// hold nothing secret, while the history beside them stays private. A user's own folder is
// private to that user.
//
// The history folder's rules of trust hold here too: a folder is used only when it is a
// folder (not a link) that nobody but its owner may write, and a file is read only when it
// is a regular file (not a link) of that owner. A process reads what it or the
// administrator wrote, never what another user could have put there. KeeperFolder_posix.cpp
// and KeeperFolder_win.cpp are the platform sides.
namespace KeeperFolder {

// This process's folder: "keeper" beside HostsHistory::folder().
QString own();
// The scheduled keeper's folder: root's on Linux, the one under ProgramData on Windows.
// For root (an elevated process on Windows) it is own().
QString scheduled();
// The scheduled keeper's folder without a test's override (the platform side).
QString defaultScheduled();
// Empty paths restore the defaults.
void setOwnForTesting(const QString& dir);
void setScheduledForTesting(const QString& dir);

// Creates `dir` (parents as needed) for this process's files and checks it as distrust()
// does. Root's and the administrators' are readable by every user, a user's are private.
// The reason when it cannot be used; empty when it can.
QString make(const QString& dir);

// Why the existing folder `dir` cannot be trusted: not a folder, a link, an owner that is
// neither this process's user nor the administrator, or others may write to it. Empty when
// it can.
QString distrust(const QString& dir);

// The file `name` in `dir`, at most `maxBytes` long, when `dir` passes distrust() and the
// file is a regular file of the folder's owner. Nothing when there is no such file (then
// `error` stays empty) or it cannot be trusted or read (`error` says why).
std::optional<QByteArray> read(const QString& dir, const QString& name, qint64 maxBytes, QString* error);

// Writes `content` as the file `name` in `dir` (made as make() makes it) so that a reader
// sees the old content or the new one, never half of one. The reason when it could not
// be stored; empty when it was.
QString store(const QString& dir, const QString& name, const QByteArray& content);

} // namespace KeeperFolder
