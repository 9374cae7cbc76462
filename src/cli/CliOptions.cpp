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
    Check,
    Force,
    DryRun,
    MaxMs,
    From,
    Scan,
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
    {"count", Opt::Count, true},     {"online", Opt::Online, false},  {"check", Opt::Check, false},
    {"force", Opt::Force, false},    {"dry-run", Opt::DryRun, false}, {"max-ms", Opt::MaxMs, true},
    {"from", Opt::From, true},       {"scan", Opt::Scan, false},      {"keep-going", Opt::KeepGoing, false},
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
    case CliCommand::HostsRemove:
        return {Opt::Hosts, Opt::HostsFile};
    case CliCommand::HostsShow:
        return probe + QList<Opt>{Opt::Repeat, Opt::Hosts, Opt::HostsFile, Opt::Check, Opt::Json};
    case CliCommand::HostsHistory:
        return {Opt::HostsFile, Opt::Json};
    case CliCommand::HostsUndo:
        return {Opt::HostsFile};
    case CliCommand::HostsRestore:
        return {Opt::HostsFile, Opt::Force};
    case CliCommand::Repin:
        return probe + QList<Opt>{Opt::Repeat, Opt::Json, Opt::Hosts, Opt::HostsFile, Opt::MaxMs,
                                  Opt::From,   Opt::Scan, Opt::Limit, Opt::Random,    Opt::DryRun};
    case CliCommand::Import:
        return {Opt::Online};
    case CliCommand::Check:
        return {Opt::Host, Opt::Template, Opt::Timeout, Opt::Repeat, Opt::CaFile, Opt::Json};
    case CliCommand::Hosts:
    case CliCommand::None:
        break;
    }
    return {};
}

// The "hosts" subcommands, in the order the help lists them.
const QList<CliCommand>& hostsSubcommands()
{
    static const QList<CliCommand> commands = {CliCommand::HostsWrite,  CliCommand::HostsShow,
                                               CliCommand::HostsRemove, CliCommand::HostsHistory,
                                               CliCommand::HostsUndo,   CliCommand::HostsRestore};
    return commands;
}

