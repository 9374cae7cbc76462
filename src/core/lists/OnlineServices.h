#pragma once

#include "lists/UrlReader.h"

#include <QList>
#include <QSet>
#include <QString>

#include <functional>

// One online address list: the file through the mirror proxy (the proxy's base URL
// directly followed by the direct URL), then the file's direct raw-content URL.
struct OnlineService
{
    QString proxiedUrl;
    QString directUrl;
};

// The five lists in the order of the import dialog's check boxes: official IPv4,
// extended IPv4, extended IPv6, full IPv4, full IPv6.
extern const QList<OnlineService> ONLINE_SERVICES;

inline constexpr double kCustomUrlTimeout = 5.0;
inline constexpr double kOnlineUrlTimeout = 3.5;

using UrlFetcher = std::function<UrlReadResult(const QString& url, double timeout)>;

struct OnlineImportResult
{
    bool ok = true;
    int failedIndex = -1;  // on failure, the index of the list whose two URLs both failed
    QSet<QString> entries; // on success, the union of the fetched lists
};

// Fetches every ticked list (ticked[i] belongs to services[i]; missing flags count as
// unticked), one after the other: the proxied URL, and the direct URL only if that
// fails, each with kOnlineUrlTimeout. The first list whose two URLs both fail ends the
// import and drops everything fetched before it. Unticked lists cause no network access.
// `fetch` defaults to read_url.
OnlineImportResult import_online(const QList<OnlineService>& services, const QList<bool>& ticked,
                                 const UrlFetcher& fetch = {});
