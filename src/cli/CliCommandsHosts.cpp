/*
 * Builds the --help texts of the hosts subcommands and of repin, and registers each text in the
 * table that hostsCommands returns, together with its command, its typed name and the options it
 * accepts. Each text is joined from CliHelp::tr pieces and shared parts from historyFolderHelp and
 * probeOptionsHelp, with defaultHostsPath filled in for %1. The table stores only pointers to
 * these functions, so a text is built when its help is asked for. An entry's option list and the
 * Options section of its text describe the same set, so the two have to be changed together.
 */
#include "CliCommandTable.h"
#include "CliHistoryHelp.h"
#include "CliText.h"

#include "hosts/HostsFile.h"

namespace {

// Help of the bare 'hosts' command, whose table entry accepts no option but --help. It lists the
// subcommands in the same order as the table below and points to each subcommand's own help; it
// has no placeholders, so it needs no arg call.
QString helpHosts()
{
    return CliHelp::tr("Usage: pinglark-cli hosts SUBCOMMAND [OPTION...] [ARGUMENT...]\n"
                       "\n"
                       "Pins, shows and unpins the configured host names in the hosts file. Before every\n"
                       "change, the file's whole text is kept as a version, so that the change can be\n"
                       "undone.\n"
                       "\n"
                       "Subcommands:\n"
                       "  write ADDRESS      pin ADDRESS for every configured host name\n"
                       "  show               show the line that pins each configured host name\n"
                       "  remove             unpin the configured host names\n"
                       "  history            list the versions kept, newest first\n"
                       "  undo               put back the text from before the last change\n"
                       "  restore VERSION    put back the text kept in a version\n"
                       "\n"
                       "'pinglark-cli hosts SUBCOMMAND --help' describes a subcommand.\n");
}

// Three pieces are joined in this order: the description, the shared history-folder paragraph,
// then the options and exit status. The trailing .arg binds only to the last tr piece, which is
// the piece holding %1 in the --hosts-file line. If that line moved into another piece, its %1
// would be printed literally. The options described, --hosts and --hosts-file, are the two in this
// command's table entry.
QString helpHostsWrite()
{
    return CliHelp::tr("Usage: pinglark-cli hosts write [OPTION...] ADDRESS\n"
                       "\n"
                       "Pins ADDRESS for every configured host name in the hosts file: the last line that\n"
                       "names the host (before any \"#\") is replaced by \"ADDRESS HOST\" (a line that also\n"
                       "names other hosts keeps them, and the new line follows it); without such a line\n"
                       "one is added at the end. The file keeps its encoding, owner and permissions and is\n"
                       "never created. Writing it needs administrator (root) rights. Addresses and host\n"
                       "names that would put foreign lines into the file are refused, and so are names\n"
                       "with control, format or separator characters or bytes that are not text.\n"
                       "One writer at a time: another writer's change is waited for, at most 5 seconds.\n"
                       "\n") +
           historyFolderHelp() +
           CliHelp::tr("\n"
                       "Options:\n"
                       "      --hosts H1,H2        host names to pin (setting saveHosts)\n"
                       "      --hosts-file PATH    hosts file to edit (default %1)\n"
                       "  -h, --help               show this help\n"
                       "\n"
                       "Exit status: 0 on success, 2 for an invalid address or host name (the file is\n"
                       "not touched), 3 when the file could not be written (no permission, missing file,\n"
                       "text that the file's encoding cannot hold, a version that could not be kept,\n"
                       "another writer that kept it locked, other errors).\n")
               .arg(defaultHostsPath());
}

// Here .arg is applied to the first piece, because that piece holds --hosts-file and its %1. It
// runs before probeOptionsHelp is appended, whose own %1 to %3 are already filled by then. The
// "addresses probed" wording completes the workers line as "--workers N addresses probed at the
// same time". The probe options and --repeat match probeOptions() plus Repeat in the table entry,
// although the text places them under "With --check also".
QString helpHostsShow()
{
    return CliHelp::tr(
               "Usage: pinglark-cli hosts show [OPTION...]\n"
               "\n"
               "Shows, for each configured host name, the address of the line that pins it (the\n"
               "last line that names it, as 'hosts write' finds it) and the line's number, or\n"
               "that none does: \"HOST ADDRESS line N\" or \"HOST not pinned\". With --check each\n"
               "pinned address is probed as 'test' probes (the --host name, not the pinned one)\n"
               "and \"passed TIME\" or \"failed KIND\" is added.\n"
               "\n"
               "Options:\n"
               "      --check              probe the pinned addresses\n"
               "      --hosts H1,H2        host names to show (setting saveHosts)\n"
               "      --hosts-file PATH    hosts file to read (default %1)\n"
               "      --json               print {\"hosts_file\", \"hosts\": [{\"host\", \"address\",\n"
               "                           \"line\", \"check\": {\"passed\", \"mean\", \"kind\",\n"
               "                           \"message\"}}]}; address and line are null when unpinned\n"
               "  With --check also:\n")
               .arg(defaultHostsPath()) +
           probeOptionsHelp(CliHelp::tr("addresses probed"), CliHelp::tr("setting test/num_workers"),
                            CliHelp::tr("setting test/timeout")) +
           CliHelp::tr("      --repeat N           probes per address, 1 to 100 (default 1)\n"
                       "  -h, --help               show this help\n"
                       "\n"
                       "Exit status: 0 when every host name is pinned (with --check: and every pinned\n"
                       "address passed), 1 otherwise, 2 on bad usage, 3 when the hosts file could not\n"
                       "be read.\n");
}

// Same three-piece shape as helpHostsWrite: the description, the history-folder paragraph, then
// the options, whose %1 the trailing .arg fills with the default hosts path. Its two options are
// exactly the Hosts and HostsFile of its table entry.
QString helpHostsRemove()
{
    return CliHelp::tr("Usage: pinglark-cli hosts remove [OPTION...]\n"
                       "\n"
                       "Unpins the configured host names: each is taken out of every line that names it\n"
                       "(before any \"#\"), found as 'hosts write' finds it. A line left without a host\n"
                       "name goes, with its comment; a line that names other hosts too keeps them. Every\n"
                       "other line stays as it was. Writing the file needs administrator (root) rights.\n"
                       "\n") +
           historyFolderHelp() +
           CliHelp::tr("\n"
                       "Options:\n"
                       "      --hosts H1,H2        host names to unpin (setting saveHosts)\n"
                       "      --hosts-file PATH    hosts file to edit (default %1)\n"
                       "  -h, --help               show this help\n"
                       "\n"
                       "Exit status: 0 on success (also when no line named them), 2 for an invalid\n"
                       "host name, 3 when the file could not be written.\n")
               .arg(defaultHostsPath());
}

// A single tr piece, so the one .arg reaches the %1 of the --hosts-file line. There is no
// history-folder paragraph; the text refers to 'hosts write --help' for it instead. The JSON field
// names spelled out here are the ones the output is described as having, so they must follow any
// change to that output.
QString helpHostsHistory()
{
    return CliHelp::tr(
               "Usage: pinglark-cli hosts history [OPTION...]\n"
               "\n"
               "Lists the versions of the hosts file that were kept before each change, newest\n"
               "first, one per line: VERSION, the time of the change (UTC), the size of the text\n"
               "kept and the change (\"pin ADDRESS NAME...\", \"remove NAME...\", \"undo VERSION\",\n"
               "\"restore VERSION\"). Each version holds the whole text from before its change;\n"
               "'hosts restore VERSION' puts it back. The history is that of the user who runs\n"
               "the command (see 'pinglark-cli hosts write --help').\n"
               "\n"
               "Options:\n"
               "      --hosts-file PATH    hosts file whose versions are listed (default %1)\n"
               "      --json               print {\"folder\", \"hosts_file\", \"undo\", \"versions\":\n"
               "                           [{\"version\", \"time\", \"change\", \"size\", \"after_size\",\n"
               "                           \"after_sha256\", \"text_base64\"}]} (the SHA-256 of what\n"
               "                           the change wrote, the whole text kept); \"undo\" is the\n"
               "                           version 'hosts undo' would undo, or null\n"
               "  -h, --help               show this help\n"
               "\n"
               "Exit status: 0 on success (also for an empty history), 2 on bad usage, 3 when\n"
               "the history could not be read.\n")
        .arg(defaultHostsPath());
}

// Three-piece text like write and remove. Undo accepts only --hosts-file, as its table entry says.
// The exit status puts "nothing to undo" and "changed since" under 3, together with write
// failures.
QString helpHostsUndo()
{
    return CliHelp::tr("Usage: pinglark-cli hosts undo [OPTION...]\n"
                       "\n"
                       "Puts back the text the hosts file had before the last change that pinglark-cli or\n"
                       "Pinglark made to it, but only while the file is still exactly what that change\n"
                       "wrote. If anything else changed the file since, nothing is written: see the\n"
                       "versions with 'pinglark-cli hosts history' and put one back with 'pinglark-cli\n"
                       "hosts restore VERSION --force'. An undo is a change like any other: undo again\n"
                       "to take it back.\n"
                       "\n") +
           historyFolderHelp() +
           CliHelp::tr("\n"
                       "Options:\n"
                       "      --hosts-file PATH    hosts file to edit (default %1)\n"
                       "  -h, --help               show this help\n"
                       "\n"
                       "Exit status: 0 on success, 2 on bad usage, 3 when there is nothing to undo,\n"
                       "the file changed since, or it could not be written.\n")
               .arg(defaultHostsPath());
}

// --force is the only option besides --hosts-file, matching Opt::Force in the table entry. VERSION
// is a positional argument and so is not in the option list.
QString helpHostsRestore()
{
    return CliHelp::tr("Usage: pinglark-cli hosts restore [OPTION...] VERSION\n"
                       "\n"
                       "Puts back the text kept in VERSION, the number 'pinglark-cli hosts history'\n"
                       "shows: the whole file as it was before that change. Without --force this is\n"
                       "refused when the file is no longer exactly what the last change wrote, so that\n"
                       "an edit made since is never lost unasked; with --force the edited text is kept\n"
                       "as a version too, so the restore can itself be undone.\n"
                       "\n") +
           historyFolderHelp() +
           CliHelp::tr("\n"
                       "Options:\n"
                       "      --force              restore even though the file changed since\n"
                       "      --hosts-file PATH    hosts file to edit (default %1)\n"
                       "  -h, --help               show this help\n"
                       "\n"
                       "Exit status: 0 on success, 2 on bad usage, 3 when there is no such version,\n"
                       "the file changed since (without --force), or it could not be written.\n")
               .arg(defaultHostsPath());
}

// Built from three parts: a first tr piece with the description and repin's own options,
// probeOptionsHelp for the five probe options, and a last piece with --repeat, --hosts and
// --hosts-file. The trailing .arg applies only to that last piece, where %1 is; the first piece
// has no placeholder. Across the three parts the text describes sixteen options besides --help.
// These are probeOptions() plus Repeat, Json, Hosts, HostsFile, MaxMs, From, Scan, Limit, Random,
// DryRun and Scheduled, as in repin's table entry.
QString helpRepin()
{
    return CliHelp::tr(
               "Usage: pinglark-cli repin [OPTION...]\n"
               "       pinglark-cli repin --scan [OPTION...] [RANGE...]\n"
               "\n"
               "Keeps the pin fresh, for a scheduled job. The address pinned for the first\n"
               "configured host name is probed --repeat times, as 'test' probes. If it passes\n"
               "with a mean within --max-ms, nothing changes. Otherwise (it failed, it is slow,\n"
               "or nothing is pinned) the standby addresses, the fastest of the last full test,\n"
               "are probed twice each, all at once, and the fastest that passes within --max-ms\n"
               "is pinned for every configured host name, as 'hosts write' pins it. Only when\n"
               "none does are the candidates speed-tested: the fastest is pinned, and the\n"
               "fastest 8 become the standby list. If no candidate passes, the file is left as\n"
               "it is. The candidates are the built-in list, the addresses of --from FILE, or\n"
               "those a scan finds (--scan: RANGEs, else the ranges enabled in the settings,\n"
               "with the scan's --limit). What was checked and what changed is printed. Each\n"
               "run is recorded beside the history, with what it found and did; a pin that\n"
               "went missing or a file that was reset since the last run is said and pinned\n"
               "again ('pinglark-cli schedule status' shows the administrator's record). A\n"
               "write counts only when the file read back holds it.\n"
               "\n"
               "Options:\n"
               "      --max-ms N           slowest mean time, in milliseconds, that keeps the pin\n"
               "                           (default 300)\n"
               "      --from FILE          candidates from this file, one address per line\n"
               "      --scan               candidates from a scan of RANGE... or the stored ranges\n"
               "      --limit N            with --scan: stop after N answers (default 35)\n"
               "      --random             with --scan: probe in randomised, interleaved order\n"
               "      --dry-run            say what would change, and change nothing\n"
               "      --scheduled          run as the schedule runs it ('pinglark-cli schedule\n"
               "                           on'): the system's hosts file, DNS host names, the\n"
               "                           settings' probes; takes only --hosts and --json\n"
               "      --json               print {\"hosts_file\", \"hosts\", \"pinned\": {\"address\",\n"
               "                           \"passed\", \"mean\", \"kind\", \"message\"} or null,\n"
               "                           \"action\": \"kept\", \"switched\" (a standby), \"pinned\",\n"
               "                           \"already-pinned\" (the fastest is the pinned one),\n"
               "                           \"would-pin\", \"none-passed\", \"failed\" (not written)\n"
               "                           or \"reverted\" (written, not held), \"reason\",\n"
               "                           \"noticed\", \"standbys\": {\"tested\", \"passed\"},\n"
               "                           \"source\", \"address\", \"mean\", \"tested\", \"passed\",\n"
               "                           \"version\", \"duration_ms\", \"record\"}\n") +
           probeOptionsHelp(CliHelp::tr("addresses tested"), CliHelp::tr("setting test/num_workers"),
                            CliHelp::tr("setting test/timeout")) +
           CliHelp::tr("      --repeat N           probes per address, 1 to 100 (setting test/repeat)\n"
                       "      --hosts H1,H2        host names to pin (setting saveHosts)\n"
                       "      --hosts-file PATH    hosts file to edit (default %1)\n"
                       "  -h, --help               show this help\n"
                       "\n"
                       "Every change is kept as a version ('pinglark-cli hosts undo' takes it back).\n"
                       "\n"
                       "Exit status: 0 when the pin was kept or a new one written (with --dry-run:\n"
                       "would be), 1 when no candidate passed (the file is unchanged), 2 on bad usage\n"
                       "or input, 3 when the hosts file could not be read or written or did not hold\n"
                       "the write, 130 after Ctrl-C (nothing is written then).\n")
               .arg(defaultHostsPath());
}

} // namespace

