#pragma once

#include <QSettings>
#include <QString>

// Where the settings live and the one way to open them, for the window and the command line
// alike.
//
// A copy of the program with the marker file beside it is portable: its settings are an INI
// file in the same folder, so the folder can move to another computer with them. Otherwise
// they are the user's own store in the platform's native format (the registry under
// HKEY_CURRENT_USER on Windows, ~/.config/Thornwick/Pinglark.conf on Linux), and only that:
// QSettings would also merge in the organisation's and the machine-wide stores, where an
// installer keeps its own record, and a single foreign key there makes the window take the
// user's settings for damaged and reset them.
class SettingsStore
{
public:
    // Beside the programs: the marker that makes a copy portable, and its settings file.
    static QString portableMarkerName();
    static QString portableFileName();
    // The portable copy's preferences file (Preferences.h), beside its settings file.
    static QString portablePreferencesFileName();

    // The folder the running program was started from; tests point it elsewhere (an empty
    // path restores the default).
    static QString programFolder();
    static void setProgramFolderForTesting(const QString& folder);

    // The portable settings file when the marker is beside the program, else empty.
    static QString portableFile();

    static QSettings* open(QObject* parent = nullptr);
    // The store of the settings beyond the main store's ten keys, opened the same way.
    static QSettings* openPreferences(QObject* parent = nullptr);

    // Empty when what was written to the store is saved; else where it could not be saved
    // (a folder the user may not write, a file that is not one), for a message. Saves first.
    static QString saveProblem(QSettings& store);
};
