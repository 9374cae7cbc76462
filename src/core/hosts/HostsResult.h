#pragma once

#include "hosts/ResolverCache.h"

#include <QString>

// The outcome of a hosts-file edit or of the check before one.
struct HostsResult
{
    enum class Status
    {
        Ok,
        PermissionDenied, // the system denied access (EACCES, EPERM; ERROR_ACCESS_DENIED)
        Failed,           // anything else: missing file, bad encoding, I/O error, a concurrent change
        InvalidAddress,   // refused before any file access: not an IPv4/IPv6 literal
        InvalidHost,      // refused before any file access: empty, white space, "#", hidden characters
        LoopbackHost,     // refused before writing: one of the machine's own names (HostsPinRule)
        NothingToUndo,    // undo or restore: no version of this file (with that id) is kept
        Changed,          // undo or restore: the file is no longer what the program's last change wrote
        // Written, but the file read back right after does not hold the new bytes: security
        // software that guards the hosts file blocked or undid the change, or another program
        // wrote meanwhile. Never a success; `detail` says what was found.
        Reverted,
    };
    // How an edit that succeeded was written.
    enum class Write
    {
        None,
        Appended,         // the new bytes only extend the old ones: added at the end, old bytes untouched
        Replaced,         // temporary file beside the target, renamed over it
        RewrittenInPlace, // the rename was impossible (mount point, hard links, no temporary file)
    };

    Status status = Status::Ok;
    Write write = Write::None;
    // The system's wording for Failed and PermissionDenied; for the two refusals the
    // offending text, quoted, with control characters escaped so it can be shown.
    QString detail;
    // The version kept of the file's content before the change (HostsHistory); 0 when the
    // change was not recorded.
    qint64 version = 0;
    // What became of the system's cache of name lookups after a write (nothing is needed
    // or done where the system keeps none).
    ResolverCache::Flush flush;

    bool ok() const { return status == Status::Ok; }
};
