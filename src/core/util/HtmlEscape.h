#pragma once

#include <QString>

// Escapes text for insertion into rich text, so that it shows literally. Unlike
// QString::toHtmlEscaped this also escapes the single quote, which matters inside
// attribute values.
inline QString html_escape(const QString& text)
{
    QString out = text.toHtmlEscaped();
    out.replace(u'\'', QStringLiteral("&#39;"));
    return out;
}
