#pragma once

#include "settings/constants.h"

#include <QString>
#include <QStringList>

// The values a command starts from: those of the Pinglark program's settings store, read
// and never written. A store that does not hold exactly its ten keys is one the program
// resets to the defaults when it next starts, so every value then is its default, which is
// what the program itself will use.
struct StoredSettings
{
    QString host;
    QString requestTemplate;
    int numWorkers = 0;
    double timeout = 0;
    int repeat = 0;
    QStringList saveHosts;
    ScanRangeList scanRanges;
    QString language;
    bool fromStore = false; // false: the defaults
    // From the preferences beside the store (their defaults when absent): new connections
    // per second of a test and of a scan (0: no limit), and the passing addresses after
    // which a test stops (0: never).
    int testRate = 0;
    int scanRate = 0;
    int enough = 0;
};

StoredSettings readStoredSettings();
