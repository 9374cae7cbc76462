/*
 * Turns the arguments after the program name into a CliOptions and an error message.
 * parseCommandLine picks the command from the first one or two words and lets any --help or -h
 * before a lone '--' win outright. It then walks the remaining words, looks up each --name or
 * --name=value in kOptions, checks it against the options that the command's table entry allows,
 * and stores it through Parser::apply. After the loop, checkCombinations and checkPositionals test
 * what a single word cannot show. Parser keeps only the first failure, and every later stage runs
 * only while no error is kept, so the message returned is the earliest problem found.
 */
#include "CliOptions.h"

#include "CliCommandTable.h"
#include "CliText.h"

#include "hosts/HostsFile.h"
#include "keeper/RepinSchedule.h"
#include "lists/OnlineServices.h"

#include <cmath>
#include <limits>

namespace {

// One long option: its name without the leading dashes, and whether it takes a value, either after
// '=' or as the next argument.
struct OptSpec
{
    const char* name;
    Opt opt;
    bool takesValue;
};

// Every long option the parser knows; a command may use one only if its table entry also lists it,
// except --help, which every command takes; -h has no entry and is handled by the parse loop
// itself.
constexpr OptSpec kOptions[] = {
    {"help", Opt::Help, false},           {"host", Opt::Host, true},
    {"template", Opt::Template, true},    {"workers", Opt::Workers, true},
    {"timeout", Opt::Timeout, true},      {"repeat", Opt::Repeat, true},
    {"hosts", Opt::Hosts, true},          {"ca-file", Opt::CaFile, true},
    {"hosts-file", Opt::HostsFile, true}, {"csv", Opt::Csv, false},
    {"json", Opt::Json, false},           {"write-hosts", Opt::WriteHosts, false},
    {"limit", Opt::Limit, true},          {"random", Opt::Random, false},
    {"then-test", Opt::ThenTest, false},  {"count", Opt::Count, true},
    {"online", Opt::Online, false},       {"check", Opt::Check, false},
    {"force", Opt::Force, false},         {"dry-run", Opt::DryRun, false},
    {"max-ms", Opt::MaxMs, true},         {"from", Opt::From, true},
    {"scan", Opt::Scan, false},           {"keep-going", Opt::KeepGoing, false},
    {"every", Opt::Every, true},          {"scheduled", Opt::Scheduled, false},
};

// Linear search over the probe, hosts and schedule tables in that order; returns a pointer into
// the first table that lists the command, or null when none does.
const CliCommandSpec* specOf(CliCommand command)
{
    for (const QList<CliCommandSpec>* table : {&probeCommands(), &hostsCommands(), &scheduleCommands()}) {
        for (const CliCommandSpec& spec : *table) {
            if (spec.command == command)
                return &spec;
        }
    }
    return nullptr;
}

// A command without a table entry gets an empty list, so every option except --help is refused for
// it.
QList<Opt> allowedOptions(CliCommand command)
{
    const CliCommandSpec* spec = specOf(command);
    return spec ? spec->options : QList<Opt>();
}

// The "hosts" subcommands, in the order the help lists them.
const QList<CliCommand>& hostsSubcommands()
{
    // The bare Hosts command is not in this list; isHostsCommand adds it separately.
    static const QList<CliCommand> commands = {CliCommand::HostsWrite,  CliCommand::HostsShow,
                                               CliCommand::HostsRemove, CliCommand::HostsHistory,
                                               CliCommand::HostsUndo,   CliCommand::HostsRestore};
    return commands;
}

// The bare Schedule command is not in this list, so isScheduleCommand is false for it, unlike
// isHostsCommand for the bare Hosts.
const QList<CliCommand>& scheduleSubcommands()
{
    static const QList<CliCommand> commands = {CliCommand::ScheduleOn, CliCommand::ScheduleOff,
                                               CliCommand::ScheduleStatus};
    return commands;
}

// mid(9) drops 'schedule ' from each table name, so with the table's names the result is 'on, off,
// status'.
QString scheduleSubcommandNames()
{
    QStringList names;
    for (CliCommand c : scheduleSubcommands())
        names.append(commandName(c).mid(9));
    return names.join(QStringLiteral(", "));
}

// mid(6) drops the six characters of 'hosts ' from each table name, so the listed words depend on
// those names keeping that prefix.
QString hostsSubcommandNames()
{
    QStringList names;
    for (CliCommand c : hostsSubcommands())
        names.append(commandName(c).mid(6));
    return names.join(QStringLiteral(", "));
}

// Exact, case-sensitive match of the text between '--' and any '='; an abbreviated name such as
// 'hos' matches nothing.
const OptSpec* findOption(QStringView name)
{
    for (const OptSpec& spec : kOptions) {
        if (name == QLatin1String(spec.name))
            return &spec;
    }
    return nullptr;
}

// Rebuilds the option as the user types it, for error messages.
QString dashed(const OptSpec& spec)
{
    return QLatin1String("--") + QLatin1String(spec.name);
}

// Wraps the options being filled and the first error; each check returns false through fail, so a
// step can stop with 'return fail(...)'.
struct Parser
{
    CliOptions& o;
    QString error;

