// Keeps the manual page and the bash completion of pinglark-cli honest: every command
// and every option that the built program's --help texts list must be described in
// pinglark-cli(1), under its command, and offered by the completion. Whoever adds a
// command or an option to the help has to document it in both.

#include "ProcessRun.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QtTest>

namespace {

const QString kCli = QStringLiteral(PINGLARK_CLI_PATH);
const QString kManPage = QStringLiteral(PINGLARK_SOURCE_DIR "/docs/man/pinglark-cli.1");
const QString kCompletion = QStringLiteral(PINGLARK_SOURCE_DIR "/packaging/linux/pinglark-cli.bash");

QString helpOf(const QStringList& command)
{
    const ProcessRun run = runProcess(kCli, command + QStringList{QStringLiteral("--help")});
    return run.ok() ? run.outText() : QString();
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
        if (line.trimmed().isEmpty())
            break;
        out << line;
    }
    return out;
}

// "  hosts write ADDRESS   pin ..." -> {"hosts", "write"}: the leading lower-case words.
QList<QStringList> commandsOf(const QString& help)
{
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
    static const QRegularExpression option(QStringLiteral("^\\s+(?:(-[A-Za-z]),\\s+)?(--[a-z][a-z0-9-]*)"));
    QStringList out;
    for (const QString& line : help.split(u'\n')) {
        const QRegularExpressionMatch m = option.match(line);
        if (!m.hasMatch())
            continue;
        for (int i : {1, 2}) {
            if (!m.captured(i).isEmpty() && !out.contains(m.captured(i)))
                out << m.captured(i);
        }
    }
    return out;
}

// The man page as plain text, cut into its sections (.SH) and subsections (.SS),
// keyed by their headings.
QHash<QString, QString> manSections()
{
    QFile f(kManPage);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QString roff = QString::fromUtf8(f.readAll());
    roff.replace(QStringLiteral("\\-"), QStringLiteral("-"));
    roff.replace(QStringLiteral("\\(dq"), QStringLiteral("\""));
    roff.remove(QRegularExpression(QStringLiteral("\\\\f[BIRP]|\\\\&")));
    QHash<QString, QString> sections;
    QString heading;
    for (const QString& line : roff.split(u'\n')) {
        if (line.startsWith(QStringLiteral(".SH ")) || line.startsWith(QStringLiteral(".SS "))) {
            heading = line.mid(4).remove(u'"').trimmed();
            sections[heading];
            continue;
        }
        sections[heading] += line + u'\n';
    }
    return sections;
}

bool mentions(const QString& text, const QString& word)
{
    const QRegularExpression re(QStringLiteral("(?<![\\w-])") + QRegularExpression::escape(word) +
                                QStringLiteral("(?![\\w-])"));
    return re.match(text).hasMatch();
}

// What the completion offers for a command line whose last word is being typed.
QStringList complete(const QStringList& words)
{
    QStringList quoted;
    for (const QString& w : words)
        quoted << u'\'' + w + u'\'';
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
    if (!run.ok())
        return {QStringLiteral("<bash failed: %1>").arg(run.errText())};
    return run.outText().split(u'\n', Qt::SkipEmptyParts);
}

} // namespace

class TestCliDocs : public QObject
{
    Q_OBJECT

    QString m_help;
    QList<QStringList> m_commands;
    QHash<QString, QString> m_man;

    // Rows of (command words, option) for every option of every command.
    void optionRows()
    {
        QTest::addColumn<QStringList>("command");
        QTest::addColumn<QString>("option");
        for (const QString& opt : optionsOf(m_help))
            QTest::addRow("%s", qPrintable(opt)) << QStringList() << opt;
        for (const QStringList& cmd : std::as_const(m_commands)) {
            const QString help = helpOf(cmd);
            QVERIFY2(!help.isEmpty(), qPrintable(cmd.join(u' ')));
            const QStringList opts = optionsOf(help);
            QVERIFY2(opts.contains(QStringLiteral("--help")), qPrintable(cmd.join(u' ')));
            for (const QString& opt : opts)
                QTest::addRow("%s %s", qPrintable(cmd.join(u' ')), qPrintable(opt)) << cmd << opt;
        }
    }

