/*
 * Builds the program's default settings once and hands them out by reference. The language follows
 * the system locale at first use, the pinned hosts start with the test host, and the scan ranges
 * list the address blocks the scan offers with only the first one enabled.
 */
#include "settings/constants.h"

#include <QLocale>

QString defaultLanguageFor(const QString& localeName)
{
    // Any locale name containing "zh" maps to zh_CN, so zh_TW also gives zh_CN, while de_DE gives
    // en_US.
    return localeName.contains(u"zh") ? QStringLiteral("zh_CN") : QStringLiteral("en_US");
}

static ScanRangeList defaultScanRanges()
{
    const QString gws = QStringLiteral("GWS");
    const QString gws6 = QStringLiteral("GWS v6");
    // Only the first range is enabled, so a fresh install scans that one block until the user
    // turns others on.
    return {
        {true, QStringLiteral("142.250.0.0/15"), gws},
        {false, QStringLiteral("108.177.0.0/17"), gws},
        {false, QStringLiteral("172.217.0.0/16"), gws},
        {false, QStringLiteral("172.253.0.0/16"), gws},
        {false, QStringLiteral("216.58.192.0/19"), gws},
        {false, QStringLiteral("72.14.192.0/18"), gws},
        {false, QStringLiteral("74.125.0.0/16"), gws},
        {false, QStringLiteral("2001:4860:4802:32::/112"), gws6},
        {false, QStringLiteral("2607:f8b0:4000:80a::/112"), gws6},
        {false, QStringLiteral("2607:f8b0:4005:801::/112"), gws6},
        {false, QStringLiteral("2a00:1450:4010:c0d::/112"), gws6},
    };
}

const DefaultConfigValues& DefaultConfig()
{
    // A function-local static built by a lambda runs once, on the first call, so the locale is
    // read only then.
    static const DefaultConfigValues values = [] {
        DefaultConfigValues v;
        v.language = defaultLanguageFor(QLocale::system().name());
        // The translation API host; browsers' built-in page translation uses the
        // second one, so pinning both keeps both working.
        v.test_host = QStringLiteral("translate.googleapis.com");
        // The test host comes first, so the default saved list holds the host that is tested along
        // with the page translation host.
        v.save_hosts = {v.test_host, QStringLiteral("translate-pa.googleapis.com")};
        v.template_ = QStringLiteral("https://{}/translate_a/element.js");
        v.scan_ranges = defaultScanRanges();
        return v;
    }();
    return values;
}
