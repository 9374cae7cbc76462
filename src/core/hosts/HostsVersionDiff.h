#pragma once

#include "util/LineDiff.h"

#include <QByteArray>
#include <QList>

// What putting back a kept version would change in the hosts file: the lines of the file
// as it is now against those of the version, decoded as the writer decodes them (locale
// encoding, else UTF-8; bytes valid in neither are shown as Latin-1), line ends aside.
struct HostsVersionDiff
{
    QList<DiffLine> lines;  // with unchanged runs folded beyond `context` lines
    bool identical = false; // the bytes are the same
    bool changes() const;   // some line differs (false when only line ends or encoding do)
};

HostsVersionDiff hosts_version_diff(const QByteArray& current, const QByteArray& version,
                                    qsizetype context = 3);
