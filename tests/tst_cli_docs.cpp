// Keeps the manual pages and the bash completion of pinglark-cli honest: every command
// and every option that the built program's --help texts list must be described in
// pinglark-cli(1), English and Chinese, under its command, and offered by the completion;
// the Chinese help lists the same options as the English one. Whoever adds a command or
// an option to the help has to document it in all of them.

#include "ProcessRun.h"
#include "TestEnv.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QtTest>

namespace {

// Both paths come from build-time macros; the source folder is joined to the relative path by
// adjacent string literals, so the completion script and the pages are read from the source tree.
const QString kCli = QStringLiteral(PINGLARK_CLI_PATH);
const QString kCompletion = QStringLiteral(PINGLARK_SOURCE_DIR "/packaging/linux/pinglark-cli.bash");

// The English page and its Chinese translation, with the headings of their sections.
struct ManPage
{
    QString path;
    QString synopsis;
    QString commands;
    QString options;
    QString exitStatus;
};
// Index 0 is the English page and 1 the Chinese one: optionRows and commandRows label every page
// above 0 "(Chinese page)", and initTestCase fills m_man in this order, so m_man.at(page) and
// kManPages[page] describe the same file.
const ManPage kManPages[] = {
    {QStringLiteral(PINGLARK_SOURCE_DIR "/docs/man/pinglark-cli.1"), QStringLiteral("SYNOPSIS"),
     QStringLiteral("COMMANDS"), QStringLiteral("OPTIONS"), QStringLiteral("EXIT STATUS")},
    {QStringLiteral(PINGLARK_SOURCE_DIR "/docs/man/zh_CN/man1/pinglark-cli.1"), QStringLiteral("概要"),
     QStringLiteral("命令"), QStringLiteral("选项"), QStringLiteral("退出状态")},
};

// The help in English, or in Chinese under a Chinese locale.
QString helpOf(const QStringList& command, bool chinese = false)
{
    // Only the Chinese call changes the environment, by setting LC_MESSAGES; the English call
    // hands the child the test process's environment unchanged.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (chinese)
        env.insert(QStringLiteral("LC_MESSAGES"), QStringLiteral("zh_CN.UTF-8"));
    // The child gets 60 seconds; a run that run.ok() rejects yields an empty string, which
    // initTestCase and optionRows turn into a failed check.
    const ProcessRun run = runProcess(kCli, command + QStringList{QStringLiteral("--help")}, 60000, env);
    return run.ok() ? run.outText() : QString();
}

// Columns a terminal gives the line: two for each wide (East Asian) character.
int displayWidth(QStringView line)
{
    int width = 0;
    for (const QChar c : line) {
        const char16_t u = c.unicode();
        // Counts UTF-16 units: each unit inside the two ranges takes two columns, any other unit
        // one. Example: "用法：" is three units, all inside the ranges, so it measures 6.
        width += (u >= 0x2e80 && u <= 0xa4cf) || (u >= 0xff00 && u <= 0xff60) ? 2 : 1;
    }
    return width;
}

// The lines of a help text between "HEADING:" and the next blank line.
QStringList section(const QString& help, const QString& heading)
{
    QStringList out;
    bool in = false;
    for (const QString& line : help.split(u'\n')) {
        if (!in) {
            in = line == heading + u':';
            continue;
        }
        // A blank or whitespace-only line ends the section, so its lines must follow one another
        // with no empty line between them.
        if (line.trimmed().isEmpty())
            break;
        out << line;
    }
    return out;
}

// "  hosts write ADDRESS   pin ..." -> {"hosts", "write"}: the leading lower-case words.
QList<QStringList> commandsOf(const QString& help)
{
    // Words are taken until the first one that does not match, so an upper-case placeholder ends
    // the command: "  hosts write ADDRESS   pin ..." splits into hosts, write, ADDRESS and stops
    // at ADDRESS.
    static const QRegularExpression word(QStringLiteral("^[a-z][a-z0-9-]*$"));
    QList<QStringList> out;
    for (const QString& line : section(help, QStringLiteral("Commands"))) {
        QStringList words;
        for (const QString& w : line.split(u' ', Qt::SkipEmptyParts)) {
            if (!word.match(w).hasMatch())
                break;
            words << w;
        }
        if (!words.isEmpty())
            out << words;
    }
    return out;
}

// Every option that starts a line of the help: "  -h, --help", "      --host NAME".
QStringList optionsOf(const QString& help)
{
    // A line matches only when it is indented and its first text is a long option, optionally
    // after a short one and a comma: "  -h, --help" gives -h and --help, "      --host NAME" gives
    // --host, and a line with a short option alone gives nothing. The whole help is scanned, not
    // one section.
    static const QRegularExpression option(QStringLiteral("^\\s+(?:(-[A-Za-z]),\\s+)?(--[a-z][a-z0-9-]*)"));
    QStringList out;
    for (const QString& line : help.split(u'\n')) {
        const QRegularExpressionMatch m = option.match(line);
        if (!m.hasMatch())
            continue;
        for (int i : {1, 2}) {
            // Capture 1 is empty when no short option precedes the long one. Duplicates are
            // skipped and each option keeps the place of its first appearance, which matters
            // because chineseHelp compares the two lists with QCOMPARE, order included.
            if (!m.captured(i).isEmpty() && !out.contains(m.captured(i)))
                out << m.captured(i);
        }
    }
    return out;
}

// The man page as plain text, cut into its sections (.SH) and subsections (.SS),
// keyed by their headings.
QHash<QString, QString> manSections(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QString roff = QString::fromUtf8(f.readAll());
    // The roff escapes are undone before splitting: "\fB\-\-host\fR" becomes "--host" once \-
    // turns into - and the font changes and \& are removed, so mentions() can find options in
    // plain text.
    roff.replace(QStringLiteral("\\-"), QStringLiteral("-"));
    roff.replace(QStringLiteral("\\(dq"), QStringLiteral("\""));
    roff.remove(QRegularExpression(QStringLiteral("\\\\f[BIRP]|\\\\&")));
    QHash<QString, QString> sections;
    QString heading;
    for (const QString& line : roff.split(u'\n')) {
        if (line.startsWith(QStringLiteral(".SH ")) || line.startsWith(QStringLiteral(".SS "))) {
            // A heading line such as .SS "hosts write" becomes the key hosts write, its quotes
            // removed.
            heading = line.mid(4).remove(u'"').trimmed();
            // The entry is created even if no text follows, so a section that holds only
            // subsections still counts as present for initTestCase's check.
            sections[heading];
            continue;
        }
        // Text before the first .SH goes under the empty key, and each key holds only the lines up
        // to the next .SH or .SS, so a section's text never includes that of its subsections.
        sections[heading] += line + u'\n';
    }
    return sections;
}

bool mentions(const QString& text, const QString& word)
{
    // The word must not touch a letter, digit, underscore or hyphen on either side: "--hosts" is
    // not found in "use --hosts-file". Escaping keeps characters such as dots literal.
    const QRegularExpression re(QStringLiteral("(?<![\\w-])") + QRegularExpression::escape(word) +
                                QStringLiteral("(?![\\w-])"));
    return re.match(text).hasMatch();
}

// What the completion offers for a command line whose last word is being typed.
QStringList complete(const QStringList& words)
{
    QStringList quoted;
    // Each word is single-quoted so that a path with spaces reaches COMP_WORDS as one word.
    for (const QString& w : words)
        quoted << u'\'' + w + u'\'';
    // The script sources the completion (exit 9 on failure), reads the function that complete -F
    // registered for the program (exit 8 if none), cuts the printed complete command down to the
    // name after -F, and calls that function as bash would, with the command, the current word and
    // the one before; it then prints COMPREPLY one entry per line. For {"pinglark-cli", "hosts",
    // ""}, COMP_CWORD is 2, the current word empty and the previous hosts. The first arg() fills
    // %1 and %2, the second %3.
    const QString script =
        QStringLiteral("source '%1' || exit 9\n"
                       "fn=$(complete -p pinglark-cli) || exit 8\n"
                       "fn=${fn#*-F }; fn=${fn%% *}\n"
                       "COMP_WORDS=(%2); COMP_CWORD=%3\n"
                       "COMP_LINE=\"${COMP_WORDS[*]}\"; COMP_POINT=${#COMP_LINE}\n"
                       "$fn pinglark-cli \"${COMP_WORDS[COMP_CWORD]}\" \"${COMP_WORDS[COMP_CWORD-1]}\"\n"
                       "printf '%s\\n' \"${COMPREPLY[@]}\"\n")
            .arg(kCompletion, quoted.join(u' '))
            .arg(words.size() - 1);
    const ProcessRun run =
        runProcess(QStringLiteral("bash"), {QStringLiteral("--norc"), QStringLiteral("-c"), script});
    // A bash failure comes back as the only entry, which equals no command, option or path, so
    // every check on it fails and completionOffersOption's message shows bash's error.
    if (!run.ok())
        return {QStringLiteral("<bash failed: %1>").arg(run.errText())};
    // Empty lines are dropped, so no reply at all gives an empty list.
    return run.outText().split(u'\n', Qt::SkipEmptyParts);
}

} // namespace

