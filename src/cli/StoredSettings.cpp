#include "StoredSettings.h"

#include "settings/Preferences.h"
#include "settings/Settings.h"
#include "settings/StoreScan.h"

#include <QSettings>

#include <memory>

namespace {

void readPreferences(StoredSettings& s)
{
    const std::unique_ptr<QSettings> prefs(Preferences::open());
    s.testRate = Preferences::testRate(*prefs);
    s.scanRate = Preferences::scanRate(*prefs);
    s.enough = Preferences::testEnough(*prefs);
}

} // namespace

StoredSettings readStoredSettings()
{
    StoredSettings s;
    readPreferences(s);
    const std::unique_ptr<QSettings> store(Settings::openStore());
    // The window's font is a QFont, which cannot be decoded without Qt GUI, and QSettings
    // decodes a whole section at a time: the keys are checked by name, the language (in the
    // font's section) is read as text, and only sections without the font are decoded.
    if (store->status() == QSettings::NoError && Settings::isExactKeySet(StoreScan::keys(*store))) {
        s.fromStore = true;
        s.host = Settings::host(*store);
        s.requestTemplate = Settings::requestTemplate(*store);
        s.numWorkers = Settings::numWorkers(*store);
        s.timeout = Settings::timeout(*store);
        s.repeat = Settings::repeat(*store);
        s.saveHosts = Settings::saveHosts(*store);
        s.scanRanges = Settings::scanRanges(*store);
        s.language = StoreScan::text(*store, Settings::kLanguage).value_or(QString());
        return s;
    }
    const DefaultConfigValues& d = DefaultConfig();
    s.host = d.test_host;
    s.requestTemplate = d.template_;
    s.numWorkers = d.num_workers;
    s.timeout = d.timeout;
    s.repeat = d.repeat;
    s.saveHosts = d.save_hosts;
    s.scanRanges = d.scan_ranges;
    s.language = d.language;
    return s;
}
