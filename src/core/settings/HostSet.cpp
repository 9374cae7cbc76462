/*
 * Defines three fixed host sets, each extending the one before, and looks them up by name or by
 * exact host list.
 */
#include "settings/HostSet.h"

#include "hosts/HostName.h"

const QList<HostSet>& HostSet::all()
{
    // Built on the first call only; C++ initialises a function-local static exactly once, even
    // across threads.
    static const QList<HostSet> sets = [] {
        const QStringList page = {QStringLiteral("translate.googleapis.com"),
                                  QStringLiteral("translate-pa.googleapis.com")};
        const QStringList captions = page + QStringList{QStringLiteral("translation.googleapis.com")};
        const QStringList site = captions + QStringList{QStringLiteral("translate.google.com")};
        return QList<HostSet>{{QLatin1String("page"), page},
                              {QLatin1String("captions"), captions},
                              {QLatin1String("site"), site}};
    }();
    return sets;
}

// Returns a copy of the matching set; an unknown name gives nothing.
std::optional<HostSet> HostSet::named(QStringView name)
{
    for (const HostSet& set : all()) {
        if (name == set.name)
            return set;
    }
    return std::nullopt;
}

QStringList HostSet::names()
{
    QStringList out;
    for (const HostSet& set : all())
        out.append(set.name);
    return out;
}

// Matches only a set with the same number and order of hosts, each pair compared by
// same_host_name; -1 means that no set matches.
int HostSet::indexOf(const QStringList& hosts)
{
    const QList<HostSet>& sets = all();
    for (qsizetype i = 0; i < sets.size(); ++i) {
        const QStringList& names = sets[i].hosts;
        if (names.size() != hosts.size())
            continue;
        bool same = true;
        for (qsizetype j = 0; j < names.size() && same; ++j)
            same = same_host_name(names[j], hosts[j]);
        if (same)
            return int(i);
    }
    return -1;
}
