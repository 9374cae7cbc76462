#include "StoredSettings.h"

#include "Settings.h"

#include <QSettings>

#include <memory>

StoredSettings readStoredSettings()
{
    StoredSettings s;
    const std::unique_ptr<QSettings> store(Settings::openStore());
    if (store->status() == QSettings::NoError && Settings::hasExactKeys(*store)) {
        s.fromStore = true;
        s.host = Settings::host(*store);
        s.requestTemplate = Settings::requestTemplate(*store);
        s.numWorkers = Settings::numWorkers(*store);
        s.timeout = Settings::timeout(*store);
        s.repeat = Settings::repeat(*store);
        s.saveHosts = Settings::saveHosts(*store);
        s.scanRanges = Settings::scanRanges(*store);
        s.language = Settings::language(*store);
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
