/*
 * Builds and reads the Task Scheduler XML for the keeper's Windows task. forRun fills a
 * definition, and toXml turns it into the text the task is registered from. fromXml walks a
 * registered task's text back into the same fields, with textOfFile first turning the file's bytes
 * into text. hoursOfInterval, triggerName, commandLine and runAs turn single fields into the forms
 * the rest of the program compares or shows. The only state is the definition's own fields, and
 * none of these calls depends on another having run first.
 */
#include "keeper/RepinTaskDefinition.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace {

// toXml declares this as the default namespace on Task, and fromXml goes by local names only.
const QString kNamespace = QStringLiteral("http://schemas.microsoft.com/windows/2004/02/mit/task");
// fromXml looks for this log name, together with EventID=10000, to tell the network trigger apart
// from any other event trigger.
const QString kNetworkLog = QStringLiteral("Microsoft-Windows-NetworkProfile/Operational");
// The profile service logs 10000 when a network is connected.
const QString kNetworkQuery =
    QStringLiteral(
        "<QueryList><Query Id=\"0\" Path=\"%1\"><Select Path=\"%1\">*[System[(EventID=10000)]]</Select>"
        "</Query></QueryList>")
        .arg(kNetworkLog);

// Wraps a path in double quotes without escaping it, so the command can hold spaces but not a
// quote.
QString quoted(const QString& path)
{
    return u'"' + path + u'"';
}

} // namespace

// Accepts only days, hours and minutes that add up to whole hours. For example, "PT360M" gives 360
// minutes, which is 6 hours, and "P1D" gives 1440 minutes, which is 24 hours. "PT90M" is not whole
// hours and gives 0.
int RepinTaskDefinition::hoursOfInterval(const QString& interval)
{
    static const QRegularExpression form(QStringLiteral("^P(?:(\\d+)D)?(?:T(?:(\\d+)H)?(?:(\\d+)M)?)?$"));
    const QRegularExpressionMatch m = form.match(interval);
    // The pattern also matches "P" alone and "P1DT" with an empty time part, so both are turned
    // away here and give 0.
    if (!m.hasMatch() || interval == u"P" || interval.endsWith(u'T'))
        return 0;
    const qint64 minutes =
        m.captured(1).toLongLong() * 24 * 60 + m.captured(2).toLongLong() * 60 + m.captured(3).toLongLong();
    // Anything zero, not a multiple of 60 minutes, or longer than 366 days (8784 hours) gives 0.
    return minutes > 0 && minutes % 60 == 0 && minutes <= 24 * 60 * 366 ? int(minutes / 60) : 0;
}

RepinTaskDefinition RepinTaskDefinition::forRun(int everyHours, const QString& program,
                                                const QStringList& arguments, const QDateTime& start)
{
    RepinTaskDefinition d;
    // The order here is the order toXml writes the triggers in.
    d.triggers = {Trigger::Logon, Trigger::Time, Trigger::Network};
    d.everyHours = everyHours;
    d.start = start;
    d.userId = kSystemSid;
    d.runLevel = QStringLiteral("HighestAvailable");
    d.command = program;
    d.arguments = arguments.join(u' ');
    // For "C:\Tools\pinglark.exe" the working directory is "C:\Tools". A program with no
    // backslash, or one only at index 0, gets none, so toXml leaves the element out.
    const qsizetype slash = program.lastIndexOf(u'\\');
    d.workingDirectory = slash > 0 ? program.left(slash) : QString();
    return d;
}

