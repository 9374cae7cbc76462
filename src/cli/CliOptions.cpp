#include "CliOptions.h"

#include "HostsFile.h"
#include "OnlineServices.h"

#include <cmath>
#include <limits>

namespace {

enum class Opt
{
    Help,
    Host,
    Template,
    Workers,
    Timeout,
    Repeat,
    Hosts,
    CaFile,
    HostsFile,
    Csv,
    Json,
    WriteHosts,
    Limit,
    Random,
    ThenTest,
    Count,
    Online,
    KeepGoing,
};

struct OptSpec
{
    const char* name;
    Opt opt;
    bool takesValue;
};

constexpr OptSpec kOptions[] = {
    {"help", Opt::Help, false},      {"host", Opt::Host, true},       {"template", Opt::Template, true},
    {"workers", Opt::Workers, true}, {"timeout", Opt::Timeout, true}, {"repeat", Opt::Repeat, true},
    {"hosts", Opt::Hosts, true},     {"ca-file", Opt::CaFile, true},  {"hosts-file", Opt::HostsFile, true},
    {"csv", Opt::Csv, false},        {"json", Opt::Json, false},      {"write-hosts", Opt::WriteHosts, false},
    {"limit", Opt::Limit, true},     {"random", Opt::Random, false},  {"then-test", Opt::ThenTest, false},
    {"count", Opt::Count, true},     {"online", Opt::Online, false},  {"keep-going", Opt::KeepGoing, false},
};

QList<Opt> allowedOptions(CliCommand command)
{
    const QList<Opt> probe = {Opt::Host, Opt::Template, Opt::Workers, Opt::Timeout, Opt::CaFile};
    const QList<Opt> testOutput = {Opt::Repeat,     Opt::KeepGoing, Opt::Csv,      Opt::Json,
                                   Opt::WriteHosts, Opt::Hosts,     Opt::HostsFile};
    switch (command) {
    case CliCommand::Test:
        return probe + testOutput;
    case CliCommand::Scan:
        return probe + testOutput + QList<Opt>{Opt::Limit, Opt::Random, Opt::ThenTest};
    case CliCommand::Expand:
        return {Opt::Random, Opt::Count};
    case CliCommand::HostsWrite:
        return {Opt::Hosts, Opt::HostsFile};
    case CliCommand::Import:
        return {Opt::Online};
    case CliCommand::Check:
        return {Opt::Host, Opt::Template, Opt::Timeout, Opt::Repeat, Opt::CaFile, Opt::Json};
    case CliCommand::None:
        break;
    }
    return {};
}

const OptSpec* findOption(QStringView name)
{
    for (const OptSpec& spec : kOptions) {
        if (name == QLatin1String(spec.name))
            return &spec;
    }
    return nullptr;
}

QString dashed(const OptSpec& spec)
{
    return QLatin1String("--") + QLatin1String(spec.name);
}

struct Parser
{
    CliOptions& o;
    QString error;

    bool fail(const QString& message)
    {
        if (error.isEmpty())
            error = message;
        return false;
    }

    bool readInt(const OptSpec& spec, const QString& value, long long min, long long max, long long& out)
    {
        bool ok = false;
        const long long v = value.toLongLong(&ok, 10);
        // toLongLong accepts a sign and surrounding blanks; a count takes digits only.
        bool digits = !value.isEmpty();
        for (QChar c : value)
            digits = digits && c >= u'0' && c <= u'9';
        if (!ok || !digits)
            return fail(QStringLiteral("%1 needs a whole number, not \"%2\"").arg(dashed(spec), value));
        if (v < min || v > max)
            return fail(QStringLiteral("%1 must be from %2 to %3, not %4")
                            .arg(dashed(spec))
                            .arg(min)
                            .arg(max)
                            .arg(v));
        out = v;
        return true;
    }

