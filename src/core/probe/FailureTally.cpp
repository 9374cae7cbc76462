/*
 * Counts failures in two levels of hash, first by kind and then by message. A running add counter
 * records when each message first appeared. entries picks each kind's top message and sorts the
 * kinds, and summary formats them into one line.
 */
#include "probe/FailureTally.h"

#include <algorithm>

void FailureTally::add(const ProbeFailure& failure)
{
    Kind& kind = m_kinds[failure.kind];
    ++kind.count;
    Count& message = kind.messages[failure.message];
    // The post-increment stores the add index only on a message's first occurrence.
    if (message.count++ == 0)
        message.firstAdded = m_added;
    ++m_added;
}

QList<FailureTally::Entry> FailureTally::entries() const
{
    QList<Entry> out;
    out.reserve(m_kinds.size());
    for (auto kind = m_kinds.cbegin(); kind != m_kinds.cend(); ++kind) {
        auto best = kind->messages.cbegin();
        for (auto m = kind->messages.cbegin(); m != kind->messages.cend(); ++m) {
            // Ties go to the earlier message, since QHash iteration order is arbitrary.
            if (m->count > best->count || (m->count == best->count && m->firstAdded < best->firstAdded))
                best = m;
        }
        out.append({kind.key(), kind->count, best.key()});
    }
    std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) {
        // Kinds are sorted by count, highest first; equal counts are ordered by kind name.
        return a.count != b.count ? a.count > b.count : a.kind < b.kind;
    });
    return out;
}

QString FailureTally::summary() const
{
    QStringList parts;
    const QList<Entry> all = entries();
    for (qsizetype i = 0; i < all.size(); ++i) {
        QString part = QString::number(all[i].count) + u' ' + all[i].kind;
        // Only the first, most common kind shows its message.
        if (i == 0 && !all[i].message.isEmpty())
            part += QStringLiteral(" (%1)").arg(all[i].message);
        parts.append(part);
    }
    return parts.join(QStringLiteral(", "));
}
