/*
 * Lists the online address sources and downloads the ticked ones into a single set. Each service
 * is tried first through the mirror proxy and then directly. The first service that fails both
 * ways ends the whole import with no entries. The fetcher can be replaced, and read_url is used
 * when none is given.
 */
#include "lists/OnlineServices.h"

#include "BuildConfig.h"

namespace {

OnlineService service(const char* directUrl)
{
    const QString direct = QString::fromUtf8(directUrl);
    // The proxied URL is the mirror prefix followed by the full direct URL.
    return {QString::fromUtf8(BuildConfig::mirrorProxy) + direct, direct};
}

} // namespace

const QList<OnlineService> ONLINE_SERVICES = {
    service(BuildConfig::listOfficial4), service(BuildConfig::listExt4),  service(BuildConfig::listExt6),
    service(BuildConfig::listFull4),     service(BuildConfig::listFull6),
};

OnlineImportResult import_online(const QList<OnlineService>& services, const QList<bool>& ticked,
                                 const UrlFetcher& fetch)
{
    const UrlFetcher get =
        fetch ? fetch : [](const QString& url, double timeout) { return read_url(url, timeout); };
    OnlineImportResult result;
    for (qsizetype i = 0; i < services.size(); ++i) {
        // Services past the end of `ticked` count as unticked.
        if (i >= ticked.size() || !ticked[i])
            continue;
        UrlReadResult fetched = get(services[i].proxiedUrl, kOnlineUrlTimeout);
        if (!fetched.ok)
            fetched = get(services[i].directUrl, kOnlineUrlTimeout);
        if (!fetched.ok) {
            result.ok = false;
            result.failedIndex = static_cast<int>(i);
            // Entries already gathered from earlier services are thrown away, so a failed import
            // yields nothing. `failedIndex` names the service that failed.
            result.entries.clear();
            return result;
        }
        // The results are combined as a set union, so an address offered by several services
        // appears only once.
        result.entries.unite(fetched.lines);
    }
    return result;
}
