#pragma once

#include <QString>
#include <QStringList>

// A kept version's change text ("pin ADDRESS NAME...", "remove NAME...", "undo ID",
// "restore ID") taken apart for display.
struct HostsChangeDescription
{
    enum class Kind
    {
        Pin,
        Remove,
        Undo,
        Restore,
        Other, // anything else: shown as it is
    };
    Kind kind = Kind::Other;
    QString address;    // Pin
    QStringList names;  // Pin, Remove
    qint64 version = 0; // Undo, Restore: the version put back
};

HostsChangeDescription describe_hosts_change(const QString& change);