// The children are written with plain names, so they fall in the default namespace declared on
// Task. The triggers appear in the order of `triggers`, and Other writes nothing, so a trigger
// read back as Other is dropped if the definition is written again.
QString RepinTaskDefinition::toXml() const
{
    QString body;
    QXmlStreamWriter w(&body);
    w.setAutoFormatting(true);
    w.setAutoFormattingIndent(2);
    w.writeDefaultNamespace(kNamespace);
    w.writeStartElement(kNamespace, QStringLiteral("Task"));
    w.writeAttribute(QStringLiteral("version"), QStringLiteral("1.2"));

    w.writeStartElement(QStringLiteral("RegistrationInfo"));
    w.writeTextElement(QStringLiteral("Author"), QStringLiteral("Pinglark"));
    w.writeTextElement(
        QStringLiteral("Description"),
        QStringLiteral("Checks the address pinned in the hosts file and pins a working one when it "
                       "stops answering (pinglark-cli repin). 'pinglark-cli schedule off' removes "
                       "this task."));
    w.writeEndElement();

    w.writeStartElement(QStringLiteral("Triggers"));
    for (Trigger t : triggers) {
        switch (t) {
        case Trigger::Logon:
            w.writeStartElement(QStringLiteral("LogonTrigger"));
            w.writeAttribute(QStringLiteral("id"), QStringLiteral("logon"));
            w.writeTextElement(QStringLiteral("Enabled"), QStringLiteral("true"));
            // Give the network a moment after the sign-in.
            w.writeTextElement(QStringLiteral("Delay"), QStringLiteral("PT2M"));
            w.writeEndElement();
            break;
        case Trigger::Time:
            w.writeStartElement(QStringLiteral("TimeTrigger"));
            w.writeAttribute(QStringLiteral("id"), QStringLiteral("every"));
            w.writeTextElement(QStringLiteral("Enabled"), QStringLiteral("true"));
            // Local time without a zone: the runs keep their wall-clock hours.
            w.writeTextElement(QStringLiteral("StartBoundary"),
                               start.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")));
            w.writeStartElement(QStringLiteral("Repetition"));
            // A value of 0 here would be written as "PT0H", so callers are expected to pass a
            // positive number of hours.
            w.writeTextElement(QStringLiteral("Interval"), QStringLiteral("PT%1H").arg(everyHours));
            w.writeTextElement(QStringLiteral("StopAtDurationEnd"), QStringLiteral("false"));
            w.writeEndElement();
            w.writeTextElement(QStringLiteral("RandomDelay"), QStringLiteral("PT10M"));
            w.writeEndElement();
            break;
        case Trigger::Network:
            w.writeStartElement(QStringLiteral("EventTrigger"));
            w.writeAttribute(QStringLiteral("id"), QStringLiteral("network"));
            w.writeTextElement(QStringLiteral("Enabled"), QStringLiteral("true"));
            w.writeTextElement(QStringLiteral("Subscription"), kNetworkQuery);
            w.writeTextElement(QStringLiteral("Delay"), QStringLiteral("PT1M"));
            w.writeEndElement();
            break;
        case Trigger::Other:
            break;
        }
    }
    // Closes Triggers; the inner elements of each trigger are closed in its own case above.
    w.writeEndElement();

    w.writeStartElement(QStringLiteral("Principals"));
    w.writeStartElement(QStringLiteral("Principal"));
    w.writeAttribute(QStringLiteral("id"), QStringLiteral("Author"));
    w.writeTextElement(QStringLiteral("UserId"), userId);
    w.writeTextElement(QStringLiteral("RunLevel"), runLevel);
    w.writeEndElement();
    w.writeEndElement();

    w.writeStartElement(QStringLiteral("Settings"));
    // IgnoreNew: a trigger that fires while a run is still going starts no second instance.
    w.writeTextElement(QStringLiteral("MultipleInstancesPolicy"), QStringLiteral("IgnoreNew"));
    w.writeTextElement(QStringLiteral("DisallowStartIfOnBatteries"), QStringLiteral("false"));
    w.writeTextElement(QStringLiteral("StopIfGoingOnBatteries"), QStringLiteral("false"));
    w.writeTextElement(QStringLiteral("StartWhenAvailable"), QStringLiteral("true"));
    w.writeTextElement(QStringLiteral("Enabled"), QStringLiteral("true"));
    w.writeTextElement(QStringLiteral("ExecutionTimeLimit"), QStringLiteral("PT30M"));
    w.writeEndElement();

    w.writeStartElement(QStringLiteral("Actions"));
    w.writeAttribute(QStringLiteral("Context"), QStringLiteral("Author"));
    w.writeStartElement(QStringLiteral("Exec"));
    w.writeTextElement(QStringLiteral("Command"), command);
    // Empty arguments and an empty working directory are left out rather than written as empty
    // elements.
    if (!arguments.isEmpty())
        w.writeTextElement(QStringLiteral("Arguments"), arguments);
    if (!workingDirectory.isEmpty())
        w.writeTextElement(QStringLiteral("WorkingDirectory"), workingDirectory);
    w.writeEndElement();
    w.writeEndElement();

    // Closes Task. No document start is written, so the declaration is added by hand below.
    w.writeEndElement();
    // The text goes to the scheduler as UTF-16 (a BSTR).
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n") + body.trimmed() + u'\n';
}

// `path` holds the local names of the open elements; "Task/Triggers/TimeTrigger" means three are
// open. Leaf values are read with readElementText, which consumes the end tag, so each such read
// pops `path` itself. Any element that is not read this way is popped when its EndElement token
// arrives. Fields left unread keep their defaults.
std::optional<RepinTaskDefinition> RepinTaskDefinition::fromXml(const QString& xml, QString* error)
{
    RepinTaskDefinition d;
    QXmlStreamReader r(xml);
    QStringList path;
    bool sawTask = false;
    while (!r.atEnd()) {
        const QXmlStreamReader::TokenType token = r.readNext();
        if (token == QXmlStreamReader::EndElement) {
            path.removeLast();
            continue;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        const QString name = r.name().toString();
        // The first start element must be Task. Any other root stops the loop with sawTask false,
        // and the result is the "not a task's XML" error.
        if (path.isEmpty()) {
            if (name != u"Task")
                break;
            sawTask = true;
        }
        path.append(name);
        const QString where = path.join(u'/');
        // Every child of Triggers adds one entry, in document order. The loop then continues
        // without reading text, because triggers have child elements.
        if (path.size() == 3 && path.at(1) == u"Triggers") {
            if (name == u"LogonTrigger")
                d.triggers.append(Trigger::Logon);
            else if (name == u"TimeTrigger")
                d.triggers.append(Trigger::Time);
            else
                d.triggers.append(Trigger::Other); // an event trigger is told by its subscription
            continue;
        }
        // This check comes before the generic one, and it relies on the EventTrigger's entry being
        // the last one appended. That entry is turned into Network only when the query names the
        // network log and event 10000.
        if (where == u"Task/Triggers/EventTrigger/Subscription") {
            const QString query = r.readElementText();
            path.removeLast();
            if (query.contains(kNetworkLog) && query.contains(u"EventID=10000"))
                d.triggers.last() = Trigger::Network;
            continue;
        }
        // Reads a leaf's trimmed text and pops it from `path`, matching the pop its EndElement
        // would have made.
        const auto text = [&] {
            const QString t = r.readElementText().trimmed();
            path.removeLast();
            return t;
        };
        if (where == u"Task/Principals/Principal/UserId")
            d.userId = text();
        else if (where == u"Task/Principals/Principal/RunLevel")
            d.runLevel = text();
        else if (where == u"Task/Triggers/TimeTrigger/Repetition/Interval")
            d.everyHours = hoursOfInterval(text());
        else if (where == u"Task/Triggers/TimeTrigger/StartBoundary")
            d.start = QDateTime::fromString(text(), Qt::ISODate);
        else if (where == u"Task/Actions/Exec/Command")
            d.command = text();
        else if (where == u"Task/Actions/Exec/Arguments")
            d.arguments = text();
        else if (where == u"Task/Actions/Exec/WorkingDirectory")
            d.workingDirectory = text();
    }
    // Malformed XML yields nothing even when some fields were already read. The message then gives
    // the reader's line number.
    if (r.hasError() || !sawTask) {
        if (error)
            *error = r.hasError() ? QStringLiteral("line %1: %2").arg(r.lineNumber()).arg(r.errorString())
                                  : QStringLiteral("it is not a task's XML");
        return std::nullopt;
    }
    return d;
}

// Checks the byte-order marks in turn: FF FE is UTF-16LE, FE FF is UTF-16BE, and EF BB BF is
// UTF-8. Each mark is skipped before decoding.
QString RepinTaskDefinition::textOfFile(const QByteArray& bytes)
{
    if (bytes.startsWith("\xff\xfe"))
        return QStringDecoder(QStringDecoder::Utf16LE).decode(bytes.mid(2));
    if (bytes.startsWith("\xfe\xff"))
        return QStringDecoder(QStringDecoder::Utf16BE).decode(bytes.mid(2));
    if (bytes.startsWith("\xef\xbb\xbf"))
        return QString::fromUtf8(bytes.mid(3));
    // UTF-16 without a mark: the declaration's "<" is followed by a zero byte.
    if (bytes.size() >= 2 && bytes.at(0) == '<' && bytes.at(1) == '\0')
        return QStringDecoder(QStringDecoder::Utf16LE).decode(bytes);
    return QString::fromUtf8(bytes);
}

// Other and any value outside the enum both fall through to "other".
QLatin1String RepinTaskDefinition::triggerName(Trigger trigger)
{
    switch (trigger) {
    case Trigger::Logon:
        return QLatin1String("logon");
    case Trigger::Time:
        return QLatin1String("time");
    case Trigger::Network:
        return QLatin1String("network");
    case Trigger::Other:
        break;
    }
    return QLatin1String("other");
}

// For command C:\Tools\p.exe with arguments "repin", this gives "C:\Tools\p.exe" in quotes, then a
// space, then repin. An empty command gives an empty line even when there are arguments.
QString RepinTaskDefinition::commandLine() const
{
    if (command.isEmpty())
        return {};
    return arguments.isEmpty() ? quoted(command) : quoted(command) + u' ' + arguments;
}

// The SID is compared exactly, while the two account names are compared ignoring case, so "nt
// authority\system" also gives "SYSTEM".
QString RepinTaskDefinition::runAs() const
{
    return userId == kSystemSid || userId.compare(u"SYSTEM", Qt::CaseInsensitive) == 0 ||
                   userId.compare(u"NT AUTHORITY\\SYSTEM", Qt::CaseInsensitive) == 0
               ? QStringLiteral("SYSTEM")
               : userId;
}