    QString manSubsection(const QStringList& command) const
    {
        for (auto it = m_man.cbegin(); it != m_man.cend(); ++it) {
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
        m_help = helpOf({});
        QVERIFY2(!m_help.isEmpty(), "pinglark-cli --help printed nothing");
        m_commands = commandsOf(m_help);
        QVERIFY2(m_commands.size() >= 5, qPrintable(m_help));
        m_man = manSections();
        QVERIFY2(m_man.contains(QStringLiteral("COMMANDS")), "pinglark-cli(1) has no COMMANDS section");
    }

    void manPageDescribesCommand_data()
    {
        QTest::addColumn<QStringList>("command");
        for (const QStringList& cmd : std::as_const(m_commands))
            QTest::addRow("%s", qPrintable(cmd.join(u' '))) << cmd;
    }

    void manPageDescribesCommand()
    {
        QFETCH(QStringList, command);
        QVERIFY2(!manSubsection(command).trimmed().isEmpty(),
                 qPrintable(
                     QStringLiteral("pinglark-cli(1) has no subsection for \"%1\"").arg(command.join(u' '))));
        QVERIFY(mentions(m_man.value(QStringLiteral("SYNOPSIS")), command.join(u' ')));
    }

    void manPageDescribesOption_data() { optionRows(); }

    void manPageDescribesOption()
    {
        QFETCH(QStringList, command);
        QFETCH(QString, option);
        const QString text =
            command.isEmpty() ? m_man.value(QStringLiteral("OPTIONS")) : manSubsection(command);
        QVERIFY2(
            mentions(text, option),
            qPrintable(QStringLiteral("pinglark-cli(1) does not describe %1 under \"%2\"")
                           .arg(option, command.isEmpty() ? QStringLiteral("OPTIONS") : command.join(u' '))));
    }

    void manPageListsExitStatuses()
    {
        static const QRegularExpression status(QStringLiteral("^\\s+(\\d+)\\s"));
        QStringList codes;
        for (const QString& line : section(m_help, QStringLiteral("Exit status"))) {
            const QRegularExpressionMatch m = status.match(line);
            if (m.hasMatch())
                codes << m.captured(1);
        }
        QVERIFY(codes.contains(QStringLiteral("0")) && codes.contains(QStringLiteral("2")));
        const QString text = m_man.value(QStringLiteral("EXIT STATUS"));
        for (const QString& code : std::as_const(codes))
            QVERIFY2(text.contains(QStringLiteral(".B ") + code + u'\n'), qPrintable(code));
    }

    void completionOffersCommand_data()
    {
        QTest::addColumn<QStringList>("command");
        for (const QStringList& cmd : std::as_const(m_commands))
            QTest::addRow("%s", qPrintable(cmd.join(u' '))) << cmd;
    }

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

    void completionOffersOption_data() { optionRows(); }

    void completionOffersOption()
    {
        QFETCH(QStringList, command);
        QFETCH(QString, option);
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
        const QRegularExpression names(QStringLiteral("NAME:\\s+([a-z0-9]+(?:, [a-z0-9]+)+)"));
        const QRegularExpressionMatch m = names.match(help);
        QVERIFY2(m.hasMatch(), qPrintable(help));
        const QStringList expected = m.captured(1).split(QStringLiteral(", "));
        QStringList offered = complete({QStringLiteral("pinglark-cli"), QStringLiteral("import"),
                                        QStringLiteral("--online"), QString()});
        QCOMPARE(offered, expected);
        const QString man = manSubsection({QStringLiteral("import")});
        for (const QString& name : expected)
            QVERIFY2(mentions(man, name), qPrintable(name));
    }

    void completionOffersFiles()
    {
        QTemporaryDir dir;
        QFile f(dir.filePath(QStringLiteral("pinned hosts")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        const QString prefix = dir.filePath(QStringLiteral("pinned"));
        for (const QStringList& line :
             {QStringList{QStringLiteral("test"), prefix},
              QStringList{QStringLiteral("hosts"), QStringLiteral("write"), QStringLiteral("--hosts-file"),
                          prefix},
              QStringList{QStringLiteral("scan"), QStringLiteral("--ca-file"), prefix}}) {
            QCOMPARE(complete(QStringList{QStringLiteral("pinglark-cli")} + line), QStringList{f.fileName()});
        }
    }
};

QTEST_GUILESS_MAIN(TestCliDocs)
#include "tst_cli_docs.moc"
