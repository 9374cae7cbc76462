/*
 * Splits a change text into blank-separated words and fills a HostsChangeDescription from its
 * first word, leaving kind Other whenever the words do not fit one of the four shapes.
 */
#include "hosts/HostsChangeDescription.h"

HostsChangeDescription describe_hosts_change(const QString& change)
{
    HostsChangeDescription d;
    const QStringList words = change.split(u' ', Qt::SkipEmptyParts);
    if (words.isEmpty())
        return d;
    const QString& verb = words.first();
    if (verb == u"pin" && words.size() >= 2) {
        d.kind = HostsChangeDescription::Kind::Pin;
        d.address = words[1];
        d.names = words.mid(2);
    } else if (verb == u"remove") {
        d.kind = HostsChangeDescription::Kind::Remove;
        d.names = words.mid(1);
    } else if ((verb == u"undo" || verb == u"restore") && words.size() == 2) {
        bool ok = false;
        const qint64 id = words[1].toLongLong(&ok);
        // An ID that is not a whole number, or is zero or negative, leaves the description as
        // Other: "undo 0" and "restore x" both stay Other.
        if (ok && id > 0) {
            d.kind =
                verb == u"undo" ? HostsChangeDescription::Kind::Undo : HostsChangeDescription::Kind::Restore;
            d.version = id;
        }
    }
    return d;
}
