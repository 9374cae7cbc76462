/*
 * Gives the POSIX paragraph of the hosts commands' help on where earlier versions of the hosts
 * file are kept and which folders are refused; the Windows source defines the same function with
 * that platform's folders.
 */
#include "CliHistoryHelp.h"
#include "CliText.h"

QString historyFolderHelp()
{
    return CliHelp::tr("Before the file is changed, its whole text is kept as a version in the history\n"
                       "folder of the user who runs the command (root: /var/lib/pinglark/hosts-history;\n"
                       "others: $XDG_STATE_HOME/pinglark/hosts-history, ~/.local/state/pinglark/... when\n"
                       "XDG_STATE_HOME is unset; PINGLARK_HOSTS_HISTORY names another folder). The last\n"
                       "20 versions are kept. When the version cannot be kept, the file is not changed; a\n"
                       "folder that is a link, is another user's or that others may write is not used.\n");
}