    bool apply(const OptSpec& spec, const QString& value)
    {
        long long n = 0;
        switch (spec.opt) {
        case Opt::Help:
            o.help = true;
            return true;
        case Opt::Host:
            if (value.isEmpty())
                return fail(QStringLiteral("--host needs a host name"));
            o.host = value;
            return true;
        case Opt::Template:
            o.requestTemplate = value;
            return true;
        case Opt::Workers:
            if (!readInt(spec, value, 1, 1024, n))
                return false;
            o.workers = int(n);
            return true;
        case Opt::Repeat:
            if (!readInt(spec, value, 1, 100, n))
                return false;
            o.repeat = int(n);
            return true;
        case Opt::Limit:
            if (!readInt(spec, value, 1, std::numeric_limits<int>::max(), n))
                return false;
            o.limit = int(n);
            return true;
        case Opt::Count: {
            bool ok = !value.isEmpty() && !value.startsWith(u'+') && !value.startsWith(u'-');
            const std::uint64_t c = ok ? value.toULongLong(&ok, 10) : 0;
            if (!ok)
                return fail(
                    QStringLiteral("--count needs a whole number of 0 or more, not \"%1\"").arg(value));
            o.count = c;
            return true;
        }
        case Opt::Timeout: {
            bool ok = false;
            const double t = value.toDouble(&ok);
            if (!ok || !std::isfinite(t))
                return fail(QStringLiteral("--timeout needs a number of seconds, not \"%1\"").arg(value));
            if (t < 0.1 || t > 60)
                return fail(QStringLiteral("--timeout must be from 0.1 to 60 seconds, not %1").arg(value));
            o.timeout = t;
            return true;
        }
        case Opt::Hosts:
            // An empty value is an empty list: nothing is pinned.
            o.hosts = value.isEmpty() ? QStringList() : value.split(u',');
            return true;
        case Opt::CaFile:
            if (value.isEmpty())
                return fail(QStringLiteral("--ca-file needs a file name"));
            o.caFile = value;
            return true;
        case Opt::HostsFile:
            if (value.isEmpty())
                return fail(QStringLiteral("--hosts-file needs a file name"));
            o.hostsFile = value;
            return true;
        case Opt::Csv:
        case Opt::Json: {
            const OutputFormat f = spec.opt == Opt::Csv ? OutputFormat::Csv : OutputFormat::Json;
            if (o.format != OutputFormat::Plain && o.format != f)
                return fail(QStringLiteral("--csv and --json exclude each other"));
            o.format = f;
            return true;
        }
        case Opt::WriteHosts:
            o.writeHosts = true;
            return true;
        case Opt::Random:
            o.random = true;
            return true;
        case Opt::ThenTest:
            o.thenTest = true;
            return true;
        case Opt::Online:
            o.online = true;
            return true;
        case Opt::KeepGoing:
            o.keepGoing = true;
            return true;
        }
        return true;
    }

    // Options that only make sense with another one.
    bool checkCombinations(const QList<Opt>& given)
    {
        auto has = [&given](Opt opt) { return given.contains(opt); };
        if (o.command == CliCommand::Scan && !o.thenTest) {
            for (Opt opt : {Opt::Repeat, Opt::KeepGoing, Opt::Csv, Opt::Json, Opt::WriteHosts, Opt::Hosts,
                            Opt::HostsFile}) {
                if (has(opt))
                    return fail(QStringLiteral("%1 needs --then-test").arg(dashed(*optionSpec(opt))));
            }
        }
        if (o.command == CliCommand::Test || (o.command == CliCommand::Scan && o.thenTest)) {
            for (Opt opt : {Opt::Hosts, Opt::HostsFile}) {
                if (has(opt) && !o.writeHosts)
                    return fail(QStringLiteral("%1 needs --write-hosts").arg(dashed(*optionSpec(opt))));
            }
        }
        return true;
    }

    static const OptSpec* optionSpec(Opt opt)
    {
        for (const OptSpec& spec : kOptions) {
            if (spec.opt == opt)
                return &spec;
        }
        return nullptr;
    }