// The function-local static is built once, on the first call; C++11 makes that initialisation
// thread-safe. The returned reference stays valid until the program ends, so callers may keep it.
const QList<CliCommandSpec>& hostsCommands()
{
    // The entries follow the order in which the hosts help lists its subcommands, with repin last;
    // the two-word names are the subcommands as typed. Option lists leave out --help, which every
    // command takes. The + operator concatenates the lists. For example, hosts show gets Host,
    // Template, Workers, Timeout, CaFile followed by Repeat, Hosts, HostsFile, Check, Json, which
    // is ten options in all.
    static const QList<CliCommandSpec> commands = {
        {CliCommand::Hosts, QLatin1String("hosts"), {}, helpHosts},
        {CliCommand::HostsWrite, QLatin1String("hosts write"), {Opt::Hosts, Opt::HostsFile}, helpHostsWrite},
        {CliCommand::HostsShow, QLatin1String("hosts show"),
         probeOptions() + QList<Opt>{Opt::Repeat, Opt::Hosts, Opt::HostsFile, Opt::Check, Opt::Json},
         helpHostsShow},
        {CliCommand::HostsRemove,
         QLatin1String("hosts remove"),
         {Opt::Hosts, Opt::HostsFile},
         helpHostsRemove},
        {CliCommand::HostsHistory,
         QLatin1String("hosts history"),
         {Opt::HostsFile, Opt::Json},
         helpHostsHistory},
        {CliCommand::HostsUndo, QLatin1String("hosts undo"), {Opt::HostsFile}, helpHostsUndo},
        {CliCommand::HostsRestore,
         QLatin1String("hosts restore"),
         {Opt::HostsFile, Opt::Force},
         helpHostsRestore},
        {CliCommand::Repin, QLatin1String("repin"),
         probeOptions() + QList<Opt>{Opt::Repeat, Opt::Json, Opt::Hosts, Opt::HostsFile, Opt::MaxMs,
                                     Opt::From, Opt::Scan, Opt::Limit, Opt::Random, Opt::DryRun,
                                     Opt::Scheduled},
         helpRepin},
    };
    return commands;
}
