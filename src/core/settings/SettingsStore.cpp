#include "settings/SettingsStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

QString& folderOverride()
{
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

QString SettingsStore::programFolder()
{
    if (!folderOverride().isEmpty())
        return folderOverride();
    return QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
}

void SettingsStore::setProgramFolderForTesting(const QString& folder)
{
    folderOverride() = folder;
}

QString SettingsStore::portableFile()
{
    const QString folder = programFolder();
    if (folder.isEmpty() || !QFileInfo(QDir(folder).filePath(portableMarkerName())).isFile())
        return {};
    return QDir::cleanPath(QDir(folder).absoluteFilePath(portableFileName()));
}

QSettings* SettingsStore::open(QObject* parent)
{
    if (const QString file = portableFile(); !file.isEmpty())
        return new QSettings(file, QSettings::IniFormat, parent);
    auto* store = new QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Thornwick"),
                                QStringLiteral("Pinglark"), parent);
    store->setFallbacksEnabled(false);
    return store;
}

QString SettingsStore::saveProblem(QSettings& store)
{
    store.sync();
    // isWritable() also catches the store that nothing was written to yet.
    if (store.status() == QSettings::NoError && store.isWritable())
        return {};
    return QDir::toNativeSeparators(store.fileName());
}