// Reads the main help once in initTestCase, derives the commands from it, and builds data rows
// from that help and each command's help, so the rows follow whatever the built program prints.
class TestCliDocs : public QObject
{
    Q_OBJECT

    QString m_help;
    // Each entry is one command's words from the main help's Commands section, such as {"hosts",
    // "write"}.
    QList<QStringList> m_commands;
    QList<QHash<QString, QString>> m_man; // per entry of kManPages

    // Rows of (command words, option) for every option of every command, for each man
    // page when `perPage`.
    void optionRows(bool perPage)
    {
        QTest::addColumn<QStringList>("command");
        QTest::addColumn<QString>("option");
        QTest::addColumn<int>("page");
        const int pages = perPage ? int(std::size(kManPages)) : 1;
        auto add = [pages](const QStringList& cmd, const QString& opt) {
            for (int page = 0; page < pages; ++page) {
                // Row names read like "hosts write --hosts (Chinese page)"; an option of the main
                // help has an empty command, so its row is named after the option alone.
                QTest::addRow("%s%s%s%s", qPrintable(cmd.join(u' ')), cmd.isEmpty() ? "" : " ",
                              qPrintable(opt), page > 0 ? " (Chinese page)" : "")
                    << cmd << opt << page;
            }
        };
        for (const QString& opt : optionsOf(m_help))
            add({}, opt);
        for (const QStringList& cmd : std::as_const(m_commands)) {
            const QString help = helpOf(cmd);
            QVERIFY2(!help.isEmpty(), qPrintable(cmd.join(u' ')));
            const QStringList opts = optionsOf(help);
            // Every command's help must list --help, which also catches a help whose option lines
            // optionsOf could not parse at all.
            QVERIFY2(opts.contains(QStringLiteral("--help")), qPrintable(cmd.join(u' ')));
            for (const QString& opt : opts)
                add(cmd, opt);
        }
    }

