#pragma once

#include <QString>

#include <optional>

// Starting the window with the user's session, hidden in the tray: an XDG autostart entry
// ($XDG_CONFIG_HOME/autostart, Autostart_posix.cpp) on Linux and other free desktops, a value
// of the user's Run key (Autostart_win.cpp) on Windows. Only the user's own entry is ever
// written or removed; nothing of the machine's is touched.
//
// The entry starts the program's own path, quoted, with the one argument kTrayArgument.
// Nothing else goes into it: a path that cannot be written there unambiguously is refused.
namespace Autostart {

// What the entry passes to the window.
inline const QString kTrayArgument = QStringLiteral("--tray");

struct Result
{
    bool ok = true;
    // Why not: the system's wording, or why the program's path was refused, and where.
    QString detail;
};

// The command line the entry holds for `program` (an absolute path): nothing when the path
// holds what the entry's format cannot carry (a control character; on Windows a quote; in a
// desktop entry an "=", which its program may not contain).
std::optional<QString> commandLine(const QString& program);

// The entry exists and starts exactly `program` in the tray. An entry left by another copy
// of the program, or edited by hand, is not this one.
bool isEnabled(const QString& program);
// Writes the entry for `program`, replacing any earlier one.
Result enable(const QString& program);
// Removes the entry; when there is none, that is success too.
Result disable();
// Where the entry lives, for messages: the file, or the key and the value's name.
QString location();

// Test seam: a folder standing in for the autostart folder, or a key under
// HKEY_CURRENT_USER standing in for the Run key. Empty restores the system's.
void setLocationForTesting(const QString& where);
QString locationForTesting();

} // namespace Autostart
