#pragma once

#include "hosts/HostsChange.h"
#include "hosts/HostsResult.h"

#include <QString>
#include <QStringList>

// Pins `ip` for each host in the hosts file at `path` in one recorded change (pin_hosts),
// after refusing an address or host name that would put foreign lines into the file, and
// the names `rule` refuses. Reports every failure on standard error and returns the exit
// status: 0, 2 (refused input, the file untouched) or 3 (the file could not be written).
int pinHosts(const QString& ip, const QStringList& hosts, const QString& path,
             HostsPinRule rule = HostsPinRule::AnyName);

// Prints why check_hosts_input refused and returns 2; 0 when it did not.
int refuseHostsInput(const HostsResult& check);

// Refuses (2, with the reason on standard error) an empty host list or a name that
// check_hosts_input would refuse; 0 when the names may be pinned. An empty list would
// make a pin or an unpin change nothing while reporting success.
int refuseHostNames(const QStringList& hosts);

// "; the text before is kept as version N (...)" for a recorded change, else empty.
QString versionNote(const HostsResult& result);

// After a write: says that the system's cache of name lookups was emptied, or, on standard
// error whatever it is, that it could not be and what to do. Says nothing where the system
// keeps no such cache or nothing was written.
void reportResolverFlush(const HostsResult& result);

// Says that the system denied writing the hosts file (`detail`) and gives the lines to
// add by hand instead: "ip host" for each host. `ip` may be a placeholder.
void refuseDeniedWrite(const QString& path, const QString& detail, const QString& ip,
                       const QStringList& hosts);

// `word` as one word of a POSIX shell command line: as it is when it needs no quotes.
QString shellQuoted(const QString& word);