    // Rows of (command words, man page) for every command and page.
    void commandRows(bool perPage)
    {
        QTest::addColumn<QStringList>("command");
        QTest::addColumn<int>("page");
        for (const QStringList& cmd : std::as_const(m_commands)) {
            for (int page = 0; page < (perPage ? int(std::size(kManPages)) : 1); ++page)
                QTest::addRow("%s%s", qPrintable(cmd.join(u' ')), page > 0 ? " (Chinese page)" : "")
                    << cmd << page;
        }
    }

    // Finds the subsection whose heading starts with the command's words and does not go on with
    // another lower-case word. For {"hosts"}: a heading "hosts" matches, "hosts ADDRESS" matches
    // since A is upper-case, and "hosts write" is skipped since the w after the space is
    // lower-case, leaving it to {"hosts", "write"}. Returns empty when nothing matches, which the
    // callers' checks reject.
    QString manSubsection(const QStringList& command, int page) const
    {
        const QHash<QString, QString>& man = m_man.at(page);
        for (auto it = man.cbegin(); it != man.cend(); ++it) {
            QStringList words = it.key().split(u' ', Qt::SkipEmptyParts).mid(0, command.size());
            if (words == command && (it.key().size() == command.join(u' ').size() ||
                                     !it.key().at(command.join(u' ').size() + 1).isLower()))
                return it.value();
        }
        return {};
    }

private slots:
    void initTestCase()
    {
        englishChildMessages();
        m_help = helpOf({});
        QVERIFY2(!m_help.isEmpty(), "pinglark-cli --help printed nothing");
        m_commands = commandsOf(m_help);
        // At least five commands must be found, so a help layout the parser can no longer read
        // fails here instead of passing with few rows; the help is printed on failure.
        QVERIFY2(m_commands.size() >= 5, qPrintable(m_help));
        for (const ManPage& page : kManPages) {
            // A page that cannot be read gives an empty hash and fails the check on its COMMANDS
            // section.
            m_man << manSections(page.path);
            QVERIFY2(m_man.last().contains(page.commands),
                     qPrintable(page.path + QStringLiteral(" has no commands")));
        }
    }

