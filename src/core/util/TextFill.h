#pragma once

#include <QString>
#include <QStringList>

// Replaces each "%s" of a looked-up text, in order, by the next value, as it stands
// (a value that itself holds "%s" is not scanned again).
inline QString fillPlaceholders(const QString& text, const QStringList& values)
{
    QString out;
    out.reserve(text.size() + 32);
    qsizetype next = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == u'%' && i + 1 < text.size() && text.at(i + 1) == u's' && next < values.size()) {
            out += values.at(next++);
            ++i;
        } else {
            out += text.at(i);
        }
    }
    return out;
}
