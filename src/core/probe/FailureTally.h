#pragma once

#include "probe/ProbeEngine.h"

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QString>

#include <cstddef>

// Probe failures counted by kind, for a one-line account of a run in which nothing passed:
// "21 CertificateError (certificate verify failed: ...), 3 Timeout". Kinds come most
// common first, equal counts in the order of their names; the first kind also shows its
// most common message (of equal counts, the one added first), unless that is empty.
class FailureTally
{
public:
    struct Entry
    {
        QString kind;
        int count = 0;
        QString message; // the kind's most common message
    };

    void add(const ProbeFailure& failure);
    bool isEmpty() const { return m_kinds.isEmpty(); }
    // In the order of the summary.
    QList<Entry> entries() const;
    QString summary() const;

private:
    struct Count
    {
        int count = 0;
        std::size_t firstAdded = 0;
    };
    struct Kind
    {
        int count = 0;
        QHash<QString, Count> messages;
    };
    QHash<QString, Kind> m_kinds;
    std::size_t m_added = 0;
};

// Crosses threads in a queued signal (the speed-test worker's account of a run).
Q_DECLARE_METATYPE(FailureTally)