    void manPageDescribesCommand_data() { commandRows(true); }

    void manPageDescribesCommand()
    {
        QFETCH(QStringList, command);
        QFETCH(int, page);
        QVERIFY2(!manSubsection(command, page).trimmed().isEmpty(),
                 qPrintable(QStringLiteral("%1 has no subsection for \"%2\"")
                                .arg(kManPages[page].path, command.join(u' '))));
        // The synopsis must name the command's words joined by spaces, such as hosts write,
        // bounded as mentions() requires.
        QVERIFY(mentions(m_man.at(page).value(kManPages[page].synopsis), command.join(u' ')));
    }

    void manPageDescribesOption_data() { optionRows(true); }

    void manPageDescribesOption()
    {
        QFETCH(QStringList, command);
        QFETCH(QString, option);
        QFETCH(int, page);
        // An option of the main help is looked up in the OPTIONS section, a command's option only
        // in that command's subsection.
        const QString text =
            command.isEmpty() ? m_man.at(page).value(kManPages[page].options) : manSubsection(command, page);
        QVERIFY2(mentions(text, option),
                 qPrintable(QStringLiteral("%1 does not describe %2 under \"%3\"")
                                .arg(kManPages[page].path, option,
                                     command.isEmpty() ? kManPages[page].options : command.join(u' '))));
    }

    // The Chinese help names the same options, in the same column, and fits a terminal.
    void chineseHelp_data()
    {
        commandRows(false);
        // The main help gets a row of its own, named after the program, with no command words; the
        // page column is not read in this test.
        QTest::newRow("pinglark-cli") << QStringList() << 0;
    }

    void chineseHelp()
    {
        QFETCH(QStringList, command);
        const QString english = helpOf(command);
        const QString chinese = helpOf(command, true);
        // The Chinese help must begin with its usage heading and a full-width colon, so a help
        // printed in English fails here.
        QVERIFY2(chinese.startsWith(QStringLiteral("用法：")), qPrintable(chinese));
        // The options and their order must match.
        QCOMPARE(optionsOf(chinese), optionsOf(english));
        for (const QString& line : chinese.split(u'\n'))
            QVERIFY2(displayWidth(line) <= 80, qPrintable(line));
    }