    // Only the first message is kept: a later failure never replaces the one that stopped the
    // parse.
    bool fail(const QString& message)
    {
        if (error.isEmpty())
            error = message;
        return false;
    }

    // Accepts plain decimal digits only, within min to max inclusive: with 1 to 1024, '+5' and
    // '-1' are refused as not whole numbers, while '0' and '2000' get the range message; out is
    // left untouched on failure.
    bool readInt(const OptSpec& spec, const QString& value, long long min, long long max, long long& out)
    {
        bool ok = false;
        const long long v = value.toLongLong(&ok, 10);
        // toLongLong accepts a sign and surrounding blanks; a count takes digits only.
        bool digits = !value.isEmpty();
        for (QChar c : value)
            digits = digits && c >= u'0' && c <= u'9';
        // A number too large for 64 bits fails toLongLong, so it is reported as not a whole number
        // rather than as out of range.
        if (!ok || !digits)
            return fail(CliText::tr("%1 needs a whole number, not \"%2\"").arg(dashed(spec), value));
        if (v < min || v > max)
            return fail(
                CliText::tr("%1 must be from %2 to %3, not %4").arg(dashed(spec)).arg(min).arg(max).arg(v));
        out = v;
        return true;
    }

    // Checks and stores one option; flags ignore value, which the loop leaves empty for them; a
    // repeated option overwrites the earlier one, except --csv and --json, which must agree.
    bool apply(const OptSpec& spec, const QString& value)
    {
        long long n = 0;
        switch (spec.opt) {
        case Opt::Help:
            o.help = true;
            return true;
        // An empty '--host=' is refused here, while --template takes any text, even an empty one.
        case Opt::Host:
            if (value.isEmpty())
                return fail(CliText::tr("--host needs a host name"));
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
            // The upper bound is int's maximum, so the narrowing int(n) below cannot overflow.
            if (!readInt(spec, value, 1, std::numeric_limits<int>::max(), n))
                return false;
            o.limit = int(n);
            return true;
        // Unlike readInt, 0 is allowed and the whole unsigned 64-bit range is taken; a leading
        // sign is refused before the conversion, so '-1' and '+1' both fail.
        case Opt::Count: {
            bool ok = !value.isEmpty() && !value.startsWith(u'+') && !value.startsWith(u'-');
            const std::uint64_t c = ok ? value.toULongLong(&ok, 10) : 0;
            if (!ok)
                return fail(CliText::tr("--count needs a whole number of 0 or more, not \"%1\"").arg(value));
            o.count = c;
            return true;
        }
        // isfinite is needed because a NaN would pass both range comparisons below; the range is
        // 0.1 to 60 seconds inclusive, and the message echoes the text as typed.
        case Opt::Timeout: {
            bool ok = false;
            const double t = value.toDouble(&ok);
            if (!ok || !std::isfinite(t))
                return fail(CliText::tr("--timeout needs a number of seconds, not \"%1\"").arg(value));
            if (t < 0.1 || t > 60)
                return fail(CliText::tr("--timeout must be from 0.1 to 60 seconds, not %1").arg(value));
            o.timeout = t;
            return true;
        }
        case Opt::Hosts:
            // An empty value is an empty list, which the commands that pin refuse.
            o.hosts = value.isEmpty() ? QStringList() : value.split(u',');
            return true;
        case Opt::CaFile:
            if (value.isEmpty())
                return fail(CliText::tr("--ca-file needs a file name"));
            o.caFile = value;
            return true;
        case Opt::HostsFile:
            if (value.isEmpty())
                return fail(CliText::tr("--hosts-file needs a file name"));
            o.hostsFile = value;
            return true;
        case Opt::Csv:
        // Giving the same format twice passes; giving the other one fails whichever comes first,
        // e.g. '--json --csv'.
        case Opt::Json: {
            const OutputFormat f = spec.opt == Opt::Csv ? OutputFormat::Csv : OutputFormat::Json;
            if (o.format != OutputFormat::Plain && o.format != f)
                return fail(CliText::tr("--csv and --json exclude each other"));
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
            // The range is 1 to 60000 inclusive.
            if (!readInt(spec, value, 1, 60000, n))
                return false;
            o.maxMs = int(n);
            return true;
        case Opt::From:
            if (value.isEmpty())
                return fail(CliText::tr("--from needs a file name"));
            o.from = value;
            return true;
        case Opt::Every:
            // o.every is overwritten even when parsing fails, but the failure stops the parse
            // before the value is used.
            o.every = RepinSchedule::parseEvery(value);
            if (!o.every)
                return fail(
                    CliText::tr("--every takes one of 1h, 2h, 3h, 4h, 6h, 8h, 12h and 24h, not \"%1\"")
                        .arg(value));
            return true;
        case Opt::Scheduled:
            o.scheduled = true;
            return true;
        }
        // Reached only for an Opt outside the cases above.
        return true;
    }

    // Options that only make sense with another one.
    bool checkCombinations(const QList<Opt>& given)
    {
        // Tests the options given on the line, not the stored values, so a default never counts as
        // given.
        auto has = [&given](Opt opt) { return given.contains(opt); };
        // Without --then-test, scan does not test or pin, so the options of the test stage are
        // refused.
        if (o.command == CliCommand::Scan && !o.thenTest) {
            for (Opt opt : {Opt::Repeat, Opt::KeepGoing, Opt::Csv, Opt::Json, Opt::WriteHosts, Opt::Hosts,
                            Opt::HostsFile}) {
                if (has(opt))
                    return fail(CliText::tr("%1 needs --then-test").arg(dashed(*optionSpec(opt))));
            }
        }
        // For test, and for scan with --then-test, --hosts and --hosts-file only say what to pin,
        // so they need --write-hosts.
        if (o.command == CliCommand::Test || (o.command == CliCommand::Scan && o.thenTest)) {
            for (Opt opt : {Opt::Hosts, Opt::HostsFile}) {
                if (has(opt) && !o.writeHosts)
                    return fail(CliText::tr("%1 needs --write-hosts").arg(dashed(*optionSpec(opt))));
            }
        }
        // The probe options only matter when show also checks, so each is refused without --check.
        if (o.command == CliCommand::HostsShow && !o.check) {
            for (Opt opt : {Opt::Host, Opt::Template, Opt::Workers, Opt::Timeout, Opt::CaFile, Opt::Repeat}) {
                if (has(opt))
                    return fail(CliText::tr("%1 needs --check").arg(dashed(*optionSpec(opt))));
            }
        }
        if (o.command == CliCommand::Repin) {
            if (o.scan && has(Opt::From))
                return fail(CliText::tr("--from and --scan exclude each other"));
            // --limit and --random shape the scan, so each needs --scan.
            for (Opt opt : {Opt::Limit, Opt::Random}) {
                if (has(opt) && !o.scan)
                    return fail(CliText::tr("%1 needs --scan").arg(dashed(*optionSpec(opt))));
            }
            // The scheduled run takes its probes from the settings and its candidates from
            // the standbys and the built-in list, like the administrator's own runs.
            for (Opt opt : given) {
                // Every given option except --scheduled, --hosts and --json is refused: 'repin
                // --scheduled --scan' reports --scan as the option that is not taken.
                if (o.scheduled && opt != Opt::Scheduled && opt != Opt::Hosts && opt != Opt::Json)
                    return fail(CliText::tr("--scheduled takes no %1: the scheduled run takes only --hosts "
                                            "and --json")
                                    .arg(dashed(*optionSpec(opt))));
            }
        }
        return true;
    }

    // Reverse lookup from Opt to its entry; the checks above dereference the result, so every Opt
    // they name needs an entry in kOptions.
    static const OptSpec* optionSpec(Opt opt)
    {
        for (const OptSpec& spec : kOptions) {
            if (spec.opt == opt)
                return &spec;
        }
        return nullptr;
    }

    // Checks the count of non-option arguments for each command; it runs only when no earlier
    // error is kept and may fill restoreVersion or onlineLists.
    bool checkPositionals()
    {
        const qsizetype n = o.positionals.size();
        switch (o.command) {
        case CliCommand::Test:
            if (n > 1)
                return fail(CliText::tr("test takes at most one FILE (or \"-\"), not %1 arguments").arg(n));
            return true;
        case CliCommand::Scan:
            // Any number of ranges, including none, is let through here.
            return true;
        case CliCommand::Expand:
            if (n == 0)
                return fail(CliText::tr("expand needs at least one RANGE"));
            return true;
        case CliCommand::HostsWrite:
            if (n != 1)
                return fail(CliText::tr("hosts write needs exactly one ADDRESS"));
            return true;
        case CliCommand::HostsShow:
        case CliCommand::HostsRemove:
        case CliCommand::HostsHistory:
        case CliCommand::HostsUndo:
            if (n != 0)
                return fail(CliText::tr("%1 takes no arguments").arg(commandName(o.command)));
            return true;
        case CliCommand::HostsRestore: {
            if (n != 1)
                return fail(CliText::tr("hosts restore needs exactly one VERSION"));
            bool ok = false;
            const QString& text = o.positionals.first();
            // Versions are numbered with 64 bits; a number beyond them fails to read.
            const qint64 id = text.toLongLong(&ok, 10);
            bool digits = !text.isEmpty();
            for (QChar c : text)
                digits = digits && c >= u'0' && c <= u'9';
            if (!ok || !digits || id < 1)
                return fail(
                    CliText::tr("VERSION is a number that 'pinglark-cli hosts history' shows, not \"%1\"")
                        .arg(text));
            o.restoreVersion = id;
            return true;
        }
        case CliCommand::Repin:
            // Without --scan repin takes no arguments; with --scan any number of them.
            if (n != 0 && !o.scan)
                return fail(CliText::tr("repin takes RANGE arguments only with --scan"));
            return true;
        case CliCommand::Hosts:
        case CliCommand::Schedule:
            return true;
        case CliCommand::ScheduleOn:
        case CliCommand::ScheduleOff:
        case CliCommand::ScheduleStatus:
            if (n != 0)
                return fail(CliText::tr("%1 takes no arguments").arg(commandName(o.command)));
            return true;
        case CliCommand::Check:
            if (n != 1)
                return fail(CliText::tr("check needs exactly one ADDRESS"));
            return true;
        case CliCommand::Import:
            // With --online the arguments are list names rather than one URL.
            if (!o.online) {
                if (n != 1)
                    return fail(CliText::tr("import needs exactly one URL, or --online and list names"));
                return true;
            }
            return readOnlineNames();
        case CliCommand::None:
            break;
        }
        return true;
    }

    // Each argument may hold several comma-separated names; the index of each into onlineListNames
    // is stored once, in first-given order, so 'ext4,official4 ext4' gives [1, 0]. Empty pieces
    // such as a trailing comma are skipped, and a result with no names fails.
    bool readOnlineNames()
    {
        for (const QString& arg : std::as_const(o.positionals)) {
            for (const QString& name : arg.split(u',', Qt::SkipEmptyParts)) {
                const qsizetype index = onlineListNames().indexOf(name);
                if (index < 0)
                    return fail(CliText::tr("unknown online list \"%1\"; the lists are %2")
                                    .arg(name, onlineListNames().join(QStringLiteral(", "))));
                if (!o.onlineLists.contains(int(index)))
                    o.onlineLists.append(int(index));
            }
        }
        if (o.onlineLists.isEmpty())
            return fail(CliText::tr("--online needs at least one list name: %1")
                            .arg(onlineListNames().join(QStringLiteral(", "))));
        return true;
    }
};

} // namespace

// onlineLists stores indexes into this list, so its order gives those numbers their meaning.
const QStringList& onlineListNames()
{
    static const QStringList names = {QStringLiteral("official4"), QStringLiteral("ext4"),
                                      QStringLiteral("ext6"), QStringLiteral("full4"),
                                      QStringLiteral("full6")};
    return names;
}

// Empty when no table lists the command.
QString commandName(CliCommand command)
{
    const CliCommandSpec* spec = specOf(command);
    return spec ? QString(spec->name) : QString();
}

// The bare 'hosts' counts as a hosts command as well as its subcommands.
bool isHostsCommand(CliCommand command)
{
    return command == CliCommand::Hosts || hostsSubcommands().contains(command);
}

// Only the three subcommands count; the bare Schedule does not.
bool isScheduleCommand(CliCommand command)
{
    return scheduleSubcommands().contains(command);
}

// Expects the arguments without the program name and returns at the first error, with the options
// filled as far as parsing got.
CliParseResult parseCommandLine(const QStringList& args)
{
    CliParseResult result;
    CliOptions& o = result.options;
    Parser p{o, {}};

    qsizetype i = 0;
    if (args.isEmpty()) {
        result.error = CliText::tr("missing command");
        return result;
    }
    const QString& first = args.at(0);
    // --help, -h and --version are recognised here only as the first word; later words are handled
    // by the loops below.
    if (first == u"--help" || first == u"-h") {
        o.help = true;
        return result;
    }
    if (first == u"--version") {
        o.version = true;
        return result;
    }
    // The rest of the line, joined by single spaces, is the topic, so 'help hosts write' must
    // equal a table name exactly.
    if (first == u"help") {
        o.help = true;
        if (args.size() == 1)
            return result;
        const QString topic = args.mid(1).join(u' ');
        // The bare Hosts and Schedule are listed with their subcommands, so 'help schedule' and
        // 'help schedule on' both resolve.
        for (CliCommand c : QList<CliCommand>{CliCommand::Test, CliCommand::Scan, CliCommand::Expand,
                                              CliCommand::Hosts, CliCommand::Repin, CliCommand::Import,
                                              CliCommand::Check, CliCommand::Schedule} +
                                hostsSubcommands() + scheduleSubcommands()) {
            if (topic == commandName(c)) {
                o.command = c;
                return result;
            }
        }
        result.error = CliText::tr("no help on \"%1\": there is no such command").arg(topic);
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
        // 'hosts' alone is an error, while 'hosts --help' or 'hosts -h' asks for help with the
        // command still the bare Hosts.
        if (args.size() < 2 || args.at(1) == u"--help" || args.at(1) == u"-h") {
            if (args.size() >= 2)
                o.help = true;
            else
                result.error = CliText::tr("hosts needs a subcommand: %1").arg(hostsSubcommandNames());
            return result;
        }
        // There is no break, so if two table names left the same word, the last one would win.
        for (CliCommand c : hostsSubcommands()) {
            if (commandName(c).mid(6) == args.at(1))
                o.command = c;
        }
        if (o.command == CliCommand::Hosts) {
            result.error = CliText::tr("unknown hosts subcommand \"%1\"; the subcommands are %2")
                               .arg(args.at(1), hostsSubcommandNames());
            return result;
        }
        // Steps past the subcommand word; with the ++i below, parsing resumes at the third
        // argument.
        ++i;
    } else if (first == u"schedule") {
        o.command = CliCommand::Schedule;
        // Same handling as for hosts: 'schedule' alone is an error, while 'schedule --help' asks
        // for the group's help.
        if (args.size() < 2 || args.at(1) == u"--help" || args.at(1) == u"-h") {
            if (args.size() >= 2)
                o.help = true;
            else
                result.error = CliText::tr("schedule needs a subcommand: %1").arg(scheduleSubcommandNames());
            return result;
        }
        for (CliCommand c : scheduleSubcommands()) {
            // Compares the word after 'schedule ' in each table name, e.g. 'off' for 'schedule
            // off'.
            if (commandName(c).mid(9) == args.at(1))
                o.command = c;
        }
        if (o.command == CliCommand::Schedule) {
            result.error = CliText::tr("unknown schedule subcommand \"%1\"; the subcommands are %2")
                               .arg(args.at(1), scheduleSubcommandNames());
            return result;
        }
        // Steps past the subcommand word, as for hosts.
        ++i;
    } else if (first.startsWith(u'-')) {
        result.error = CliText::tr("unknown option \"%1\" before the command").arg(first);
        return result;
    } else {
        result.error = CliText::tr("unknown command \"%1\"").arg(first);
        return result;
    }
    // Steps past the command word.
    ++i;

    // Asking for help wins over any mistake in the rest of the line.
    for (qsizetype j = i; j < args.size() && args.at(j) != u"--"; ++j) {
        // The scan stops at a lone '--', so a '--help' after it stays a positional argument.
        if (args.at(j) == u"--help" || args.at(j) == u"-h") {
            o.help = true;
            return result;
        }
    }

    // --help is not looked for in this list; the check below lets it through for every command.
    const QList<Opt> allowed = allowedOptions(o.command);
    QList<Opt> given;
    bool onlyPositionals = false;
    for (; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        // A lone '-' counts as a positional, as does every argument after '--' and every word that
        // does not start with '-'.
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
        // Any other single-dash word, such as '-j', is refused; there are no short options besides
        // -h.
        if (!arg.startsWith(u"--")) {
            p.fail(CliText::tr("unknown option \"%1\"").arg(arg));
            break;
        }
        // The name is the text between '--' and the first '=', or to the end: '--every=6h' gives
        // 'every' with the value '6h'.
        const qsizetype eq = arg.indexOf(u'=');
        const QStringView name = QStringView(arg).mid(2, eq < 0 ? -1 : eq - 2);
        const OptSpec* spec = findOption(name);
        if (!spec || (spec->opt != Opt::Help && !allowed.contains(spec->opt))) {
            p.fail(CliText::tr("%1 has no option \"--%2\"").arg(commandName(o.command), name.toString()));
            break;
        }
        QString value;
        if (spec->takesValue) {
            if (eq >= 0) {
                value = arg.mid(eq + 1);
            } else if (i + 1 < args.size()) {
                // Without '=', the next argument is taken as the value even if it starts with '-',
                // e.g. '--host --json' sets the host to '--json'.
                value = args.at(++i);
            } else {
                p.fail(CliText::tr("%1 needs a value").arg(dashed(*spec)));
                break;
            }
        } else if (eq >= 0) {
            // A flag written with a value, such as '--json=1', is refused.
            p.fail(CliText::tr("%1 takes no value").arg(dashed(*spec)));
            break;
        }
        // A failed apply leaves its message in p.error and stops the loop.
        if (!p.apply(*spec, value))
            break;
        // Only options that applied are recorded for checkCombinations; a repeated option is
        // recorded each time.
        given.append(spec->opt);
    }
    // The later checks run only while no error is kept, so they never judge a line whose parsing
    // stopped early.
    if (p.error.isEmpty())
        p.checkCombinations(given);
    if (p.error.isEmpty())
        p.checkPositionals();
    // An empty error means the parse went through.
    result.error = p.error;
    return result;
}

// A command without a table entry gets the help of CliCommand::None's entry instead.
QString helpText(CliCommand command)
{
    const CliCommandSpec* spec = specOf(command);
    return (spec ? spec : specOf(CliCommand::None))->help();
}
