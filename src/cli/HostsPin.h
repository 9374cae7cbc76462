#pragma once

#include <QString>
#include <QStringList>

// Pins `ip` for each host in the hosts file at `path` with the program's hosts editor,
// after refusing an address or host name that would put foreign lines into the file.
// Reports every failure on standard error and returns the exit status: 0, 2 (refused
// input, the file untouched) or 3 (the file could not be written).
int pinHosts(const QString& ip, const QStringList& hosts, const QString& path);