    bool checkPositionals()
    {
        const qsizetype n = o.positionals.size();
        switch (o.command) {
        case CliCommand::Test:
            if (n > 1)
                return fail(
                    QStringLiteral("test takes at most one FILE (or \"-\"), not %1 arguments").arg(n));
            return true;
        case CliCommand::Scan:
            return true;
        case CliCommand::Expand:
            if (n == 0)
                return fail(QStringLiteral("expand needs at least one RANGE"));
            return true;
        case CliCommand::HostsWrite:
            if (n != 1)
                return fail(QStringLiteral("hosts write needs exactly one ADDRESS"));
            return true;
        case CliCommand::Check:
            if (n != 1)
                return fail(QStringLiteral("check needs exactly one ADDRESS"));
            return true;
        case CliCommand::Import:
            if (!o.online) {
                if (n != 1)
                    return fail(QStringLiteral("import needs exactly one URL, or --online and list names"));
                return true;
            }
            return readOnlineNames();
        case CliCommand::None:
            break;
        }
        return true;
    }

    bool readOnlineNames()
    {
        for (const QString& arg : std::as_const(o.positionals)) {
            for (const QString& name : arg.split(u',', Qt::SkipEmptyParts)) {
                const qsizetype index = onlineListNames().indexOf(name);
                if (index < 0)
                    return fail(QStringLiteral("unknown online list \"%1\"; the lists are %2")
                                    .arg(name, onlineListNames().join(QStringLiteral(", "))));
                if (!o.onlineLists.contains(int(index)))
                    o.onlineLists.append(int(index));
            }
        }
        if (o.onlineLists.isEmpty())
            return fail(QStringLiteral("--online needs at least one list name: %1")
                            .arg(onlineListNames().join(QStringLiteral(", "))));
        return true;
    }
};

} // namespace

const QStringList& onlineListNames()
{
    static const QStringList names = {QStringLiteral("official4"), QStringLiteral("ext4"),
                                      QStringLiteral("ext6"), QStringLiteral("full4"),
                                      QStringLiteral("full6")};
    return names;
}

QString commandName(CliCommand command)
{
    switch (command) {
    case CliCommand::Test:
        return QStringLiteral("test");
    case CliCommand::Scan:
        return QStringLiteral("scan");
    case CliCommand::Expand:
        return QStringLiteral("expand");
    case CliCommand::HostsWrite:
        return QStringLiteral("hosts write");
    case CliCommand::Import:
        return QStringLiteral("import");
    case CliCommand::Check:
        return QStringLiteral("check");
    case CliCommand::None:
        break;
    }
    return {};
}

