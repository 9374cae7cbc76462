/*
 * Tests RepinTaskDefinition, whose forRun builds a repeating task from an hour interval, a
 * program, its arguments and a start time. toXml writes the task's XML, and fromXml reads it back
 * or reads other tasks' XML, with an error text on failure. elementTexts flattens the written XML
 * into path-to-text pairs so that single elements can be checked. textOfFile turns file bytes into
 * text, and hoursOfInterval turns a duration into whole hours.
 */
#include "keeper/RepinTaskDefinition.h"

#include <QStringEncoder>
#include <QXmlStreamReader>
#include <QtTest>

using namespace Qt::StringLiterals;
using Trigger = RepinTaskDefinition::Trigger;

namespace {

// The text of every element of `xml` by its path below the root ("Settings/Enabled"); the
// first of each path.
QHash<QString, QString> elementTexts(const QString& xml)
{
    QHash<QString, QString> texts;
    QXmlStreamReader r(xml);
    QStringList path;
    while (!r.atEnd()) {
        switch (r.readNext()) {
        case QXmlStreamReader::StartElement:
            // The path is kept as a stack of open element names, pushed on start and popped on
            // end.
            path.append(r.name().toString());
            break;
        case QXmlStreamReader::EndElement:
            path.removeLast();
            break;
        case QXmlStreamReader::Characters:
            // Texts directly under the root, and whitespace between elements, are skipped. The key
            // drops the root: text in Task, Settings, Enabled becomes Settings/Enabled.
            if (!r.isWhitespace() && path.size() > 1) {
                const QString key = path.mid(1).join(u'/');
                if (!texts.contains(key))
                    texts.insert(key, r.text().toString());
            }
            break;
        default:
            break;
        }
    }
    return texts;
}

// Whole seconds only, so the start survives the round trip exactly; StartBoundary is written
// without a zone.
const QDateTime kStart(QDate(2026, 3, 1), QTime(8, 30, 0));

} // namespace

