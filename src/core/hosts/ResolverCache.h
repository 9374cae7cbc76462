#pragma once

#include <QString>

// The system's cache of name lookups, which may keep answering with the old address for a
// while after the hosts file changed.
namespace ResolverCache {

struct Flush
{
    bool needed = false; // the system keeps such a cache that a program can empty
    bool done = false;
    QString detail; // why it could not be emptied
};

// Empties it where the system has one (Windows: the DNS client's cache). Elsewhere nothing
// is needed: the C library and systemd-resolved read the hosts file as it is.
Flush flush();

} // namespace ResolverCache
