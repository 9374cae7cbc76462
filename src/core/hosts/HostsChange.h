#pragma once

#include "hosts/HostsFile.h"
#include "hosts/HostsHistory.h"
#include "hosts/HostsResult.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// The changes the program makes to a hosts file. Each one takes the file's HostsLock,
// reads the file once, works out the whole new content, keeps the old content as a
// version (HostsHistory) and only then writes the file with write_hosts_file, and lets go
// of the lock after that. When the version cannot be kept, nothing is written. When the
// write fails, its version is removed again; a writer killed between the two leaves a
// version whose file still holds its old content, which undo passes over. A change that
// would leave the bytes as they are writes nothing and keeps no version. A writer that
// does not get the lock in time writes nothing (Failed).
//
// A writer killed in the middle of an in-place write may leave a text followed by blanks
// (spaces, line ends). Where that text is one the history knows, undo and restore take
// the file for that text, and the next change writes it without the blanks.

// Whether the system would let this process write the file at `path` now: Ok, or
// PermissionDenied or Failed with the system's wording. Nothing is written.
HostsResult check_hosts_writable(const QString& path);

// The one writer behind all changes, for a caller that holds the file's HostsLock since
// it read `current`: keeps `before` (`current` without blanks left after a known text) as
// a version described by `change`, then writes `bytes` over `current`.
HostsResult write_hosts_change(const QString& path, const QByteArray& current, const QByteArray& before,
                               const QByteArray& bytes, const QString& change);

// Which names a pin refuses beyond those check_hosts_input refuses.
enum class HostsPinRule
{
    AnyName,
    // None of the machine's own names: not one that the file maps to a loopback address
    // (hosts_loopback_names), nor "localhost" or the machine's name (is_machine_host_name),
    // compared as the resolvers compare names. The administrator helper must not move them.
    NotOnLoopback,
};

// The refusal pin_hosts would give the names under `rule` for the file as it is now
// (LoopbackHost with the refused names in `detail`), so that a caller can refuse them
// before it spends time on probes; Ok when there is none or the file cannot be read (the
// write then says why).
HostsResult check_hosts_rule(const QString& path, const QStringList& hosts, HostsPinRule rule);

// Pins `ip` for each host in turn, as pin_hosts_text does, in one write ("pin ADDRESS
// NAME..."). The address and the hosts are checked first (check_hosts_input); a name that
// `rule` refuses gives LoopbackHost with the refused names in `detail`, before anything
// is written.
HostsResult pin_hosts(const QString& path, const QString& ip, const QStringList& hosts,
                      HostsPinRule rule = HostsPinRule::AnyName);

// Takes the hosts out of the file, as unpin_hosts_text does, in one write ("remove
// NAME..."). Write::None when no line named any of them. Host names are checked first.
HostsResult unpin_hosts(const QString& path, const QStringList& hosts);

// What undo would do now.
struct HostsUndoPlan
{
    enum class Status
    {
        Ready,         // `version` is the change to undo: the file is exactly what it wrote
        NothingToUndo, // no version of this file
        ChangedSince,  // the file is no longer what the program's last change wrote
        Unreadable,    // the file or the history could not be read (`detail`)
    };
    Status status = Status::NothingToUndo;
    HostsVersion version; // Ready: the version to undo; ChangedSince: the newest one
    QByteArray current;   // the file as read
    QString detail;
};

// The newest version of the file whose change is what the file holds now (blanks left
// after it allowed). Versions whose change never reached the file (it still holds their
// old text) are passed over.
HostsUndoPlan plan_hosts_undo(const QString& path);
// The same over versions listed elsewhere (newest first) and the file's bytes as read:
// the administrator's versions, which only the administrator helper can list.
HostsUndoPlan plan_hosts_undo(const QList<HostsVersion>& versions, const QByteArray& current);

// SHA-256 of the file's bytes as they are now; empty when it cannot be read.
QByteArray hosts_file_sha256(const QString& path);

// Puts back the text from before the program's last change of the file, when the file is
// still exactly what that change wrote ("undo ID"). Otherwise NothingToUndo or Changed.
HostsResult undo_hosts(const QString& path, qint64* undone = nullptr);

// Puts back the text kept in version `id` of the file ("restore ID"): NothingToUndo when
// there is no such version of this file. Without `force` it refuses (Changed) when the
// file is not exactly what the program's last change wrote, so that an outside edit is
// never lost unasked; with it the edit is kept as a version like any other text.
HostsResult restore_hosts(const QString& path, qint64 id, bool force);
