#pragma once

#include "hosts/HostsResult.h"

#include <QString>

#include <cstdint>

// One writer at a time per hosts file. Every change (pin, remove, undo, restore; from the
// window, the command line, the administrator helper and the daily repin alike) holds this
// lock from reading the file until its new bytes and their version are written, so a
// second writer reads the first one's result instead of overwriting it.
//
// The lock lives on an object that writing the file never replaces (a rename puts a new
// file in the hosts file's place): on POSIX systems the folder that holds the file, which
// stays lockable when it is mounted read-only. It is advisory: any process that may read
// the folder can hold it, and a writer that cannot get it in time writes nothing.
// HostsLock_posix.cpp holds the platform side.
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

    // Test seam: the wait of locks taken afterwards; a negative value restores kWaitMs.
    static void setWaitForTesting(int ms);
    static int waitMs();

private:
    std::intptr_t m_handle = -1;
    HostsResult m_result;
};
