#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Editing the operating system's hosts file: pin one address for one host name.
struct HostsResult
{
    enum class Status
    {
        Ok,
        PermissionDenied, // the system denied access (EACCES, EPERM; ERROR_ACCESS_DENIED)
        Failed,           // anything else: missing file, bad encoding, I/O error
        InvalidAddress,   // refused before any file access: not an IPv4/IPv6 literal
        InvalidHost,      // refused before any file access: empty, white space, "#", control char
    };
    // How an edit that succeeded was written.
    enum class Write
    {
        None,
        Appended,         // one write of the new line at the end
        Replaced,         // temporary file beside the target, renamed over it
        RewrittenInPlace, // the rename was impossible (bind mount, hard links, no rights on the folder)
    };

    Status status = Status::Ok;
    Write write = Write::None;
    // The system's wording for Failed and PermissionDenied; for the two refusals the
    // offending text, quoted, with control characters escaped so it can be shown.
    QString detail;

    bool ok() const { return status == Status::Ok; }
};

// Checks the address and every host name without touching any file. The first refused
// value wins (the address first, then the hosts in order).
HostsResult check_hosts_input(const QString& ip, const QStringList& hosts);

// Pins `ip` for `host` in the hosts file at `path`: the last line that names the host
// (as a plain substring, before any "#") is replaced by "ip host" and a line end, and the
// file rewritten; without such a line, a line end and "ip host" are appended in one
// write. The file is read in the locale encoding, else strict UTF-8 (a byte-order mark
// kept), and written back in the same one with the platform's line ends.
//
// A rewrite goes to a temporary file beside the target (a symbolic link is followed and
// kept), which gets the original's owner, mode and extended attributes and replaces it by
// rename. Where that is impossible the file is rewritten in place, and on a failure
// part-way its original bytes are written back. A failed append is cut back to the
// original length. The file is never created.
HostsResult update_hosts(const QString& path, const QString& ip, const QString& host);

// The index of the line that update_hosts edits: the last one where `host` occurs and
// its first occurrence starts before the first "#" (or there is no "#"). -1 when none.
qsizetype find_hosts_line(const QStringList& lines, const QString& host);

// The operating system's hosts file: "C:\Windows\System32\drivers\etc\hosts" on Windows,
// "/etc/hosts" elsewhere.
QString defaultHostsPath();

// The hosts file that Write Hosts edits: defaultHostsPath() unless a test pointed it
// elsewhere.
QString hostsPath();
// An empty path restores the default.
void setHostsPathForTesting(const QString& path);

// Test seam: make steps of the file edit fail with the system error `error` once
// `afterBytes` bytes of their data are written (steps that write nothing fail at once).
enum class HostsStep
{
    Append,
    TempWrite,
    TempSync,
    Rename,
    InPlaceWrite,
};
struct HostsFault
{
    HostsStep step;
    int error; // errno (a Windows error code on Windows)
    qsizetype afterBytes = 0;
};
// An empty list turns injection off.
void setHostsFaultsForTesting(const QList<HostsFault>& faults);
