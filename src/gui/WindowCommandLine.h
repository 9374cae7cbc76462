#pragma once

#include <QCoreApplication>

// The window program's own options, --help (with --help-all, which adds Qt's standard
// options) and --version: they answer and end the program before any window opens; and
// --tray, with which the entry that starts the program with the system starts it hidden in
// the tray. On
// Windows, where the window program has no console, the answer is a message box unless its
// output is redirected (to a file or a pipe); elsewhere it is printed.
// Qt's standard options have been taken out of the arguments by the application object;
// other arguments are left alone, as they always were.
class WindowCommandLine
{
    Q_DECLARE_TR_FUNCTIONS(WindowCommandLine)

public:
    // Returns when the window should open; otherwise ends the process with status 0.
    // Call after MainWindow::setupClass(), whose catalogues the answer is given in.
    static void answerAndExitIfAsked();
    // --tray was given.
    static bool startsInTray();
};
