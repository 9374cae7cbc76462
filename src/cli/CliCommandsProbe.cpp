/*
 * Defines the two help fragments that several commands share, the --help texts of the tool itself
 * and of test, scan, expand, import and check, and the table that probeCommands returns. That
 * table pairs each of these commands with its typed name, its accepted options and its help
 * function. The shared fragments sit outside the anonymous namespace because the hosts show and
 * repin texts in another file call probeOptionsHelp too. The per-command texts have internal
 * linkage and are reached only through the table's function pointers. Each help text is joined
 * from translated pieces in the order it prints.
 */
#include "CliCommandTable.h"
#include "CliText.h"

#include "hosts/HostsFile.h"

// Fills three placeholders in one call. The workers argument completes the --workers line, and
// workersDefault and timeoutDefault go in the parentheses. For scan, ("probes", "default 128",
// "default 1.5") yields "--workers N probes at the same time, 1 to 1024 (default 128)" and "0.1 to
// 60 (default 1.5)". The multi-argument arg replaces %1, %2 and %3 in a single pass, so a
// translated argument that itself contains a %-marker is not substituted a second time.
QString probeOptionsHelp(const QString& workers, const QString& workersDefault, const QString& timeoutDefault)
{
    return CliHelp::tr(
               "      --host NAME          host name for TLS (SNI and certificate) and the Host\n"
               "                           header (setting test/host)\n"
               "      --template URL       request template; \"{}\" stands for the address\n"
               "                           (setting test/template)\n"
               "      --workers N          %1 at the same time, 1 to 1024\n"
               "                           (%2)\n"
               "      --timeout SECONDS    time limit of one probe, 0.1 to 60 (%3)\n"
               "      --ca-file FILE       also trust the CA certificates in this PEM file, for\n"
               "                           example a private CA or a company's TLS-inspecting proxy\n")
        .arg(workers, workersDefault, timeoutDefault);
}

// Option lines for the seven options of testOutputOptions(), in the same order as that list. The
// only placeholder, %1 for the default hosts file path, is filled here, so callers append the
// result as finished text. Test uses it directly, and scan uses it after its "With --then-test
// also" heading.
QString testOutputHelp()
{
    return CliHelp::tr("      --repeat N           probes per address, 1 to 100 (setting test/repeat)\n"
                       "      --keep-going         give every address all its probes, also after a\n"
                       "                           failure: an address passes when one probe answered,\n"
                       "                           shows its loss (failed/probes) and the mean of its\n"
                       "                           answers, and addresses are ordered by loss, then mean\n"
                       "      --csv                print the results in the program's CSV export format\n"
                       "                           (with --keep-going two more columns: failed, probes)\n"
                       "      --json               print results and failures as JSON: per probe its\n"
                       "                           seconds and phases (connect, tls, request), per address\n"
                       "                           mean, median, min, max and standard deviation of its\n"
                       "                           answers, failure kind, message and phase\n"
                       "      --write-hosts        pin the fastest address in the hosts file (not after\n"
                       "                           Ctrl-C)\n"
                       "      --hosts H1,H2        host names to pin (setting saveHosts)\n"
                       "      --hosts-file PATH    hosts file to edit (default %1)\n")
        .arg(defaultHostsPath());
}

