/*
 * Decides where the settings live and opens them: a portable INI file beside the program when the
 * marker file is there, else the user's native store with fallbacks off. The main store and the
 * preferences store share openNamed, so both always pick the same side. The program folder can be
 * overridden for tests, and saveProblem syncs a store and reports its file when the write did not
 * succeed.
 */
#include "settings/SettingsStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

QString& folderOverride()
{
    // Function-local static, so the override exists before first use and an empty value means no
    // override.
    static QString folder;
    return folder;
}

} // namespace

QString SettingsStore::portableMarkerName()
{
    return QStringLiteral("portable.txt");
}

QString SettingsStore::portableFileName()
{
    return QStringLiteral("Pinglark.ini");
}

QString SettingsStore::portablePreferencesFileName()
{
    return QStringLiteral("Pinglark-preferences.ini");
}

QString SettingsStore::programFolder()
{
    if (!folderOverride().isEmpty())
        return folderOverride();
    // Without an application object there is no folder, and portableFile then treats the copy as
    // not portable.
    return QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
}

void SettingsStore::setProgramFolderForTesting(const QString& folder)
{
    folderOverride() = folder;
}

QString SettingsStore::portableFile()
{
    const QString folder = programFolder();
    // The marker must be a regular file; a folder with that name does not make the copy portable.
    if (folder.isEmpty() || !QFileInfo(QDir(folder).filePath(portableMarkerName())).isFile())
        return {};
    return QDir::cleanPath(QDir(folder).absoluteFilePath(portableFileName()));
}

namespace {

QSettings* openNamed(const QString& application, const QString& portableName, QObject* parent)
{
    if (const QString file = SettingsStore::portableFile(); !file.isEmpty()) {
        // The main store uses the portable file itself; any other name goes in the same folder, so
        // a copy in /opt/p gets /opt/p/Pinglark-preferences.ini.
        const QString path = portableName == SettingsStore::portableFileName()
                                 ? file
                                 : QDir::cleanPath(QFileInfo(file).dir().absoluteFilePath(portableName));
        return new QSettings(path, QSettings::IniFormat, parent);
    }
    auto* store = new QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Thornwick"),
                                application, parent);
    store->setFallbacksEnabled(false);
    return store;
}

} // namespace

QSettings* SettingsStore::open(QObject* parent)
{
    return openNamed(QStringLiteral("Pinglark"), portableFileName(), parent);
}

QSettings* SettingsStore::openPreferences(QObject* parent)
{
    return openNamed(QStringLiteral("Pinglark-preferences"), portablePreferencesFileName(), parent);
}

QString SettingsStore::saveProblem(QSettings& store)
{
    // Syncing first makes status() describe the write just done rather than an earlier state.
    store.sync();
    // isWritable() also catches the store that nothing was written to yet.
    if (store.status() == QSettings::NoError && store.isWritable())
        return {};
    return QDir::toNativeSeparators(store.fileName());
}
