#pragma once

#include "hosts/HostsHistory.h"

#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

// Points the settings store of this test process at a private temporary folder, so
// tests never read or write the user's settings and parallel test processes never
// share a store. The versions kept before hosts-file changes go there too, for this
// process and the command lines it starts (which are often root's otherwise). Call
// before any QSettings object is created.
inline void isolateSettings()
{
    static QTemporaryDir dir;
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
    const QString history = dir.filePath(QStringLiteral("hosts-history"));
    HostsHistory::setFolderForTesting(history);
    qputenv("PINGLARK_HOSTS_HISTORY", QFile::encodeName(history));
}