namespace {

// Help of pinglark-cli without a command, the table entry with the empty name. Its command summary
// and general exit-status table cover the commands of all three tables, so a new command needs a
// line here as well as its own entry. The text has no placeholders and needs no arg.
QString helpNone()
{
    return CliHelp::tr("Usage: pinglark-cli COMMAND [OPTION...] [ARGUMENT...]\n"
                       "\n"
                       "Finds Google front-end addresses that answer HTTPS for a host name, measures how\n"
                       "fast they answer and pins the fastest in the hosts file: the command-line\n"
                       "companion of Pinglark, for servers, routers and scheduled jobs.\n"
                       "\n"
                       "Commands:\n"
                       "  test [FILE|-]                     speed-test the built-in list, a file or stdin\n"
                       "  scan [RANGE...]                   scan IP ranges for addresses that answer\n"
                       "  expand RANGE...                   print the addresses a scan would probe\n"
                       "  repin [OPTION...]                 re-pin when the pinned address fails or is slow\n"
                       "  hosts write ADDRESS               pin ADDRESS for every configured host name\n"
                       "  hosts show [--check]              show the lines that pin the host names\n"
                       "  hosts remove [OPTION...]          unpin the configured host names\n"
                       "  hosts history [--json]            list the versions kept before each change\n"
                       "  hosts undo [OPTION...]            put back the text from before the last change\n"
                       "  hosts restore VERSION             put back the text kept in a version\n"
                       "  import (URL | --online NAME...)   download an address list and print it\n"
                       "  check ADDRESS                     show where one address's probe time goes\n"
                       "  schedule on [OPTION...]           run repin on a schedule, as administrator\n"
                       "  schedule off [OPTION...]          turn the schedule off, as administrator\n"
                       "  schedule status [--json]          show the schedule and the keeper's last runs\n"
                       "\n"
                       "'pinglark-cli COMMAND --help' or 'pinglark-cli help COMMAND' describes a command.\n"
                       "\n"
                       "Options:\n"
                       "  -h, --help     show this help\n"
                       "      --version  show the version\n"
                       "\n"
                       "Defaults come from the settings of the Pinglark program: host name, request\n"
                       "template, speed-test workers, time limit and repeat count, the host names to pin\n"
                       "and the scan ranges. Options override them for one run; pinglark-cli never\n"
                       "changes the settings. Results go to standard output; a progress line goes to\n"
                       "standard error when it is a terminal, otherwise only errors do, and a warning\n"
                       "when the probes were answered by a local proxy or TUN interface instead of the\n"
                       "addresses (TCP connect within half a millisecond, TLS handshake far longer).\n"
                       "\n"
                       "Exit status:\n"
                       "  0    success\n"
                       "  1    nothing answered (no address passed or was found, a download failed,\n"
                       "       no candidate passed for repin, a pin that 'hosts show' found missing\n"
                       "       or failing), or standard output could not be written\n"
                       "  2    bad usage or bad input (an invalid range, file, address or host name)\n"
                       "  3    the hosts file could not be read or written, or undo or restore refused,\n"
                       "       or the schedule could not be changed\n"
                       "  130  interrupted by Ctrl-C; what was found so far has been printed\n"
                       "A second Ctrl-C ends the program at once.\n");
}

// The order is the description, then probeOptionsHelp with the settings as defaults, then
// testOutputHelp, then --help and exit status. These are the same options, in the same two groups,
// as test's table list probeOptions() + testOutputOptions().
QString helpTest()
{
    return CliHelp::tr("Usage: pinglark-cli test [OPTION...] [FILE|-]\n"
                       "\n"
                       "Speed-tests addresses. Each address is probed --repeat times, with a pause of one\n"
                       "second after each success; every address that answered all its probes is printed\n"
                       "with its mean response time, fastest first, one per line (\"142.250.1.1 42ms\").\n"
                       "Without FILE the built-in list is tested. \"-\" reads addresses from standard input\n"
                       "as they arrive, one per line, so that 'pinglark-cli scan' can be piped in.\n"
                       "\n"
                       "Options:\n") +
           probeOptionsHelp(CliHelp::tr("addresses tested"), CliHelp::tr("setting test/num_workers"),
                            CliHelp::tr("setting test/timeout")) +
           testOutputHelp() +
           CliHelp::tr("  -h, --help               show this help\n"
                       "\n"
                       "Exit status: 0 when an address passed, 1 when none did, 2 on bad usage or\n"
                       "input, 3 when the hosts file could not be written, 130 after Ctrl-C.\n");
}

// Unlike test, scan passes fixed defaults ("default 128", "default 1.5") to probeOptionsHelp
// rather than the names of settings. The test-output options are described under "With --then-test
// also", while the table entry lists them together with Limit, Random and ThenTest.
QString helpScan()
{
    return CliHelp::tr("Usage: pinglark-cli scan [OPTION...] [RANGE...]\n"
                       "\n"
                       "Scans IP ranges for addresses that answer the probe and prints each one as soon as\n"
                       "it is found, one per line. The scan stops after --limit answers (probes already\n"
                       "under way still finish, so a few more may be printed), at the end of the ranges, or\n"
                       "on Ctrl-C. Without RANGE the ranges enabled in the settings (scan/ranges) are\n"
                       "scanned.\n"
                       "\n"
                       "RANGE is an address, optionally followed by \"/\" and a prefix length\n"
                       "(142.250.0.0/15, 2607:f8b0:4005:801::/112); IPv4 also takes a netmask\n"
                       "(/255.255.0.0) or host mask (/0.0.255.255). Host bits must be clear.\n"
                       "\n"
                       "Options:\n"
                       "      --limit N            stop after N addresses have answered (default 35)\n"
                       "      --random             probe in randomised, interleaved order\n") +
           probeOptionsHelp(CliHelp::tr("probes"), CliHelp::tr("default 128"), CliHelp::tr("default 1.5")) +
           CliHelp::tr(
               "      --then-test          speed-test the addresses found and print as 'test' does;\n"
               "                           the test takes --workers and --timeout when given, else\n"
               "                           the settings. After Ctrl-C during the scan no test runs\n"
               "                           and the addresses found are printed with their scan time.\n"
               "  With --then-test also:\n") +
           testOutputHelp() +
           CliHelp::tr("  -h, --help               show this help\n"
                       "\n"
                       "Exit status: 0 when an address answered (with --then-test: passed), 1 when\n"
                       "none did, 2 on bad usage or an invalid range, 3 when the hosts file could\n"
                       "not be written, 130 after Ctrl-C.\n");
}

// A single tr piece with no placeholders. --random and --count are its only options, matching
// Opt::Random and Opt::Count in the table.
QString helpExpand()
{
    return CliHelp::tr(
        "Usage: pinglark-cli expand [OPTION...] RANGE...\n"
        "\n"
        "Prints the addresses that 'pinglark-cli scan' probes for these ranges, one per line,\n"
        "in the order it probes them. In order, each network gives its addresses ascending,\n"
        "without the first and last address of an IPv4 network up to /30 and without the\n"
        "first address of an IPv6 network up to /126. Nothing is held in memory: a /8\n"
        "streams straight through.\n"
        "\n"
        "Options:\n"
        "      --random             the randomised order of 'scan --random': networks are cut\n"
        "                           into chunks (up to 256 addresses: whole; up to 131072:\n"
        "                           /24 or /120 subnets; larger: 512 subnets), the rule above\n"
        "                           applies to each chunk, and every pass takes the next\n"
        "                           address of each chunk in a new random order\n"
        "      --count N            stop after N addresses\n"
        "  -h, --help               show this help\n"
        "\n"
        "Exit status: 0 on success, 2 on bad usage or an invalid range, 130 after Ctrl-C.\n");
}

// %1 is filled with the names from onlineListNames(), joined by ", ", so the text follows that
// list without being edited. --online is the single option in the table entry; URL and NAME are
// positional arguments.
QString helpImport()
{
    return CliHelp::tr("Usage: pinglark-cli import [OPTION...] URL\n"
                       "       pinglark-cli import --online NAME...\n"
                       "\n"
                       "Downloads an address list (plain text, one address per line, gzip accepted) and\n"
                       "prints its distinct entries, one per line, sorted. The system's proxy settings\n"
                       "apply.\n"
                       "\n"
                       "Options:\n"
                       "      --online             fetch the program's online lists named by NAME:\n"
                       "                           %1\n"
                       "                           (several names are merged; each list is fetched through\n"
                       "                           its mirror, and directly when that fails; when a list\n"
                       "                           fails both ways nothing is printed)\n"
                       "  -h, --help               show this help\n"
                       "\n"
                       "Exit status: 0 on success, 1 when a download failed, 2 on bad usage.\n")
        .arg(onlineListNames().join(QStringLiteral(", ")));
}

// Writes its own option lines instead of calling probeOptionsHelp, because check takes no
// --workers and gives its timeout a fixed default of 2.5. The six options described are the six in
// its table entry: Host, Template, Timeout, Repeat, CaFile and Json.
QString helpCheck()
{
    return CliHelp::tr("Usage: pinglark-cli check [OPTION...] ADDRESS\n"
                       "\n"
                       "Probes ADDRESS --repeat times, one attempt after the other, and shows for each\n"
                       "where its time went and what the server presented: the phases (TCP connect, TLS\n"
                       "handshake, request to response head), the TLS version, cipher and key-exchange\n"
                       "group, the certificate (subject, issuer, names, validity, whether it names the\n"
                       "host, the verification result), the HTTP status and the Server header. A failed\n"
                       "attempt shows the phase it failed in and as much of the rest as it got to.\n"
                       "\n"
                       "Options:\n"
                       "      --host NAME          host name for TLS (SNI and certificate) and the Host\n"
                       "                           header (setting test/host)\n"
                       "      --template URL       request template; \"{}\" stands for the address\n"
                       "                           (setting test/template)\n"
                       "      --timeout SECONDS    time limit of one attempt, 0.1 to 60 (default 2.5)\n"
                       "      --repeat N           attempts, 1 to 100 (default 1)\n"
                       "      --ca-file FILE       also trust the CA certificates in this PEM file\n"
                       "      --json               print the attempts as JSON\n"
                       "  -h, --help               show this help\n"
                       "\n"
                       "Exit status: 0 when every attempt answered, 1 when one failed, 2 on bad usage,\n"
                       "130 after Ctrl-C.\n");
}

} // namespace