CliParseResult parseCommandLine(const QStringList& args)
{
    CliParseResult result;
    CliOptions& o = result.options;
    Parser p{o, {}};

    qsizetype i = 0;
    if (args.isEmpty()) {
        result.error = QStringLiteral("missing command");
        return result;
    }
    const QString& first = args.at(0);
    if (first == u"--help" || first == u"-h") {
        o.help = true;
        return result;
    }
    if (first == u"--version") {
        o.version = true;
        return result;
    }
    if (first == u"help") {
        o.help = true;
        if (args.size() == 1)
            return result;
        const QString topic = args.mid(1).join(u' ');
        for (CliCommand c : {CliCommand::Test, CliCommand::Scan, CliCommand::Expand, CliCommand::HostsWrite,
                             CliCommand::Import, CliCommand::Check}) {
            if (topic == commandName(c) || (c == CliCommand::HostsWrite && topic == u"hosts")) {
                o.command = c;
                return result;
            }
        }
        result.error = QStringLiteral("no help on \"%1\": there is no such command").arg(topic);
        return result;
    }
    if (first == u"test") {
        o.command = CliCommand::Test;
    } else if (first == u"scan") {
        o.command = CliCommand::Scan;
    } else if (first == u"expand") {
        o.command = CliCommand::Expand;
    } else if (first == u"import") {
        o.command = CliCommand::Import;
    } else if (first == u"check") {
        o.command = CliCommand::Check;
    } else if (first == u"hosts") {
        o.command = CliCommand::HostsWrite;
        if (args.size() < 2 || args.at(1) == u"--help" || args.at(1) == u"-h") {
            // "hosts --help" asks about its one subcommand; a bare "hosts" is incomplete.
            if (args.size() >= 2)
                o.help = true;
            else
                result.error = QStringLiteral("hosts needs a subcommand: hosts write ADDRESS");
            return result;
        }
        if (args.at(1) != u"write") {
            result.error =
                QStringLiteral("unknown hosts subcommand \"%1\"; the only one is \"write\"").arg(args.at(1));
            return result;
        }
        ++i;
    } else if (first.startsWith(u'-')) {
        result.error = QStringLiteral("unknown option \"%1\" before the command").arg(first);
        return result;
    } else {
        result.error = QStringLiteral("unknown command \"%1\"").arg(first);
        return result;
    }
    ++i;

    // Asking for help wins over any mistake in the rest of the line.
    for (qsizetype j = i; j < args.size() && args.at(j) != u"--"; ++j) {
        if (args.at(j) == u"--help" || args.at(j) == u"-h") {
            o.help = true;
            return result;
        }
    }

    const QList<Opt> allowed = allowedOptions(o.command);
    QList<Opt> given;
    bool onlyPositionals = false;
    for (; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        if (onlyPositionals || arg == u"-" || !arg.startsWith(u'-')) {
            o.positionals.append(arg);
            continue;
        }
        if (arg == u"--") {
            onlyPositionals = true;
            continue;
        }
        if (arg == u"-h") {
            o.help = true;
            continue;
        }
        if (!arg.startsWith(u"--")) {
            p.fail(QStringLiteral("unknown option \"%1\"").arg(arg));
            break;
        }
        const qsizetype eq = arg.indexOf(u'=');
        const QStringView name = QStringView(arg).mid(2, eq < 0 ? -1 : eq - 2);
        const OptSpec* spec = findOption(name);
        if (!spec || (spec->opt != Opt::Help && !allowed.contains(spec->opt))) {
            p.fail(QStringLiteral("%1 has no option \"--%2\"").arg(commandName(o.command), name.toString()));
            break;
        }
        QString value;
        if (spec->takesValue) {
            if (eq >= 0) {
                value = arg.mid(eq + 1);
            } else if (i + 1 < args.size()) {
                value = args.at(++i);
            } else {
                p.fail(QStringLiteral("%1 needs a value").arg(dashed(*spec)));
                break;
            }
        } else if (eq >= 0) {
            p.fail(QStringLiteral("%1 takes no value").arg(dashed(*spec)));
            break;
        }
        if (!p.apply(*spec, value))
            break;
        given.append(spec->opt);
    }
    if (p.error.isEmpty())
        p.checkCombinations(given);
    if (p.error.isEmpty())
        p.checkPositionals();
    result.error = p.error;
    return result;
}

