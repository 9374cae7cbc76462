#pragma once

#include "hosts/HostsHistory.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// The versions of a hosts file as `pinglark-cli hosts history --json` prints them, and
// read back: the window lists the administrator's versions through the administrator
// helper, which cannot hand them over any other way.
namespace HostsHistoryJson {

// {"version", "time" (UTC, seconds), "change", "size", "after_size", "after_sha256" (hex),
//  "text_base64" (the whole text kept)}.
QJsonObject versionObject(const HostsVersion& version);

// "2026-01-02T03:04:05Z".
QString timeText(const QDateTime& time);

struct Listing
{
    QString hostsFile;            // "hosts_file": the file the versions belong to, absolute
    QList<HostsVersion> versions; // as printed: newest first
};

// The whole document of `hosts history --json`. Nothing when it is not one, or when a
// version's text does not match its recorded size.
std::optional<Listing> parse(const QByteArray& json);

} // namespace HostsHistoryJson
