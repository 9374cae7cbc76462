#pragma once

#include <QString>

// The paragraph of the hosts commands' --help on the versions kept before each change:
// where this platform keeps them and which folders it refuses.
QString historyFolderHelp();
