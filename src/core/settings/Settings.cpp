/*
 * Typed access to the ten keys of the main settings store. writeDefaults resets the store to
 * exactly those keys, and the readers turn whatever is stored back into usable values: strings as
 * they are, the scan ranges through their triple encoding, and numbers clamped into their ranges
 * or replaced by the DefaultConfig values when they do not parse. The exact-key check compares
 * names only, so it works on a store's own key list or on names listed without decoding values.
 */
#include "settings/Settings.h"
#include "settings/SettingsStore.h"

#include <QSet>

#include <algorithm>
#include <cmath>

namespace Settings {

const QStringList& allKeys()
{
    static const QStringList keys = {kStyle,    kFont,       kLanguage, kScanRanges, kHost,
                                     kTemplate, kNumWorkers, kTimeout,  kRepeat,     kSaveHosts};
    return keys;
}

QSettings* openStore(QObject* parent)
{
    return SettingsStore::open(parent);
}

bool hasExactKeys(const QSettings& store)
{
    return isExactKeySet(store.allKeys());
}

bool isExactKeySet(const QStringList& keys)
{
    const QSet<QString> have(keys.cbegin(), keys.cend());
    const QSet<QString> want(allKeys().cbegin(), allKeys().cend());
    // Set comparison ignores order and duplicates; any extra or missing name makes it false.
    return have == want;
}

void writeDefaults(QSettings& store, const QString& style, const QVariant& font)
{
    const DefaultConfigValues& d = DefaultConfig();
    // Clearing first is what leaves exactly the ten keys, dropping any foreign key a damaged store
    // held.
    store.clear();
    store.setValue(kStyle, style);
    store.setValue(kFont, font);
    store.setValue(kLanguage, d.language);
    setScanRanges(store, d.scan_ranges);
    store.setValue(kHost, d.test_host);
    store.setValue(kTemplate, d.template_);
    store.setValue(kNumWorkers, d.num_workers);
    store.setValue(kTimeout, d.timeout);
    store.setValue(kRepeat, d.repeat);
    setSaveHosts(store, d.save_hosts);
    // Written at once so a caller that checks SettingsStore::saveProblem next sees the real
    // outcome.
    store.sync();
}

QString style(const QSettings& store)
{
    return store.value(kStyle).toString();
}
QVariant font(const QSettings& store)
{
    return store.value(kFont);
}
QString language(const QSettings& store)
{
    return store.value(kLanguage).toString();
}
QString host(const QSettings& store)
{
    return store.value(kHost).toString();
}
QString requestTemplate(const QSettings& store)
{
    return store.value(kTemplate).toString();
}

// Each triple is stored as a nested list so the INI backend serialises it with its
// types; a plain top-level bool would come back as the text "true".
QVariant encodeScanRanges(const ScanRangeList& ranges)
{
    QVariantList list;
    list.reserve(ranges.size());
    for (const ScanRangeEntry& e : ranges)
        list.append(QVariant(QVariantList{e.enabled, e.range, e.note}));
    return list;
}

ScanRangeList decodeScanRanges(const QVariant& value)
{
    ScanRangeList out;
    const QVariantList list = value.toList();
    for (const QVariant& item : list) {
        const QVariantList triple = item.toList();
        // Malformed entries are skipped rather than failing the whole list, so a partly damaged
        // value keeps its good ranges.
        if (triple.size() != 3)
            continue;
        // toBool also accepts the text "true" should a backend hand the flag back as a string.
        out.append({triple.at(0).toBool(), triple.at(1).toString(), triple.at(2).toString()});
    }
    return out;
}

ScanRangeList scanRanges(const QSettings& store)
{
    return decodeScanRanges(store.value(kScanRanges));
}
void setScanRanges(QSettings& store, const ScanRangeList& ranges)
{
    store.setValue(kScanRanges, encodeScanRanges(ranges));
}

// A list of one entry would be written as a bare string by the INI backend;
// toStringList() reads both forms back as a list.
QStringList saveHosts(const QSettings& store)
{
    return store.value(kSaveHosts).toStringList();
}
void setSaveHosts(QSettings& store, const QStringList& hosts)
{
    store.setValue(kSaveHosts, hosts);
}

int numWorkers(const QSettings& store)
{
    bool ok = false;
    const int v = store.value(kNumWorkers).toInt(&ok);
    // A number out of range is clamped (999 gives 256, 0 gives 1), while text that is not a number
    // gives the default instead.
    return ok ? std::clamp(v, kMinWorkers, kMaxWorkers) : DefaultConfig().num_workers;
}

double timeout(const QSettings& store)
{
    bool ok = false;
    const double v = store.value(kTimeout).toDouble(&ok);
    // "nan" and "inf" convert with ok set, so they are caught here and replaced by the default
    // rather than clamped.
    if (!ok || !std::isfinite(v))
        return DefaultConfig().timeout;
    return std::clamp(v, kMinTimeout, kMaxTimeout);
}

int repeat(const QSettings& store)
{
    bool ok = false;
    const int v = store.value(kRepeat).toInt(&ok);
    return ok ? std::clamp(v, kMinRepeat, kMaxRepeat) : DefaultConfig().repeat;
}

} // namespace Settings
