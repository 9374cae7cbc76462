#pragma once

#include <QLatin1String>
#include <QList>
#include <QStringList>
#include <QStringView>

#include <optional>

// Named lists of the host names to pin, for the common uses: each set holds the one
// before it and adds the names of one more use. The window's settings offer them to fill
// the host list, the command line takes them as --hosts-set.
struct HostSet
{
    QLatin1String name; // as the command line takes it: "page"
    QStringList hosts;  // in the order they are pinned

    // page: browsers' page translation (the two default names); captions: page + live
    // captions' translation.googleapis.com; site: captions + translate.google.com.
    static const QList<HostSet>& all();
    static std::optional<HostSet> named(QStringView name);
    // The set's names, "page, captions, site".
    static QStringList names();
    // Index in all() of the set whose hosts are exactly these (same order, as the
    // resolvers compare names); -1 when none is.
    static int indexOf(const QStringList& hosts);
};