    void manPageListsExitStatuses()
    {
        // A status is an indented line starting with digits followed by whitespace, such as "  2
        // usage error"; only lines of the help's Exit status section are read.
        static const QRegularExpression status(QStringLiteral("^\\s+(\\d+)\\s"));
        QStringList codes;
        for (const QString& line : section(m_help, QStringLiteral("Exit status"))) {
            const QRegularExpressionMatch m = status.match(line);
            if (m.hasMatch())
                codes << m.captured(1);
        }
        // At least 0 and 2 must be found, which catches an empty or misread list.
        QVERIFY(codes.contains(QStringLiteral("0")) && codes.contains(QStringLiteral("2")));
        for (qsizetype page = 0; page < m_man.size(); ++page) {
            const QString text = m_man.at(page).value(kManPages[page].exitStatus);
            for (const QString& code : std::as_const(codes))
                QVERIFY2(text.contains(QStringLiteral(".B ") + code + u'\n'),
                         qPrintable(kManPages[page].path + u' ' + code));
        }
    }

    void completionOffersCommand_data() { commandRows(false); }

    void completionOffersCommand()
    {
        QFETCH(QStringList, command);
        // Each word of the command is offered once the words before it are typed.
        for (qsizetype i = 0; i < command.size(); ++i) {
            const QStringList line =
                QStringList{QStringLiteral("pinglark-cli")} + command.mid(0, i) + QStringList{QString()};
            QVERIFY2(complete(line).contains(command.at(i)), qPrintable(line.join(u' ')));
        }
    }

    void completionOffersOption_data() { optionRows(false); }

    void completionOffersOption()
    {
        QFETCH(QStringList, command);
        QFETCH(QString, option);
        // Only the first two characters are typed: "--" for a long option, the whole option for a
        // short one such as -h, so every long option must be among the replies to "--".
        const QStringList line =
            QStringList{QStringLiteral("pinglark-cli")} + command + QStringList{option.left(2)};
        const QStringList offered = complete(line);
        QVERIFY2(offered.contains(option),
                 qPrintable(line.join(u' ') + QStringLiteral(" -> ") + offered.join(u' ')));
    }

    void onlineListNames()
    {
        // The list names sit in the --online description of the import help.
        const QString help = helpOf({QStringLiteral("import")});
        // The names come from the first "NAME:" followed by at least two lower-case names
        // separated by ", ".
        const QRegularExpression names(QStringLiteral("NAME:\\s+([a-z0-9]+(?:, [a-z0-9]+)+)"));
        const QRegularExpressionMatch m = names.match(help);
        QVERIFY2(m.hasMatch(), qPrintable(help));
        const QStringList expected = m.captured(1).split(QStringLiteral(", "));
        QStringList offered = complete({QStringLiteral("pinglark-cli"), QStringLiteral("import"),
                                        QStringLiteral("--online"), QString()});
        // The completion must offer exactly these names, in this order, and nothing more.
        QCOMPARE(offered, expected);
        for (qsizetype page = 0; page < m_man.size(); ++page) {
            // Each name must also appear in the import subsection of both pages.
            const QString man = manSubsection({QStringLiteral("import")}, int(page));
            for (const QString& name : expected)
                QVERIFY2(mentions(man, name), qPrintable(kManPages[page].path + u' ' + name));
        }
    }

    void completionOffersFiles()
    {
        QTemporaryDir dir;
        // The file name has a space in it, so a completion that split words on spaces would not
        // return it whole.
        QFile f(dir.filePath(QStringLiteral("pinned hosts")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        // The prefix is typed as the last word in three places that take a file: a positional
        // argument of test, --hosts-file and --ca-file.
        const QString prefix = dir.filePath(QStringLiteral("pinned"));
        for (const QStringList& line :
             {QStringList{QStringLiteral("test"), prefix},
              QStringList{QStringLiteral("hosts"), QStringLiteral("write"), QStringLiteral("--hosts-file"),
                          prefix},
              QStringList{QStringLiteral("scan"), QStringLiteral("--ca-file"), prefix}}) {
            // Exactly one reply, the full path with its space, is expected in each place.
            QCOMPARE(complete(QStringList{QStringLiteral("pinglark-cli")} + line), QStringList{f.fileName()});
        }
    }
};

QTEST_GUILESS_MAIN(TestCliDocs)
#include "tst_cli_docs.moc"