namespace {

QString probeOptionsHelp(const QString& workers, const QString& workersDefault, const QString& timeoutDefault)
{
    return QStringLiteral(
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

QString testOutputHelp()
{
    return QStringLiteral(
               "      --repeat N           probes per address, 1 to 100 (setting test/repeat)\n"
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

} // namespace

QString helpText(CliCommand command)
{
    switch (command) {
    case CliCommand::Test:
        return QStringLiteral(
                   "Usage: pinglark-cli test [OPTION...] [FILE|-]\n"
                   "\n"
                   "Speed-tests addresses. Each address is probed --repeat times, with a pause of one\n"
                   "second after each success; every address that answered all its probes is printed\n"
                   "with its mean response time, fastest first, one per line (\"142.250.1.1 42ms\").\n"
                   "Without FILE the built-in list is tested. \"-\" reads addresses from standard input\n"
                   "as they arrive, one per line, so that 'pinglark-cli scan' can be piped in.\n"
                   "\n"
                   "Options:\n") +
               probeOptionsHelp(QStringLiteral("addresses tested"),
                                QStringLiteral("setting test/num_workers"),
                                QStringLiteral("setting test/timeout")) +
               testOutputHelp() +
               QStringLiteral("  -h, --help               show this help\n"
                              "\n"
                              "Exit status: 0 when an address passed, 1 when none did, 2 on bad usage or\n"
                              "input, 3 when the hosts file could not be written, 130 after Ctrl-C.\n");
    case CliCommand::Scan:
        return QStringLiteral(
                   "Usage: pinglark-cli scan [OPTION...] [RANGE...]\n"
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
               probeOptionsHelp(QStringLiteral("probes"), QStringLiteral("default 128"),
                                QStringLiteral("default 1.5")) +
               QStringLiteral(
                   "      --then-test          speed-test the addresses found and print as 'test' does;\n"
                   "                           the test takes --workers and --timeout when given, else\n"
                   "                           the settings. After Ctrl-C during the scan no test runs\n"
                   "                           and the addresses found are printed with their scan time.\n"
                   "  With --then-test also:\n") +
               testOutputHelp() +
               QStringLiteral("  -h, --help               show this help\n"
                              "\n"
                              "Exit status: 0 when an address answered (with --then-test: passed), 1 when\n"
                              "none did, 2 on bad usage or an invalid range, 3 when the hosts file could\n"
                              "not be written, 130 after Ctrl-C.\n");
    case CliCommand::Expand:
        return QStringLiteral(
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
    case CliCommand::HostsWrite:
        return QStringLiteral(
                   "Usage: pinglark-cli hosts write [OPTION...] ADDRESS\n"
                   "\n"
                   "Pins ADDRESS for every configured host name in the hosts file: the last line that\n"
                   "names the host (before any \"#\") is replaced by \"ADDRESS HOST\"; without such a line\n"
                   "one is added at the end. The file keeps its encoding, owner and permissions and is\n"
                   "never created. Writing it needs administrator (root) rights. Addresses and host\n"
                   "names that would put foreign lines into the file are refused.\n"
                   "\n"
                   "Options:\n"
                   "      --hosts H1,H2        host names to pin (setting saveHosts)\n"
                   "      --hosts-file PATH    hosts file to edit (default %1)\n"
                   "  -h, --help               show this help\n"
                   "\n"
                   "Exit status: 0 on success, 2 for an invalid address or host name (the file is\n"
                   "not touched), 3 when the file could not be written (no permission, missing file,\n"
                   "text that the file's encoding cannot hold, other errors).\n")
            .arg(defaultHostsPath());
    case CliCommand::Import:
        return QStringLiteral(
                   "Usage: pinglark-cli import [OPTION...] URL\n"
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
    case CliCommand::Check:
        return QStringLiteral(
            "Usage: pinglark-cli check [OPTION...] ADDRESS\n"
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
    case CliCommand::None:
        break;
    }
    return QStringLiteral(
        "Usage: pinglark-cli COMMAND [OPTION...] [ARGUMENT...]\n"
        "\n"
        "Finds Google front-end addresses that answer HTTPS for a host name, measures how\n"
        "fast they answer and pins the fastest in the hosts file: the command-line\n"
        "companion of Pinglark, for servers, routers and scheduled jobs.\n"
        "\n"
        "Commands:\n"
        "  test [FILE|-]                     speed-test the built-in list, a file or stdin\n"
        "  scan [RANGE...]                   scan IP ranges for addresses that answer\n"
        "  expand RANGE...                   print the addresses a scan would probe\n"
        "  hosts write ADDRESS               pin ADDRESS for every configured host name\n"
        "  import (URL | --online NAME...)   download an address list and print it\n"
        "  check ADDRESS                     show where one address's probe time goes\n"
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
        "  1    nothing answered (no address passed or was found, a download failed),\n"
        "       or standard output could not be written\n"
        "  2    bad usage or bad input (an invalid range, file, address or host name)\n"
        "  3    the hosts file could not be written\n"
        "  130  interrupted by Ctrl-C; what was found so far has been printed\n"
        "A second Ctrl-C ends the program at once.\n");
}
