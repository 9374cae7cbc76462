#pragma once

#include "hosts/HostsEdit.h"
#include "hosts/HostsResult.h"
#include "util/TextCodec.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Reading and writing the operating system's hosts file. The text edits themselves are in
// HostsEdit.h.

// The largest hosts file that is read or changed. Ad-blocking lists of several hundred
// thousand lines stay well below it; every byte of the file is held several times over
// while it is edited and kept once more in each of the history's versions, and the system's
// resolvers read the whole file for every name they look up.
inline constexpr qint64 kHostsMaxBytes = 16 * 1024 * 1024;

// The hosts file as read for an edit.
struct HostsFileContent
{
    HostsResult result; // Failed or PermissionDenied when the file could not be read or decoded
    QByteArray bytes;   // exactly as read
    QString text;
    TextCodec::Encoding encoding = TextCodec::Encoding::Locale;
};

// Reads the whole file at `path` (a symbolic link is followed) and decodes it in the
// locale encoding, else as strict UTF-8 (a byte-order mark kept as U+FEFF). A file larger
// than kHostsMaxBytes is refused before it is read.
HostsFileContent read_hosts_file(const QString& path);

// The bytes of the file after `edit` of `content`: an append adds the encoded addition to
// the bytes as read, anything else is the whole text encoded. Line ends become the
// platform's. Nothing when a character has no form in the file's encoding.
std::optional<QByteArray> hosts_edit_bytes(const HostsFileContent& content, const HostsEdit& edit);

// Replaces the content of the hosts file at `path`, which must still be `expected` (the
// bytes the new ones were computed from): otherwise it fails without writing. The file is
// never created. The caller holds the file's HostsLock since it read `expected`.
//
// The file is first opened for writing, so nothing is written where the system refuses
// that (a read-only file in a writable folder included). Temporary files that killed
// writers left beside it are removed. New bytes that only extend the old ones are added
// at the end in place. Anything else goes to a temporary file beside the target (a
// symbolic link is followed and kept), which gets the original's owner, mode and extended
// attributes and replaces it by rename. Where a rename cannot replace the file (a mount
// point, hard links, a folder without write access) it is rewritten in place, so that a
// kill at any moment leaves the old or the new content, at worst followed by blanks; a
// failure part-way writes the original back. A replace that failed part-way (Windows:
// HostsIo::Temp::commit) is reported as it is, never followed by a write in place.
HostsResult write_hosts_file(const QString& path, const QByteArray& expected, const QByteArray& bytes);

// Pins `ip` for `host` in the hosts file at `path` (pin_hosts_text, written back with
// write_hosts_file in the encoding it was read with), under the file's HostsLock, without
// keeping a version (pin_hosts keeps one). The address and host are checked first
// (check_hosts_input).
HostsResult update_hosts(const QString& path, const QString& ip, const QString& host);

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
    Append,       // writing the added bytes over the blanks that made room for them
    TempWrite,    // writing the temporary file
    TempSync,     // flushing it
    Rename,       // renaming it over the target
    InPlaceWrite, // writing the new content over the old one in place
    Open,         // opening the target for writing
    TempCreate,   // creating the temporary file (a failure falls back to writing in place)
    Extend,       // growing the file with blanks before a longer content
    Truncate,     // cutting the file to a shorter content
    Sync,         // flushing the file written in place
    // Windows only, where ReplaceFileW moves the old file aside under a backup name and
    // the new one into its place. A Rename fault leaves the files as Windows documents for
    // its error: 1177 (ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) with the old file moved aside,
    // any other error with both files where they were.
    PutBack, // moving the old file back into place after such a failure
    // Every platform: the file read back after any write (and on Windows after the replace
    // itself). A fault puts the old bytes back first, as security software that undoes a
    // change does.
    ReadBack,
};
struct HostsFault
{
    HostsStep step;
    int error; // errno (a Windows error code on Windows)
    qsizetype afterBytes = 0;
};
// An empty list turns injection off.
void setHostsFaultsForTesting(const QList<HostsFault>& faults);