// A static table built once on the first call, like hostsCommands. The returned reference stays
// valid for the rest of the program.
const QList<CliCommandSpec>& probeCommands()
{
    // The first entry, with CliCommand::None and an empty QLatin1String, stands for the tool
    // itself, and it takes no options besides --help. Test accepts twelve options: the five probe
    // options and the seven test-output options. Scan adds Limit, Random and ThenTest to those,
    // making fifteen.
    static const QList<CliCommandSpec> commands = {
        {CliCommand::None, QLatin1String(), {}, helpNone},
        {CliCommand::Test, QLatin1String("test"), probeOptions() + testOutputOptions(), helpTest},
        {CliCommand::Scan, QLatin1String("scan"),
         probeOptions() + testOutputOptions() + QList<Opt>{Opt::Limit, Opt::Random, Opt::ThenTest}, helpScan},
        {CliCommand::Expand, QLatin1String("expand"), {Opt::Random, Opt::Count}, helpExpand},
        {CliCommand::Import, QLatin1String("import"), {Opt::Online}, helpImport},
        {CliCommand::Check,
         QLatin1String("check"),
         {Opt::Host, Opt::Template, Opt::Timeout, Opt::Repeat, Opt::CaFile, Opt::Json},
         helpCheck},
    };
    return commands;
}
