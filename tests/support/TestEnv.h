#pragma once

#include "autostart/Autostart.h"
#include "hosts/HostsHistory.h"

#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

// The command lines that tests start speak the user's language, which their tests do not
// expect: they get English messages whatever the locale of the test run. LC_ALL would
// override LC_MESSAGES, so its value moves to LC_CTYPE, which keeps the encoding.
inline void englishChildMessages()
{
    const QByteArray all = qgetenv("LC_ALL");
    if (!all.isEmpty() && qEnvironmentVariableIsEmpty("LC_CTYPE"))
        qputenv("LC_CTYPE", all);
    qunsetenv("LC_ALL");
    qputenv("LC_MESSAGES", "C");
}

// Points the settings store of this test process at a private temporary folder, so
// tests never read or write the user's settings and parallel test processes never
// share a store. The versions kept before hosts-file changes go there too, for this
// process and the command lines it starts (which are often root's otherwise), whose
// messages are English. Call before any QSettings object is created.
inline void isolateSettings()
{
    englishChildMessages();
    static QTemporaryDir dir;
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
    const QString history = dir.filePath(QStringLiteral("hosts-history"));
    HostsHistory::setFolderForTesting(history);
    qputenv("PINGLARK_HOSTS_HISTORY", QFile::encodeName(history));
    // Nor is the program ever made to start with the user's session.
#ifdef Q_OS_WIN
    Autostart::setLocationForTesting(
        QStringLiteral("Software\\Thornwick\\PinglarkTests\\Run-%1").arg(QCoreApplication::applicationPid()));
#else
    Autostart::setLocationForTesting(dir.filePath(QStringLiteral("autostart")));
#endif
}
