/*
 * Typed readers over the preferences store that SettingsStore opens, so every value a user may
 * have hand-edited comes back usable. Each reader falls back to its default when the stored value
 * is absent or unusable, and the numeric readers then clamp into range; the named readers pair
 * each key with its default and range from Preferences.h.
 */
#include "settings/Preferences.h"
#include "settings/SettingsStore.h"

#include <algorithm>
#include <cmath>

namespace Preferences {

QSettings* open(QObject* parent)
{
    return SettingsStore::openPreferences(parent);
}

int readInt(const QSettings& store, const QString& key, int fallback, int min, int max)
{
    const QVariant value = store.value(key);
    bool ok = false;
    const int v = value.toInt(&ok);
    // A stored flag also converts to a number (true gives 1), so a bool is refused here and reads
    // as the fallback instead.
    ok = ok && value.typeId() != QMetaType::Bool;
    // The fallback is clamped too, so a default outside [min, max] still yields a value in range;
    // a stored 50000 for a rate reads as 10000.
    return std::clamp(ok ? v : fallback, min, max);
}

double readDouble(const QSettings& store, const QString& key, double fallback, double min, double max)
{
    const QVariant value = store.value(key);
    bool ok = false;
    const double v = value.toDouble(&ok);
    ok = ok && value.typeId() != QMetaType::Bool;
    // Text such as "inf" or "nan" converts with ok set, so non-finite values are sent to the
    // fallback before clamping.
    return std::clamp(ok && std::isfinite(v) ? v : fallback, min, max);
}

bool readBool(const QSettings& store, const QString& key, bool fallback)
{
    const QVariant v = store.value(key);
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    // INI files give flags back as text; " TRUE " reads as true, while "1", "yes" or an empty
    // value fall to the default.
    const QString text = v.toString().trimmed().toLower();
    if (text == QLatin1String("true"))
        return true;
    if (text == QLatin1String("false"))
        return false;
    return fallback;
}

int testRate(const QSettings& store)
{
    return readInt(store, kTestRate, kDefaultTestRate, kMinRate, kMaxRate);
}

int scanRate(const QSettings& store)
{
    return readInt(store, kScanRate, kDefaultScanRate, kMinRate, kMaxRate);
}

int testEnough(const QSettings& store)
{
    return readInt(store, kTestEnough, kDefaultEnough, kMinEnough, kMaxEnough);
}

bool checkHostNames(const QSettings& store)
{
    return readBool(store, kCheckHostNames, kDefaultCheckHostNames);
}

} // namespace Preferences