class TestRepinTaskDefinition : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data()
    {
        QTest::addColumn<int>("hours");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("args");
        // Rows vary the interval (1, 6, 12, 24 hours), arguments with commas, markup characters
        // that must be escaped, and a non-ASCII folder.
        QTest::newRow("settings' names") << 6 << u"C:\\Program Files\\Pinglark\\pinglark-cli.exe"_s
                                         << QStringList{u"repin"_s, u"--scheduled"_s};
        QTest::newRow("own names, daily")
            << 24 << u"D:\\Apps\\Pinglark\\pinglark-cli.exe"_s
            << QStringList{u"repin"_s, u"--scheduled"_s, u"--hosts"_s, u"a.example,b.example"_s};
        // Nothing that reaches the text is meant to hold markup, but a path may hold "&".
        QTest::newRow("markup in the path")
            << 1 << u"C:\\Program Files\\R&D <x> \"q\" 'a'\\pinglark-cli.exe"_s << QStringList{u"repin"_s};
        QTest::newRow("Chinese folder")
            << 12 << u"C:\\程序\\Pinglark\\pinglark-cli.exe"_s << QStringList{u"repin"_s, u"--scheduled"_s};
    }
    void roundTrip()
    {
        QFETCH(int, hours);
        QFETCH(QString, program);
        QFETCH(QStringList, args);
        const QString xml = RepinTaskDefinition::forRun(hours, program, args, kStart).toXml();
        QString error;
        const std::optional<RepinTaskDefinition> back = RepinTaskDefinition::fromXml(xml, &error);
        QVERIFY2(back, qPrintable(error));
        // forRun always gives these three triggers in this order, whatever the row.
        QCOMPARE(back->triggers, (QList<Trigger>{Trigger::Logon, Trigger::Time, Trigger::Network}));
        QCOMPARE(back->everyHours, hours);
        QCOMPARE(back->start, kStart);
        // The principal is fixed by forRun, not by the row; runAs() turns this user id into the
        // name SYSTEM.
        QCOMPARE(back->userId, u"S-1-5-18"_s);
        QCOMPARE(back->runAs(), u"SYSTEM"_s);
        QCOMPARE(back->runLevel, u"HighestAvailable"_s);
        QCOMPARE(back->command, program);
        QCOMPARE(back->arguments, args.join(u' '));
        // The working directory is the program path minus its last part: C:\A\b.exe gives C:\A.
        QCOMPARE(back->workingDirectory, program.section(u'\\', 0, -2));
        // The command is quoted and followed by a space and the arguments joined by spaces; the
        // arguments themselves are not quoted.
        QCOMPARE(back->commandLine(), u'"' + program + u"\" "_s + args.join(u' '));
    }

    // What the scheduler acts on, element by element: a misspelt or misplaced one is ignored
    // by it without a word.
    void xmlHoldsTheSchedulersValues()
    {
        const QString xml =
            RepinTaskDefinition::forRun(6, u"C:\\P\\pinglark-cli.exe"_s, {u"repin"_s}, kStart).toXml();
        // The declaration must name UTF-16 exactly, along with the task namespace and version 1.2
        // on the root.
        QVERIFY(xml.startsWith(u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>"_s));
        QVERIFY(xml.contains(
            u"<Task xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\" version=\"1.2\">"_s));
        const QHash<QString, QString> t = elementTexts(xml);
        // The interval comes from the hours (6 gives PT6H), while the 30-minute limit and the
        // battery and instance settings are fixed. The subscription is compared after the reader
        // unescapes it, so the expected text holds raw markup.
        const QList<std::pair<QString, QString>> expected{
            {u"Principals/Principal/UserId"_s, u"S-1-5-18"_s},
            {u"Principals/Principal/RunLevel"_s, u"HighestAvailable"_s},
            {u"Triggers/LogonTrigger/Enabled"_s, u"true"_s},
            {u"Triggers/TimeTrigger/StartBoundary"_s, u"2026-03-01T08:30:00"_s},
            {u"Triggers/TimeTrigger/Repetition/Interval"_s, u"PT6H"_s},
            {u"Triggers/EventTrigger/Subscription"_s,
             u"<QueryList><Query Id=\"0\" Path=\"Microsoft-Windows-NetworkProfile/Operational\"><Select "
             "Path=\"Microsoft-Windows-NetworkProfile/Operational\">*[System[(EventID=10000)]]</Select></"
             "Query>"
             "</QueryList>"_s},
            {u"Settings/MultipleInstancesPolicy"_s, u"IgnoreNew"_s},
            {u"Settings/DisallowStartIfOnBatteries"_s, u"false"_s},
            {u"Settings/StopIfGoingOnBatteries"_s, u"false"_s},
            {u"Settings/StartWhenAvailable"_s, u"true"_s},
            {u"Settings/ExecutionTimeLimit"_s, u"PT30M"_s},
            {u"Actions/Exec/Command"_s, u"C:\\P\\pinglark-cli.exe"_s},
            {u"Actions/Exec/Arguments"_s, u"repin"_s},
        };
        for (const auto& [path, value] : expected)
            QCOMPARE(t.value(path), value);
        // One action, and the schema's order of the task's parts.
        QCOMPARE(xml.count(u"<Exec>"_s), 1);
        QVERIFY(xml.indexOf(u"<Triggers>"_s) < xml.indexOf(u"<Principals>"_s));
        QVERIFY(xml.indexOf(u"<Principals>"_s) < xml.indexOf(u"<Settings>"_s));
        QVERIFY(xml.indexOf(u"<Settings>"_s) < xml.indexOf(u"<Actions Context=\"Author\">"_s));
    }

    void otherTasksRead_data()
    {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<QStringList>("triggers");
        QTest::addColumn<int>("hours");
        QTest::addColumn<QString>("runAs");
        const QString head =
            u"<?xml version=\"1.0\"?><Task xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">"_s;
        QTest::newRow("daily in minutes, another event, a user")
            << head +
                   u"<Triggers><TimeTrigger><Repetition><Interval>PT1440M</Interval></Repetition></"
                   u"TimeTrigger>"
                   "<EventTrigger><Subscription>&lt;QueryList/&gt;</Subscription></EventTrigger></Triggers>"
                   "<Principals><Principal><UserId>ALICE</UserId></Principal></Principals>"
                   "<Actions><Exec><Command>x.exe</Command></Exec></Actions></Task>"_s
            << QStringList{u"time"_s, u"other"_s} << 24 << u"ALICE"_s;
        QTest::newRow("boot trigger, every 90 minutes, system by name")
            << head +
                   u"<Triggers><BootTrigger/><TimeTrigger><Repetition><Interval>PT90M</Interval></Repetition>"
                   "</TimeTrigger></Triggers><Principals><Principal><UserId>NT AUTHORITY\\SYSTEM</UserId>"
                   "</Principal></Principals><Actions><Exec><Command>x.exe</Command></Exec></Actions></Task>"_s
            << QStringList{u"other"_s, u"time"_s} << 0 << u"SYSTEM"_s;
        QTest::newRow("no triggers")
            << head + u"<Actions><Exec><Command>x.exe</Command></Exec></Actions></Task>"_s << QStringList{}
            << 0 << QString();
    }
    void otherTasksRead()
    {
        QFETCH(QString, xml);
        QFETCH(QStringList, triggers);
        QFETCH(int, hours);
        QFETCH(QString, runAs);
        const std::optional<RepinTaskDefinition> d = RepinTaskDefinition::fromXml(xml);
        QVERIFY(d);
        QStringList names;
        for (Trigger t : d->triggers)
            names.append(RepinTaskDefinition::triggerName(t));
        QCOMPARE(names, triggers);
        QCOMPARE(d->everyHours, hours);
        QCOMPARE(d->runAs(), runAs);
        QCOMPARE(d->commandLine(), u"\"x.exe\""_s);
    }

    void notATaskRefused_data()
    {
        QTest::addColumn<QString>("xml");
        QTest::newRow("empty") << QString();
        QTest::newRow("not XML") << u"schtasks: ERROR"_s;
        QTest::newRow("another root") << u"<QueryList><Query/></QueryList>"_s;
        // Each row must fail with a non-empty error: no text, not XML, the wrong root, a document
        // cut off mid-tag, or mismatched end tags.
        QTest::newRow("cut short") << u"<Task><Actions><Exec><Command>x.exe</Comm"_s;
        QTest::newRow("unbalanced") << u"<Task><Actions></Task>"_s;
    }
    void notATaskRefused()
    {
        QFETCH(QString, xml);
        QString error;
        QVERIFY(!RepinTaskDefinition::fromXml(xml, &error));
        QVERIFY(!error.isEmpty());
    }

    void fileText_data()
    {
        const QString text =
            u"<Task><Actions><Exec><Command>C:\\程序\\x.exe</Command></Exec></Actions></Task>"_s;
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        // textOfFile accepts little-endian UTF-16 and UTF-8, each with or without its byte-order
        // mark, and the mark never reaches the text.
        QByteArray utf16 = QStringEncoder(QStringEncoder::Utf16LE).encode(text);
        QTest::newRow("UTF-16 with its mark") << QByteArray("\xff\xfe") + utf16 << text;
        QTest::newRow("UTF-16 without a mark") << utf16 << text;
        QTest::newRow("UTF-8 with a mark") << QByteArray("\xef\xbb\xbf") + text.toUtf8() << text;
        QTest::newRow("UTF-8") << text.toUtf8() << text;
    }
    void fileText()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(RepinTaskDefinition::textOfFile(bytes), text);
        QCOMPARE(RepinTaskDefinition::fromXml(RepinTaskDefinition::textOfFile(bytes))->command,
                 u"C:\\程序\\x.exe"_s);
    }

    void intervals_data()
    {
        QTest::addColumn<QString>("interval");
        QTest::addColumn<int>("hours");
        QTest::newRow("hours") << u"PT6H"_s << 6;
        // Minutes and days convert to hours and mixed parts add up (PT1H60M is 60 + 60 minutes, so
        // 2). Anything that is not a positive whole number of hours gives 0, including seconds, an
        // empty or bare designator, zero, and a count too large for an int.
        QTest::newRow("minutes") << u"PT120M"_s << 2;
        QTest::newRow("a day") << u"P1D"_s << 24;
        QTest::newRow("hours and minutes") << u"PT1H60M"_s << 2;
        QTest::newRow("not whole hours") << u"PT90M"_s << 0;
        QTest::newRow("seconds") << u"PT3600S"_s << 0;
        QTest::newRow("empty") << QString() << 0;
        QTest::newRow("P alone") << u"P"_s << 0;
        QTest::newRow("T alone") << u"PT"_s << 0;
        QTest::newRow("zero") << u"PT0H"_s << 0;
        QTest::newRow("huge") << u"PT99999999999999H"_s << 0;
    }
    void intervals()
    {
        QFETCH(QString, interval);
        QFETCH(int, hours);
        QCOMPARE(RepinTaskDefinition::hoursOfInterval(interval), hours);
    }
};

QTEST_GUILESS_MAIN(TestRepinTaskDefinition)
#include "tst_repin_task_definition.moc"
