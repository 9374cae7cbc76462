/*
 * Keeps the test override of the entry's location in one function-local static, which the platform
 * files read through locationForTesting.
 */
#include "autostart/Autostart.h"

namespace Autostart {

namespace {
QString& overrideSlot()
{
    static QString where;
    return where;
}
} // namespace

void setLocationForTesting(const QString& where)
{
    overrideSlot() = where;
}

QString locationForTesting()
{
    return overrideSlot();
}

} // namespace Autostart
