/*
 * Formats with two, one or no decimals by size, then strips trailing zeros and a bare point.
 */
#include "probe/RateText.h"

QString rate_text(double perSecond)
{
    QString text = QString::number(perSecond, 'f', perSecond < 10 ? 2 : perSecond < 100 ? 1 : 0);
    if (text.contains(u'.')) {
        while (text.endsWith(u'0'))
            text.chop(1);
        if (text.endsWith(u'.'))
            text.chop(1);
    }
    return text;
}
