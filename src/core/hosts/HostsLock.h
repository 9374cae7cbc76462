#pragma once

#include "hosts/HostsResult.h"

#include <QString>

#include <memory>

class FileLock;

// One writer at a time per hosts file. Every change (pin, remove, undo, restore; from the
// window, the command line, the administrator helper and the daily repin alike) holds this
// lock from reading the file until its new bytes and their version are written, so a
// second writer reads the first one's result instead of overwriting it.
//
// Only a process that may write the file takes the lock, and the lock can only be held by
// such processes: a reader of the file, or of its folder, can neither take it nor keep a
// writer from it. It is a FileLock that nobody else can open:
// - POSIX (HostsLock_posix.cpp): in the folder "locks" of the writer's history folder
//   (root's: /var/lib/pinglark/hosts-history/locks), private to the writer, named after
//   the file's device and inode. Every name of the file (hard links, symbolic links, a
//   bind mount) leads to the one lock, and a writer that waited while a rename put a new
//   file in the old one's place takes the new file's lock instead. Writers with different
//   folders are kept apart by the rule that only the file's owner and root write a file
//   (HostsIo::Target::open), and root's writers share root's folder.
// - Windows (HostsLock_win.cpp): the file "<name>.pinglark-lock" beside the hosts file,
//   which only those who may create files in its folder can make (for the system's file:
//   administrators). A file with several names (hard links) is refused there.
// A writer that cannot get the lock in time writes nothing.
class HostsLock
{
public:
    // How long a writer waits for another one to finish before it gives up.
    static constexpr int kWaitMs = 5000;

    // Takes the lock for the file `hostsPath` names (links followed), waiting at most
    // waitMs() for another holder to let go.
    explicit HostsLock(const QString& hostsPath);
    ~HostsLock();
    HostsLock(const HostsLock&) = delete;
    HostsLock& operator=(const HostsLock&) = delete;

    bool held() const { return m_result.ok(); }
    // Ok when held; otherwise Failed or PermissionDenied with the reason.
    const HostsResult& result() const { return m_result; }
    // This process may not write the file (the system refuses it, or it may not take the
    // lock): nothing is locked and result() says why. It may still read the file and find
    // that nothing needs writing; any change it works out ends in result().
    bool writeRefused() const { return m_writeRefused; }

    // Test seam: the wait of locks taken afterwards; a negative value restores kWaitMs.
    static void setWaitForTesting(int ms);
    static int waitMs();

    // The refusal of a writer that waited in vain.
    static HostsResult busy(const QString& target);

private:
    std::unique_ptr<FileLock> m_lock;
    HostsResult m_result;
    bool m_writeRefused = false;
};
