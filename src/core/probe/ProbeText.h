#pragma once

#include "probe/ProbeEngine.h"

#include <QString>

#include <string_view>
#include <utility>

// Failure values and texts shared by the parts of the probe engine.
namespace ProbeDetail {

inline ProbeFailure failure(QLatin1String kind, QString message = {})
{
    return ProbeFailure{QString(kind), std::move(message)};
}

inline QString fromStd(std::string_view s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// A system error's text. On Windows the C++ and Boost libraries give it in the ANSI code
// page (FormatMessageA), which on a Chinese system is not UTF-8.
template <class ErrorCode>
QString errorText(const ErrorCode& ec)
{
#ifdef Q_OS_WIN
    return QString::fromLocal8Bit(ec.message());
#else
    return fromStd(ec.message());
#endif
}

// Text from the user for a failure message, with control characters written as \xNN so
// that a NUL or a line break shows instead of cutting or breaking the line it lands in.
inline QString printable(std::string_view s)
{
    QString out;
    out.reserve(qsizetype(s.size()));
    for (const QChar c : fromStd(s)) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            out += QStringLiteral("\\x%1").arg(uint(c.unicode()), 2, 16, QChar(u'0'));
        else
            out += c;
    }
    return out;
}

} // namespace ProbeDetail
