/*
 * Gives the Windows paragraph on where earlier versions of the hosts file are kept, in the same
 * shape as the POSIX function of the same name; %ProgramData% and %LOCALAPPDATA% print as written,
 * since no arg() follows.
 */
#include "CliHistoryHelp.h"
#include "CliText.h"

QString historyFolderHelp()
{
    return CliHelp::tr("Before the file is changed, its whole text is kept as a version in the history\n"
                       "folder of the user who runs the command (as administrator:\n"
                       "%ProgramData%\\Pinglark\\hosts-history, which only administrators may change and\n"
                       "every user may read; others: %LOCALAPPDATA%\\Pinglark\\hosts-history;\n"
                       "PINGLARK_HOSTS_HISTORY names another folder). The last 20 versions are kept.\n"
                       "When the version cannot be kept, the file is not changed; a folder that is a\n"
                       "link, or an administrator's folder that others may change, is not used.\n");
}