QString hostsSubcommandNames()
{
    QStringList names;
    for (CliCommand c : hostsSubcommands())
        names.append(commandName(c).mid(6));
    return names.join(QStringLiteral(", "));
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
        case Opt::Check:
            o.check = true;
            return true;
        case Opt::Force:
            o.force = true;
            return true;
        case Opt::DryRun:
            o.dryRun = true;
            return true;
        case Opt::Scan:
            o.scan = true;
            return true;
        case Opt::MaxMs:
            if (!readInt(spec, value, 1, 60000, n))
                return false;
            o.maxMs = int(n);
            return true;
        case Opt::From:
            if (value.isEmpty())
                return fail(QStringLiteral("--from needs a file name"));
            o.from = value;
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
        if (o.command == CliCommand::HostsShow && !o.check) {
            for (Opt opt : {Opt::Host, Opt::Template, Opt::Workers, Opt::Timeout, Opt::CaFile, Opt::Repeat}) {
                if (has(opt))
                    return fail(QStringLiteral("%1 needs --check").arg(dashed(*optionSpec(opt))));
            }
        }
        if (o.command == CliCommand::Repin) {
            if (o.scan && has(Opt::From))
                return fail(QStringLiteral("--from and --scan exclude each other"));
            for (Opt opt : {Opt::Limit, Opt::Random}) {
                if (has(opt) && !o.scan)
                    return fail(QStringLiteral("%1 needs --scan").arg(dashed(*optionSpec(opt))));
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
        case CliCommand::HostsShow:
        case CliCommand::HostsRemove:
        case CliCommand::HostsHistory:
        case CliCommand::HostsUndo:
            if (n != 0)
                return fail(QStringLiteral("%1 takes no arguments").arg(commandName(o.command)));
            return true;
        case CliCommand::HostsRestore: {
            if (n != 1)
                return fail(QStringLiteral("hosts restore needs exactly one VERSION"));
            bool ok = false;
            const QString& text = o.positionals.first();
            const long long id = text.toLongLong(&ok, 10);
            bool digits = !text.isEmpty();
            for (QChar c : text)
                digits = digits && c >= u'0' && c <= u'9';
            if (!ok || !digits || id < 1 || id > 999999999)
                return fail(
                    QStringLiteral("VERSION is a number that 'pinglark-cli hosts history' shows, not \"%1\"")
                        .arg(text));
            o.restoreVersion = int(id);
            return true;
        }
        case CliCommand::Repin:
            if (n != 0 && !o.scan)
                return fail(QStringLiteral("repin takes RANGE arguments only with --scan"));
            return true;
        case CliCommand::Hosts:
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
    case CliCommand::HostsShow:
        return QStringLiteral("hosts show");
    case CliCommand::HostsRemove:
        return QStringLiteral("hosts remove");
    case CliCommand::HostsHistory:
        return QStringLiteral("hosts history");
    case CliCommand::HostsUndo:
        return QStringLiteral("hosts undo");
    case CliCommand::HostsRestore:
        return QStringLiteral("hosts restore");
    case CliCommand::Hosts:
        return QStringLiteral("hosts");
    case CliCommand::Repin:
        return QStringLiteral("repin");
    case CliCommand::Import:
        return QStringLiteral("import");
    case CliCommand::Check:
        return QStringLiteral("check");
    case CliCommand::None:
        break;
    }
    return {};
}

bool isHostsCommand(CliCommand command)
{
    return command == CliCommand::Hosts || hostsSubcommands().contains(command);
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
        for (CliCommand c :
             QList<CliCommand>{CliCommand::Test, CliCommand::Scan, CliCommand::Expand, CliCommand::Hosts,
                               CliCommand::Repin, CliCommand::Import, CliCommand::Check} +
                 hostsSubcommands()) {
            if (topic == commandName(c)) {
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
    } else if (first == u"repin") {
        o.command = CliCommand::Repin;
    } else if (first == u"hosts") {
        o.command = CliCommand::Hosts;
        if (args.size() < 2 || args.at(1) == u"--help" || args.at(1) == u"-h") {
            if (args.size() >= 2)
                o.help = true;
            else
                result.error = QStringLiteral("hosts needs a subcommand: %1").arg(hostsSubcommandNames());
            return result;
        }
        for (CliCommand c : hostsSubcommands()) {
            if (commandName(c).mid(6) == args.at(1))
                o.command = c;
        }
        if (o.command == CliCommand::Hosts) {
            result.error = QStringLiteral("unknown hosts subcommand \"%1\"; the subcommands are %2")
                               .arg(args.at(1), hostsSubcommandNames());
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

QString versionsHelp()
{
    return QStringLiteral(
        "Before the file is changed, its whole text is kept as a version in the history\n"
        "folder of the user who runs the command (root: /var/lib/pinglark/hosts-history;\n"
        "others: $XDG_STATE_HOME/pinglark/hosts-history, ~/.local/state/pinglark/... when\n"
        "XDG_STATE_HOME is unset; PINGLARK_HOSTS_HISTORY names another folder). The last\n"
        "20 versions are kept. When the version cannot be kept, the file is not changed.\n");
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
    case CliCommand::Hosts:
        return QStringLiteral(
            "Usage: pinglark-cli hosts SUBCOMMAND [OPTION...] [ARGUMENT...]\n"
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
    case CliCommand::HostsWrite:
        return QStringLiteral(
                   "Usage: pinglark-cli hosts write [OPTION...] ADDRESS\n"
                   "\n"
                   "Pins ADDRESS for every configured host name in the hosts file: the last line that\n"
                   "names the host (before any \"#\") is replaced by \"ADDRESS HOST\" (a line that also\n"
                   "names other hosts keeps them, and the new line follows it); without such a line\n"
                   "one is added at the end. The file keeps its encoding, owner and permissions and is\n"
                   "never created. Writing it needs administrator (root) rights. Addresses and host\n"
                   "names that would put foreign lines into the file are refused.\n"
                   "\n") +
               versionsHelp() +
               QStringLiteral(
                   "\n"
                   "Options:\n"
                   "      --hosts H1,H2        host names to pin (setting saveHosts)\n"
                   "      --hosts-file PATH    hosts file to edit (default %1)\n"
                   "  -h, --help               show this help\n"
                   "\n"
                   "Exit status: 0 on success, 2 for an invalid address or host name (the file is\n"
                   "not touched), 3 when the file could not be written (no permission, missing file,\n"
                   "text that the file's encoding cannot hold, a version that could not be kept,\n"
                   "other errors).\n")
                   .arg(defaultHostsPath());
    case CliCommand::HostsShow:
        return QStringLiteral(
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
               probeOptionsHelp(QStringLiteral("addresses probed"),
                                QStringLiteral("setting test/num_workers"),
                                QStringLiteral("setting test/timeout")) +
               QStringLiteral(
                   "      --repeat N           probes per address, 1 to 100 (default 1)\n"
                   "  -h, --help               show this help\n"
                   "\n"
                   "Exit status: 0 when every host name is pinned (with --check: and every pinned\n"
                   "address passed), 1 otherwise, 2 on bad usage, 3 when the hosts file could not\n"
                   "be read.\n");
    case CliCommand::HostsRemove:
        return QStringLiteral(
                   "Usage: pinglark-cli hosts remove [OPTION...]\n"
                   "\n"
                   "Unpins the configured host names: each is taken out of every line that names it\n"
                   "(before any \"#\"), found as 'hosts write' finds it. A line left without a host\n"
                   "name goes, with its comment; a line that names other hosts too keeps them. Every\n"
                   "other line stays as it was. Writing the file needs administrator (root) rights.\n"
                   "\n") +
               versionsHelp() +
               QStringLiteral("\n"
                              "Options:\n"
                              "      --hosts H1,H2        host names to unpin (setting saveHosts)\n"
                              "      --hosts-file PATH    hosts file to edit (default %1)\n"
                              "  -h, --help               show this help\n"
                              "\n"
                              "Exit status: 0 on success (also when no line named them), 2 for an invalid\n"
                              "host name, 3 when the file could not be written.\n")
                   .arg(defaultHostsPath());
    case CliCommand::HostsHistory:
        return QStringLiteral(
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
                   "                           [{\"version\", \"time\", \"change\", \"size\", "
                   "\"after_size\"}]};\n"
                   "                           \"undo\" is the version 'hosts undo' would undo, or null\n"
                   "  -h, --help               show this help\n"
                   "\n"
                   "Exit status: 0 on success (also for an empty history), 2 on bad usage, 3 when\n"
                   "the history could not be read.\n")
            .arg(defaultHostsPath());
    case CliCommand::HostsUndo:
        return QStringLiteral(
                   "Usage: pinglark-cli hosts undo [OPTION...]\n"
                   "\n"
                   "Puts back the text the hosts file had before the last change that pinglark-cli or\n"
                   "Pinglark made to it, but only while the file is still exactly what that change\n"
                   "wrote. If anything else changed the file since, nothing is written: see the\n"
                   "versions with 'pinglark-cli hosts history' and put one back with 'pinglark-cli\n"
                   "hosts restore VERSION --force'. An undo is a change like any other: undo again\n"
                   "to take it back.\n"
                   "\n") +
               versionsHelp() +
               QStringLiteral("\n"
                              "Options:\n"
                              "      --hosts-file PATH    hosts file to edit (default %1)\n"
                              "  -h, --help               show this help\n"
                              "\n"
                              "Exit status: 0 on success, 2 on bad usage, 3 when there is nothing to undo,\n"
                              "the file changed since, or it could not be written.\n")
                   .arg(defaultHostsPath());
    case CliCommand::HostsRestore:
        return QStringLiteral(
                   "Usage: pinglark-cli hosts restore [OPTION...] VERSION\n"
                   "\n"
                   "Puts back the text kept in VERSION, the number 'pinglark-cli hosts history'\n"
                   "shows: the whole file as it was before that change. Without --force this is\n"
                   "refused when the file is no longer exactly what the last change wrote, so that\n"
                   "an edit made since is never lost unasked; with --force the edited text is kept\n"
                   "as a version too, so the restore can itself be undone.\n"
                   "\n") +
               versionsHelp() +
               QStringLiteral("\n"
                              "Options:\n"
                              "      --force              restore even though the file changed since\n"
                              "      --hosts-file PATH    hosts file to edit (default %1)\n"
                              "  -h, --help               show this help\n"
                              "\n"
                              "Exit status: 0 on success, 2 on bad usage, 3 when there is no such version,\n"
                              "the file changed since (without --force), or it could not be written.\n")
                   .arg(defaultHostsPath());
    case CliCommand::Repin:
        return QStringLiteral(
                   "Usage: pinglark-cli repin [OPTION...]\n"
                   "       pinglark-cli repin --scan [OPTION...] [RANGE...]\n"
                   "\n"
                   "Keeps the pin fresh, for a scheduled job. The address pinned for the first\n"
                   "configured host name is probed --repeat times, as 'test' probes. If it passes\n"
                   "with a mean within --max-ms, nothing changes. Otherwise (it failed, it is slow,\n"
                   "or nothing is pinned) the candidates are speed-tested and the fastest is pinned\n"
                   "for every configured host name, as 'hosts write' pins it. If no candidate\n"
                   "passes, the file is left as it is. The candidates are the built-in list, the\n"
                   "addresses of --from FILE, or those a scan finds (--scan: RANGEs, else the ranges\n"
                   "enabled in the settings, with the scan's --limit). What was checked and what\n"
                   "changed is printed.\n"
                   "\n"
                   "Options:\n"
                   "      --max-ms N           slowest mean time, in milliseconds, that keeps the pin\n"
                   "                           (default 300)\n"
                   "      --from FILE          candidates from this file, one address per line\n"
                   "      --scan               candidates from a scan of RANGE... or the stored ranges\n"
                   "      --limit N            with --scan: stop after N answers (default 35)\n"
                   "      --random             with --scan: probe in randomised, interleaved order\n"
                   "      --dry-run            say what would change, and change nothing\n"
                   "      --json               print {\"hosts_file\", \"hosts\", \"pinned\": {\"address\",\n"
                   "                           \"passed\", \"mean\", \"kind\", \"message\"} or null,\n"
                   "                           \"action\": \"kept\", \"pinned\", \"already-pinned\"\n"
                   "                           (the fastest is the pinned one), \"would-pin\",\n"
                   "                           \"none-passed\" or \"failed\" (not written), \"address\",\n"
                   "                           \"mean\", \"tested\", \"passed\", \"version\"}\n") +
               probeOptionsHelp(QStringLiteral("addresses tested"),
                                QStringLiteral("setting test/num_workers"),
                                QStringLiteral("setting test/timeout")) +
               QStringLiteral(
                   "      --repeat N           probes per address, 1 to 100 (setting test/repeat)\n"
                   "      --hosts H1,H2        host names to pin (setting saveHosts)\n"
                   "      --hosts-file PATH    hosts file to edit (default %1)\n"
                   "  -h, --help               show this help\n"
                   "\n"
                   "Every change is kept as a version ('pinglark-cli hosts undo' takes it back).\n"
                   "\n"
                   "Exit status: 0 when the pin was kept or a new one written (with --dry-run:\n"
                   "would be), 1 when no candidate passed (the file is unchanged), 2 on bad usage\n"
                   "or input, 3 when the hosts file could not be read or written, 130 after\n"
                   "Ctrl-C (nothing is written then).\n")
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
        "  repin [OPTION...]                 re-pin when the pinned address fails or is slow\n"
        "  hosts write ADDRESS               pin ADDRESS for every configured host name\n"
        "  hosts show [--check]              show the lines that pin the host names\n"
        "  hosts remove [OPTION...]          unpin the configured host names\n"
        "  hosts history [--json]            list the versions kept before each change\n"
        "  hosts undo [OPTION...]            put back the text from before the last change\n"
        "  hosts restore VERSION             put back the text kept in a version\n"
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
        "  1    nothing answered (no address passed or was found, a download failed,\n"
        "       no candidate passed for repin, a pin that 'hosts show' found missing\n"
        "       or failing), or standard output could not be written\n"
        "  2    bad usage or bad input (an invalid range, file, address or host name)\n"
        "  3    the hosts file could not be read or written, or undo or restore refused\n"
        "  130  interrupted by Ctrl-C; what was found so far has been printed\n"
        "A second Ctrl-C ends the program at once.\n");
}
