#include "probe/TimeRepr.h"

#include <charconv>
#include <string_view>

namespace {

// std::to_chars rounds the exact binary value correctly, ties to even.
QString fixed(double value, int decimals, QLatin1String unit)
{
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    QString out = QString::fromLatin1(buf, qsizetype(res.ptr - buf));
    out += unit;
    return out;
}

} // namespace

QString time_repr(double secs)
{
    if (secs < 0.9995) {
        const QString ms = fixed(secs * 1000, 0, QLatin1String("ms"));
        // Just below the threshold the product can still round up to 1000.
        if (ms != QLatin1String("1000ms"))
            return ms;
    }
    return fixed(secs, 2, QLatin1String("s"));
}
