#pragma once

#include "HostsResult.h"

#include <QString>
#include <QStringList>

// Pins `ip` for each host in the hosts file at `path` in one recorded change (pin_hosts),
// after refusing an address or host name that would put foreign lines into the file.
// Reports every failure on standard error and returns the exit status: 0, 2 (refused
// input, the file untouched) or 3 (the file could not be written).
int pinHosts(const QString& ip, const QStringList& hosts, const QString& path);

// Prints why check_hosts_input refused and returns 2; 0 when it did not.
int refuseHostsInput(const HostsResult& check);

// "; the text before is kept as version N (...)" for a recorded change, else empty.
QString versionNote(const HostsResult& result);
