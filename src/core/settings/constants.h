#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// One entry of the scan range list: enabled flag, range text ("142.250.0.0/15"), note.
struct ScanRangeEntry
{
    bool enabled = false;
    QString range;
    QString note;
    friend bool operator==(const ScanRangeEntry&, const ScanRangeEntry&) = default;
};
using ScanRangeList = QList<ScanRangeEntry>;

// Default values of the settings, computed once on first use.
struct DefaultConfigValues
{
    QString language; // "zh_CN" or "en_US", from the system locale
    QString test_host;
    QStringList save_hosts;
    QString template_; // request template ("template" is a keyword)
    int num_workers = 96;
    double timeout = 1.5;
    int repeat = 3;
    ScanRangeList scan_ranges;
};
const DefaultConfigValues& DefaultConfig();

// The language a locale name maps to: Chinese for any "zh" locale, English otherwise.
QString defaultLanguageFor(const QString& localeName);

// The built-in candidate list: 930 front-end addresses sorted by text.
const QStringList& OSTREL_IPS();
